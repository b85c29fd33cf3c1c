#pragma once

#include <QAudioFormat>
#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <expected>

namespace VorlaShell {

// The samples of a PCM WAV file, ready for an audio sink: 16-bit signed, interleaved.
struct PcmAudio {
    int sampleRate = 0;
    int channelCount = 0;
    QByteArray samples;

    QAudioFormat format() const;
    qint64 frameCount() const;
    double seconds() const;

    bool operator==(const PcmAudio&) const = default;
};

// Reads a whole RIFF/WAVE file of 16-bit integer PCM. Anything else (another encoding, a
// size that runs past the end, a missing chunk, no samples) fails with one sentence that
// names what is wrong; nothing is guessed. Sizes are 32-bit values from the file and are
// never trusted to allocate or to index.
std::expected<PcmAudio, QString> readPcmWav(QByteArrayView file);

} // namespace VorlaShell
