#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>

namespace Corvane
{

/** Cycle figures are signed 32-bit counts per block; sums and differences of them are formed in
    64 bits and saturate back, so that a figure near the limits never wraps into its opposite.
*/
inline int32_t SaturateCycles(int64_t cycles)
{
    return static_cast<int32_t>(std::clamp<int64_t>(cycles, std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max()));
}

} // namespace Corvane
