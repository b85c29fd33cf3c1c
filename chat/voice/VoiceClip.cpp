/*
 * Turns recorded samples into a WAV file held in memory. The sample count is checked first, then
 * one buffer takes the 44-byte header and the converted samples directly behind it.
 */
#include "voice/VoiceClip.h"

#include "voice/PcmSamples.h"

#include <QtEndian>

#include <cstring>

namespace RorUdad {

namespace {

constexpr qsizetype headerSize = 44;
constexpr qsizetype maximumSamples = qsizetype(VoiceClip::sampleRate) * VoiceClip::maximumSeconds;

void putText(char* at, const char (&text)[5])
{
    // The array's fifth char is the terminating zero, which must not reach the file.
    std::memcpy(at, text, 4);
}

void put16(char* at, quint16 value)
{
    qToLittleEndian(value, at);
}

void put32(char* at, quint32 value)
{
    qToLittleEndian(value, at);
}

} // namespace

std::expected<VoiceClip, VorlaCore::APIError> VoiceClip::fromSamples(std::span<const float> samples)
{
    const auto count = qsizetype(samples.size());
    if (count == 0 || count > maximumSamples) {
        return std::unexpected(VorlaCore::APIError::operation(
            QStringLiteral("Record a voice message up to five minutes.")));
    }

    // Every byte is written below, so the buffer need not be zeroed first.
    QByteArray data(headerSize + 2 * count, Qt::Uninitialized);
    char* out = data.data();
    // The count limit keeps this at 9,600,000 bytes at most, well within 32 bits.
    const auto sampleBytes = quint32(2 * count);
    putText(out, "RIFF");
    // The RIFF size leaves out its own tag and size field: 44 - 8 = 36 header bytes, plus the
    // samples.
    put32(out + 4, 36 + sampleBytes);
    putText(out + 8, "WAVE");
    putText(out + 12, "fmt ");
    put32(out + 16, 16);
    put16(out + 20, 1);
    put16(out + 22, 1);
    put32(out + 24, sampleRate);
    put32(out + 28, 2 * sampleRate);
    put16(out + 32, 2);
    put16(out + 34, 16);
    putText(out + 36, "data");
    put32(out + 40, sampleBytes);

    PcmSamples::convert(samples, out + headerSize);
    return VoiceClip(std::move(data), double(count) / sampleRate);
}

} // namespace RorUdad
