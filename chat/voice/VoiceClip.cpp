#include "voice/VoiceClip.h"

#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace RorUdad {

namespace {

constexpr qsizetype headerSize = 44;
constexpr qsizetype maximumSamples = qsizetype(VoiceClip::sampleRate) * VoiceClip::maximumSeconds;

void putText(char* at, const char (&text)[5])
{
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

// Written as selects the compiler can vectorise (see chat/CMakeLists.txt): a five-minute
// clip is converted in one pass. The product is taken in single precision, as
// the recorder's samples are; doubles would round some samples to a neighbouring value.
inline qint16 pcm(float x)
{
    const bool finite = std::fabs(x) <= std::numeric_limits<float>::max(); // false for NaN
    float v = x < -1.0f ? -1.0f : x;
    v = v > 1.0f ? 1.0f : v;
    v = finite ? v : 0.0f;
    // Negative values reach -32768, the others stop at 32767.
    const float product = v * (v < 0.0f ? 32768.0f : 32767.0f);
    // Round halves away from zero, then truncate. The largest float below one half is added
    // rather than 0.5, which would carry 0.49999997 up to 1; for every float the sum rounds
    // to the next integer exactly when the product's fraction is one half or more.
    const float toward = std::copysign(0.49999997f, product);
    return qint16(std::int32_t(product + toward));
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
    const auto sampleBytes = quint32(2 * count);
    putText(out, "RIFF");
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

    // Converted through a small aligned block, which the compiler vectorises, and copied
    // out, as the WAV data sits at an odd offset for 16-bit stores.
    const float* in = samples.data();
    char* pcmOut = out + headerSize;
    constexpr qsizetype block = 2048;
    alignas(64) qint16 converted[block];
    for (qsizetype start = 0; start < count; start += block) {
        const qsizetype length = std::min(block, count - start);
        for (qsizetype i = 0; i < length; ++i)
            converted[i] = qToLittleEndian(pcm(in[start + i]));
        std::memcpy(pcmOut + 2 * start, converted, std::size_t(2 * length));
    }
    return VoiceClip(std::move(data), double(count) / sampleRate);
}

} // namespace RorUdad
