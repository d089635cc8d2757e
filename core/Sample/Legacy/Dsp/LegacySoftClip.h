#pragma once

#include "Sample/Legacy/Dsp/LegacyFilter.h"

#include <cstdint>

namespace Corvane
{

/** A drive stage that squares away what exceeds the threshold, with feedback of its last output. */
void LegacySoftClip(int32_t* values, int32_t count, int32_t drive, int32_t feedback, int32_t threshold,
                    int32_t curve, int32_t driveShift, int32_t probeSelector, const LegacyProbeWords& words);

} // namespace Corvane
