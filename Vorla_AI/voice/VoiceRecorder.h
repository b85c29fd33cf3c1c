#pragma once

#include "model/Recorder.h"
#include "time/Clock.h"
#include "voice/AudioInput.h"
#include "voice/RecordingFile.h"

#include <QObject>
#include <QString>
#include <QUuid>

#include <array>
#include <memory>
#include <optional>

namespace VorlaShell {

// Records one voice message at a time from the microphone into a private temporary file,
// publishes the elapsed time and the input level while recording, and converts the finished
// file into a clip on a worker thread. Every failure ends at rest with one sentence for the
// member through `onFailure`. A main-thread object; only the conversion runs elsewhere.
class VoiceRecorder final : public QObject, public Recorder {
    Q_OBJECT
    // The phase's position: 0 idle, 1 authorizing, 2 recording, 3 processing.
    Q_PROPERTY(int phase READ phaseIndex NOTIFY phaseChanged)
    Q_PROPERTY(bool active READ isActive NOTIFY phaseChanged)
    Q_PROPERTY(double seconds READ seconds NOTIFY secondsChanged)
    Q_PROPERTY(float level READ level NOTIFY levelChanged)
public:
    static constexpr VorlaCore::Clock::Duration meterPeriod{50};
    static constexpr double automaticFinishSeconds = 298;
    // The level meter's window: the latest 50 ms of samples.
    static constexpr int levelWindowFrames = AudioInput::sampleRate / 20;

    static inline const QString cannotStartText =
        QStringLiteral("Couldn’t start recording. Check your microphone and try again.");
    static inline const QString microphoneDidNotStartText =
        QStringLiteral("The microphone could not start. Check Sound settings.");
    static inline const QString notPreparedText =
        QStringLiteral("That recording was too short or couldn’t be prepared. Please try again.");
    static inline const QString interruptedText =
        QStringLiteral("Recording was interrupted. Please record your message again.");
    // The recording's file could not be made: the microphone is not to blame.
    static QString cannotSaveText();

    // `directory` holds the recording while it is made and converted, made private when it is
    // missing; empty: the program's own folder (RecordingsFolder). The clock must outlive the
    // recorder.
    explicit VoiceRecorder(VorlaCore::Clock& clock = VorlaCore::Clock::system(),
                           AudioInputFactory makeInput = {}, QString directory = {},
                           QObject* parent = nullptr);
    ~VoiceRecorder() override;

    Phase phase() const override { return m_phase; }
    int phaseIndex() const { return int(m_phase); }
    double seconds() const override { return m_seconds; }
    float level() const override { return m_level; }
    // The file being recorded; empty outside `Recording`.
    QString filePath() const { return m_file ? m_file->path() : QString(); }

    void start() override;
    void finishRecording() override;
    void discardRecording() override;

    // min(max((dB + 55) / 45, 0), 1) in single precision; not a number gives 0.
    static float levelForPower(float decibels);
    // The RMS power of the samples in dB relative to full scale; -infinity for silence.
    static float powerOf(std::span<const qint16> samples);

signals:
    void phaseChanged();
    void secondsChanged();
    void levelChanged();

private:
    void begin(const QUuid& generation);
    void received(std::span<const qint16> samples);
    void meterTick();
    void scheduleMeter();
    void interrupt(const QUuid& generation);
    void converted(const QUuid& generation, std::optional<RorUdad::VoiceClip> clip);
    void stopCapture(bool keepCaptured);
    void fail(const QString& text);

    void setPhase(Phase phase);
    void setSeconds(double seconds);
    void setLevel(float level);

    VorlaCore::Clock& m_clock;
    AudioInputFactory m_makeInput;
    QString m_directory;

    Phase m_phase = Phase::Idle;
    double m_seconds = 0;
    float m_level = 0;
    std::unique_ptr<AudioInput> m_input;
    std::optional<RecordingFile> m_file;
    VorlaCore::TimerHandle m_meter;
    QUuid m_generation = QUuid::createUuid();

    // Frames written to the file; the recording's time is frames / 16000.
    qint64 m_frames = 0;
    bool m_writeFailed = false;
    std::array<qint16, levelWindowFrames> m_window{};
    int m_windowNext = 0;
    int m_windowFilled = 0;
};

} // namespace VorlaShell
