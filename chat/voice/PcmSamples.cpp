#include "voice/PcmSamples.h"

#include <QtEndian>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#if defined(__x86_64__)
#include <immintrin.h>
#define VORLA_PCM_X86 1
#endif

namespace RorUdad::PcmSamples {

namespace {

constexpr float positiveScale = 32767.0f;
// Added to the positive scale below zero: 32768 in all.
constexpr float negativeExtra = 1.0f;
// The largest float below one half. Added rather than 0.5, which would carry 0.49999997 up to
// 1: for every float the sum rounds to the next integer exactly when the product's fraction
// is one half or more.
constexpr float belowHalf = 0.49999997f;

void convertPortable(std::span<const float> samples, char* out)
{
    for (const float sample : samples) {
        qToLittleEndian(fromFloat(sample), out);
        out += 2;
    }
}

#ifdef VORLA_PCM_X86

// The vector forms follow fromFloat() step by step, four or eight lanes at once. x86 is
// little-endian: the packed values are stored as they are.

inline __m128i fromFloats(__m128 x)
{
    const __m128 sign = _mm_castsi128_ps(_mm_set1_epi32(std::int32_t(0x80000000u)));
    // NaN and the infinities fail the compare: their lanes become silence.
    const __m128 finite =
        _mm_cmple_ps(_mm_andnot_ps(sign, x), _mm_set1_ps(std::numeric_limits<float>::max()));
    __m128 v = _mm_min_ps(_mm_max_ps(x, _mm_set1_ps(-1.0f)), _mm_set1_ps(1.0f));
    v = _mm_and_ps(v, finite);
    const __m128 negative = _mm_cmplt_ps(v, _mm_setzero_ps());
    const __m128 scale =
        _mm_add_ps(_mm_set1_ps(positiveScale), _mm_and_ps(negative, _mm_set1_ps(negativeExtra)));
    const __m128 product = _mm_mul_ps(v, scale);
    const __m128 toward = _mm_or_ps(_mm_set1_ps(belowHalf), _mm_and_ps(product, sign));
    return _mm_cvttps_epi32(_mm_add_ps(product, toward));
}

void convertSse2(std::span<const float> samples, char* out)
{
    const float* in = samples.data();
    const std::size_t count = samples.size();
    std::size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        // The values fit 16 bits, so the saturating pack only narrows them.
        const __m128i packed =
            _mm_packs_epi32(fromFloats(_mm_loadu_ps(in + i)), fromFloats(_mm_loadu_ps(in + i + 4)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * i), packed);
    }
    convertPortable(samples.subspan(i), out + 2 * i);
}

__attribute__((target("avx2"))) inline __m256i fromFloats(__m256 x)
{
    const __m256 sign = _mm256_castsi256_ps(_mm256_set1_epi32(std::int32_t(0x80000000u)));
    const __m256 finite = _mm256_cmp_ps(
        _mm256_andnot_ps(sign, x), _mm256_set1_ps(std::numeric_limits<float>::max()), _CMP_LE_OQ);
    __m256 v = _mm256_min_ps(_mm256_max_ps(x, _mm256_set1_ps(-1.0f)), _mm256_set1_ps(1.0f));
    v = _mm256_and_ps(v, finite);
    const __m256 negative = _mm256_cmp_ps(v, _mm256_setzero_ps(), _CMP_LT_OQ);
    const __m256 scale = _mm256_add_ps(_mm256_set1_ps(positiveScale),
                                       _mm256_and_ps(negative, _mm256_set1_ps(negativeExtra)));
    const __m256 product = _mm256_mul_ps(v, scale);
    const __m256 toward = _mm256_or_ps(_mm256_set1_ps(belowHalf), _mm256_and_ps(product, sign));
    return _mm256_cvttps_epi32(_mm256_add_ps(product, toward));
}

__attribute__((target("avx2"))) void convertAvx2(std::span<const float> samples, char* out)
{
    const float* in = samples.data();
    const std::size_t count = samples.size();
    std::size_t i = 0;
    for (; i + 16 <= count; i += 16) {
        // The pack works within each 128-bit half: the quarter swap puts the values in order.
        const __m256i packed = _mm256_packs_epi32(fromFloats(_mm256_loadu_ps(in + i)),
                                                  fromFloats(_mm256_loadu_ps(in + i + 8)));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 2 * i),
                            _mm256_permute4x64_epi64(packed, 0xD8));
    }
    convertPortable(samples.subspan(i), out + 2 * i);
}

#endif

} // namespace

qint16 fromFloat(float sample)
{
    const bool finite = std::fabs(sample) <= std::numeric_limits<float>::max(); // false for NaN
    float v = sample < -1.0f ? -1.0f : sample;
    v = v > 1.0f ? 1.0f : v;
    v = finite ? v : 0.0f;
    // Negative values reach -32768, the others stop at 32767.
    const float product = v * (v < 0.0f ? positiveScale + negativeExtra : positiveScale);
    // Halves round away from zero, then the sum is truncated.
    return qint16(std::int32_t(product + std::copysign(belowHalf, product)));
}

bool available(Instructions instructions)
{
    switch (instructions) {
    case Instructions::Portable:
        return true;
#ifdef VORLA_PCM_X86
    case Instructions::Sse2:
        return true;
    case Instructions::Avx2:
        return __builtin_cpu_supports("avx2");
#else
    case Instructions::Sse2:
    case Instructions::Avx2:
        return false;
#endif
    }
    return false;
}

void convert(std::span<const float> samples, char* out)
{
    static const Instructions fastest = available(Instructions::Avx2)   ? Instructions::Avx2
                                        : available(Instructions::Sse2) ? Instructions::Sse2
                                                                        : Instructions::Portable;
    convert(fastest, samples, out);
}

void convert(Instructions instructions, std::span<const float> samples, char* out)
{
    switch (instructions) {
#ifdef VORLA_PCM_X86
    case Instructions::Avx2:
        convertAvx2(samples, out);
        return;
    case Instructions::Sse2:
        convertSse2(samples, out);
        return;
#else
    case Instructions::Avx2:
    case Instructions::Sse2:
#endif
    case Instructions::Portable:
        convertPortable(samples, out);
        return;
    }
}

} // namespace RorUdad::PcmSamples
