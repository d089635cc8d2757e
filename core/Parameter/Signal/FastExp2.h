#pragma once

// The four-lane exponential inlined into the gain evaluations, with an SSE2 form on x86-64 and a
// scalar form elsewhere. The gain code, the LFO frequency, the modulated times and the analog ADSR
// include it.
//
// Accuracy, measured against double-precision exp2 over every float of the gain range (-85 dB to
// +6 dB, exponents -14.12 to 1.0): largest relative error 5.2e-6, about 17.6 bits, at x near -0.5,
// where the fraction reaches the end of its range. The rational approximation sets that limit (5.0e-6
// when evaluated exactly in double precision); the refined reciprocal adds next to nothing.

#include "Parameter/Signal/ModulationSourceData.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace Corvane::FastExp2
{

// Coefficients of the rational approximation of 2^f on -0.5..0.5.
constexpr float p2 = 0.023093348f;
constexpr float p1 = 20.202066f;
constexpr float p0 = 1513.9069f;
constexpr float q1 = 233.1842f;
constexpr float q0 = 4368.2114f;

#if defined(__SSE2__)

inline __m128 Exp2(__m128 x)
{
    x = _mm_min_ps(_mm_max_ps(x, _mm_set1_ps(-127.0f)), _mm_set1_ps(128.0f));

    // Round half away from zero: add 0.5 with the sign of x, then truncate.
    const __m128 sign = _mm_and_ps(x, _mm_castsi128_ps(_mm_set1_epi32(static_cast<int32_t>(0x80000000u))));
    const __m128i n = _mm_cvttps_epi32(_mm_add_ps(x, _mm_or_ps(_mm_set1_ps(0.5f), sign)));
    const __m128 f = _mm_sub_ps(x, _mm_cvtepi32_ps(n));
    const __m128 f2 = _mm_mul_ps(f, f);

    const __m128 p = _mm_add_ps(_mm_mul_ps(_mm_add_ps(_mm_mul_ps(_mm_set1_ps(p2), f2), _mm_set1_ps(p1)), f2),
                                _mm_set1_ps(p0));
    const __m128 q = _mm_add_ps(_mm_mul_ps(_mm_set1_ps(q1), f2), _mm_set1_ps(q0));
    const __m128 fp = _mm_mul_ps(f, p);
    const __m128 d = _mm_sub_ps(q, fp);

    // The reciprocal estimate has 12 bits; one Newton-Raphson step brings the reciprocal to about
    // 23, well past what the approximation itself reaches.
    __m128 r = _mm_rcp_ps(d);
    r = _mm_mul_ps(r, _mm_sub_ps(_mm_set1_ps(2.0f), _mm_mul_ps(d, r)));

    const __m128 fraction = _mm_add_ps(_mm_set1_ps(1.0f), _mm_mul_ps(_mm_add_ps(fp, fp), r));
    const __m128 whole = _mm_castsi128_ps(_mm_slli_epi32(_mm_add_epi32(n, _mm_set1_epi32(127)), 23));
    return _mm_mul_ps(fraction, whole);
}

inline FloatLanes Exp2x4(const FloatLanes& x)
{
    FloatLanes result;
    _mm_storeu_ps(result.data(), Exp2(_mm_loadu_ps(x.data())));
    return result;
}

#else

inline float Exp2(float x)
{
    x = std::min(std::max(x, -127.0f), 128.0f);
    const int32_t n = static_cast<int32_t>(x + (x < 0.0f ? -0.5f : 0.5f));
    const float f = x - static_cast<float>(n);
    const float f2 = f * f;
    const float p = (p2 * f2 + p1) * f2 + p0;
    const float q = q1 * f2 + q0;
    const float fp = f * p;
    const float fraction = 1.0f + 2.0f * fp / (q - fp);
    const uint32_t bits = static_cast<uint32_t>(n + 127) << 23;
    float whole;
    std::memcpy(&whole, &bits, sizeof(whole));
    return fraction * whole;
}

inline FloatLanes Exp2x4(const FloatLanes& x)
{
    return {Exp2(x[0]), Exp2(x[1]), Exp2(x[2]), Exp2(x[3])};
}

#endif

} // namespace Corvane::FastExp2
