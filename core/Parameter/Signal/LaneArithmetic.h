#pragma once

// Lane-wise arithmetic on FloatLanes for the modulation evaluations, with an SSE form on x86-64.
//
// A FloatLanes returned from a call arrives in two registers, two lanes each. Read back as one 16-byte
// vector, its copy on the stack would have to wait for both halves' stores to land, which costs more
// than the arithmetic; these functions take the two halves as they are.

#include "Parameter/Signal/ModulationSourceData.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace Corvane::LaneArithmetic
{

#if defined(__SSE2__)

/** The four lanes as one vector, read as their two halves. */
inline __m128 Load(const FloatLanes& lanes)
{
    double low;
    double high;
    std::memcpy(&low, lanes.data(), sizeof(low));
    std::memcpy(&high, lanes.data() + 2, sizeof(high));
    return _mm_movelh_ps(_mm_castpd_ps(_mm_set_sd(low)), _mm_castpd_ps(_mm_set_sd(high)));
}

inline FloatLanes Store(__m128 vector)
{
    FloatLanes lanes;
    _mm_storeu_ps(lanes.data(), vector);
    return lanes;
}

inline FloatLanes Add(const FloatLanes& a, const FloatLanes& b)
{
    return Store(_mm_add_ps(Load(a), Load(b)));
}

inline FloatLanes Multiply(const FloatLanes& a, const FloatLanes& b)
{
    return Store(_mm_mul_ps(Load(a), Load(b)));
}

#else

inline FloatLanes Add(const FloatLanes& a, const FloatLanes& b)
{
    return {a[0] + b[0], a[1] + b[1], a[2] + b[2], a[3] + b[3]};
}

inline FloatLanes Multiply(const FloatLanes& a, const FloatLanes& b)
{
    return {a[0] * b[0], a[1] * b[1], a[2] * b[2], a[3] * b[3]};
}

#endif

} // namespace Corvane::LaneArithmetic
