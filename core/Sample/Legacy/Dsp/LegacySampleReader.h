#pragma once

#include "Sample/Legacy/Dsp/LegacyFilter.h"
#include "Sample/Legacy/Dsp/LegacyPolyphase.h"

#include <cstdint>

namespace Corvane
{

/** Readers that step through a block of 31-bit samples at a pitch. Positions carry 13 fractional
    bits (8192 = one frame); frames outside the source read as 0. Types: 0 linear, 1 quadratic,
    2 polyphase; other types write nothing.
*/

/** Clears the position's fraction. */
void FramePart(int64_t& position);

/** Output k at phase + k × step; the in-out phase receives the last interpolation weight. */
int32_t ReadInterpolatedFixedStep(const int32_t* source, int32_t* values, int32_t sourceLength,
                                  int32_t outputCount, const PolyphaseTaps& phases, int64_t step,
                                  int64_t& phase, int32_t type);

/** Advances the position by steps[k] before output k ≥ 1; polyphase outputs take the set of their
    own step. The in-out start position receives the last weight.
*/
int32_t ReadInterpolatedVariableStep(const int32_t* source, int32_t* values, int32_t sourceLength,
                                     int32_t outputCount, const int64_t* steps, int64_t& startPosition,
                                     int32_t type, int32_t family);

int32_t ReadPolyphaseFixedStep(const int32_t* source, int32_t* values, int32_t sourceLength,
                               int32_t outputCount, int64_t step, int64_t& phase, int32_t type,
                               int32_t family);

/** The variable-step reader with its steps following a ramp. 0, or −1 when out of memory. */
int32_t ReadWithStepRamp(const int32_t* source, int32_t* values, int32_t sourceLength, int32_t outputCount,
                         int32_t stepIncrement, int32_t stepTarget, int32_t initialStep,
                         int64_t& startPosition, int32_t type, int32_t family);

/** values[0] is the current value; the ramp advances twice after it, then once per value. The
    ramp record keeps its values.
*/
void FillLegacyRamp(const LegacyRamp& ramp, int32_t* values, int32_t count);

/** Scales each value by a gain with 15 fractional bits that then ramps toward its target. */
void ApplyLegacyGainRamp(int32_t* values, int32_t count, int32_t step, int32_t target, int32_t gain);

} // namespace Corvane
