#pragma once

#include "voice/playback/AudioOutput.h"

#include "time/Clock.h"

#include <QByteArray>
#include <QJSValue>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <expected>
#include <functional>
#include <memory>
#include <optional>

namespace VorlaShell {

// Plays one voice message: a play/pause toggle over audio bytes fetched lazily from the
// caller's loader, with the flags, position, duration and failure text a view shows.
// Everything happens on the main thread; a play request runs as a task on a later turn of the
// event loop and suspends only while the loader works.
class VoicePlayback final : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Acquired from VoicePlayers")
    Q_PROPERTY(bool playing READ playing NOTIFY playingChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
    Q_PROPERTY(double position READ position NOTIFY positionChanged)
    Q_PROPERTY(double duration READ duration NOTIFY durationChanged)
    // Empty when there is no failure to show.
    Q_PROPERTY(QString error READ errorText NOTIFY errorChanged)

public:
    static constexpr VorlaCore::Clock::Duration tickInterval{100};
    static constexpr QStringView failureText = u"Audio couldn’t be played. Try again.";

    using Loaded = std::expected<QByteArray, QString>;
    // Fetches the whole audio file and hands it to the callback once, on the main thread;
    // an unexpected value is the loader's failure.
    using Load = std::function<void(std::function<void(Loaded)> done)>;

    explicit VoicePlayback(VorlaCore::Clock& clock, AudioOutputFactory makeOutput,
                           QObject* parent = nullptr);
    ~VoicePlayback() override;

    bool playing() const { return m_playing; }
    bool loading() const { return m_loading; }
    double position() const { return m_position; }
    double duration() const { return m_duration; }
    const std::optional<QString>& error() const { return m_error; }
    QString errorText() const { return m_error.value_or(QString()); }
    bool hasPlayer() const { return m_output != nullptr; }

    // Pauses while playing; otherwise starts playing, loading the bytes first when there is no
    // player yet. Ignored while a request is under way.
    void toggle(Load load);
    // For views: `load` is a function that returns the file as an ArrayBuffer or throws.
    Q_INVOKABLE void toggle(const QJSValue& load);
    // Cancels a pending request, stops and rewinds the audio, resets position and playing.
    Q_INVOKABLE void stop();

signals:
    void playingChanged();
    void loadingChanged();
    void positionChanged();
    void durationChanged();
    void errorChanged();

private:
    void run(quint64 generation, const Load& load);
    void loaded(quint64 generation, Loaded file);
    void start(quint64 generation);
    void fail(quint64 generation, const QString& reason);
    void finishRequest(quint64 generation);
    void scheduleTick();
    void audioFinished();

    void setPlaying(bool playing);
    void setLoading(bool loading);
    void setPosition(double position);
    void setDuration(double duration);
    void setError(std::optional<QString> error);

    VorlaCore::Clock& m_clock;
    AudioOutputFactory m_makeOutput;

    bool m_playing = false;
    bool m_loading = false;
    double m_position = 0;
    double m_duration = 0;
    std::optional<QString> m_error;
    std::unique_ptr<AudioOutput> m_output;
    VorlaCore::TimerHandle m_timer;

    // Each request and each stop() takes a new generation, so a request that finds another
    // generation current was cancelled.
    quint64 m_generation = 0;
    // The generation of the request in flight, from toggle() until its task has ended,
    // whether or not `loading` has been published yet: there is never more than one request,
    // hence never more than one player.
    std::optional<quint64> m_request;
};

} // namespace VorlaShell
