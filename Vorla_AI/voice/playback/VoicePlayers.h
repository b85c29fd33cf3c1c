#pragma once

#include "voice/playback/AudioOutput.h"

#include "time/Clock.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace VorlaShell {

class VoicePlayback;

// The voice players of the views, one per clip id, kept here rather than in a view: a list
// that recycles its delegates must not hand one clip's player, or its audio, to another clip.
// A view acquires its clip's player when it shows the clip and releases it when it leaves or
// moves to another clip; releasing stops the audio, and the last release drops the player.
class VoicePlayers final : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    // Plays on the default audio output, timed by the system clock.
    explicit VoicePlayers(QObject* parent = nullptr);
    VoicePlayers(VorlaCore::Clock& clock, AudioOutputFactory makeOutput, QObject* parent = nullptr);
    ~VoicePlayers() override;

    // The clip's player, made on first use; null for an empty id.
    Q_INVOKABLE VoicePlayback* acquire(const QString& clipId);
    // Stops the clip's player; the last holder's release drops it.
    Q_INVOKABLE void release(const QString& clipId);
    // The views' time format, minutes and two-digit seconds.
    Q_INVOKABLE QString clockText(double seconds) const;

    int count() const { return int(m_players.size()); }

private:
    struct Held {
        VoicePlayback* player = nullptr;
        int holders = 0;
    };

    VorlaCore::Clock& m_clock;
    AudioOutputFactory m_makeOutput;
    QHash<QString, Held> m_players;
};

} // namespace VorlaShell
