/*
 * Turns tempo-clock advances into 32-bit phase increments, with saturating float truncation, and
 * keeps the unconsumed clocks in a carry.
 */
#include "SubRate/Modulation/Modulators/TempoSyncedPhase.h"

#include <limits>

namespace Corvane
{

int32_t TempoSyncedPhase::SaturatingTruncate(float value)
{
    if (value != value)
        return 0;
    // 2^31 exceeds int32's maximum, so it saturates.
    if (value >= 2147483648.0f)
        return std::numeric_limits<int32_t>::max();
    if (value < -2147483648.0f)
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(value);
}

int32_t TempoSyncedPhase::Advance(double& carry, double clocks, double cycleClocks, float unitsPerCycle)
{
    const double pending = carry + clocks;
    const float cycles = static_cast<float>(pending / cycleClocks) * unitsPerCycle;
    const int32_t increment = SaturatingTruncate(cycles * 2147483648.0f);
    // Example: carry 0, 6 clocks, a 24-clock cycle and one unit give 0.25 cycle, an increment of
    // 2^29, and carry 0.
    carry =
        pending - static_cast<double>(increment) * 0x1p-31 / static_cast<double>(unitsPerCycle) * cycleClocks;
    return increment;
}

} // namespace Corvane
