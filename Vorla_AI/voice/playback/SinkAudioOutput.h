#pragma once

#include "voice/playback/AudioOutput.h"
#include "voice/playback/WavReader.h"

#include <QBuffer>
#include <QObject>

#include <memory>

class QAudioSink;

namespace VorlaShell {

// Plays PCM samples on the default audio output through QAudioSink, pulling them from memory:
// no media backend or decoder plugin is involved. Each start after a stop opens a fresh sink,
// so the position always counts from where the samples were rewound to.
class SinkAudioOutput final : public QObject, public AudioOutput {
    Q_OBJECT
public:
    explicit SinkAudioOutput(PcmAudio audio, QObject* parent = nullptr);
    ~SinkAudioOutput() override;

    // The production factory: a strict read of the WAV file, then an output for its samples.
    static std::expected<std::unique_ptr<AudioOutput>, QString> fromWav(const QByteArray& file);

    bool play() override;
    void pause() override;
    void stop() override;
    double currentTime() const override;
    double duration() const override;

private:
    void stateChanged();
    void closeSink();

    PcmAudio m_audio;
    QBuffer m_buffer;
    std::unique_ptr<QAudioSink> m_sink;
    bool m_paused = false;
};

} // namespace VorlaShell
