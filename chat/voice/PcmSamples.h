#pragma once

#include <QtGlobal>

#include <span>

namespace RorUdad::PcmSamples {

// One recorded sample as a 16-bit PCM value: clipped to -1 to 1 (NaN and the infinities are
// silence), scaled by 32768 below zero and by 32767 above it in single precision, as the
// recorder's samples are, and rounded half away from zero.
qint16 fromFloat(float sample);

// The ways of converting a run of samples; every one gives the same bytes.
enum class Instructions {
    Portable, // plain C++, one sample at a time
    Sse2,     // x86-64's baseline vector instructions, 8 samples at a time
    Avx2,     // 16 samples at a time, where the processor has them
};

// Whether this build and this processor can convert with `instructions`.
bool available(Instructions instructions);

// Writes `samples` as little-endian 16-bit PCM to `out` (any alignment), two bytes each, with
// the fastest instructions available.
void convert(std::span<const float> samples, char* out);
// The same with the given instructions, which must be available.
void convert(Instructions instructions, std::span<const float> samples, char* out);

} // namespace RorUdad::PcmSamples
