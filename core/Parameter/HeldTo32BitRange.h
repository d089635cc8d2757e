#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace Corvane
{

/** The 32-bit range as floats: a peer's number beyond it is held at its end, so that sums and
    differences of such numbers stay numbers.
*/
inline constexpr float farthest32BitFloat = 2147483648.0f;

inline float HoldTo32BitRange(float number)
{
    return std::clamp(number, -farthest32BitFloat, farthest32BitFloat);
}

/** Rounds to the nearest value, held to the 32-bit limits: the float of a value near them rounds to
    one beyond. Callers keep NaN out (it has no nearest value); should one slip through it gives 0.
*/
inline int32_t RoundToInt32(float number)
{
    if (std::isnan(number))
        return 0;
    return static_cast<int32_t>(std::clamp<long long>(std::llroundf(HoldTo32BitRange(number)),
                                                      std::numeric_limits<int32_t>::min(),
                                                      std::numeric_limits<int32_t>::max()));
}

} // namespace Corvane
