#pragma once

#include <Poco/UUID.h>

#include <cstdint>

namespace Corvane
{

/** What the sample lane hands a voice's sound source for one step: the multisample and how to play
    it, in the order the source takes them.
*/
struct WQ6StepSoundParams
{
    Poco::UUID multiSample;
    int32_t startOffset = 0;
    bool reverse = false;
    /** The voice's octave, its modulation applied. */
    int32_t octave = 0;
    int32_t transpose = 0;
    /** Cents. */
    int32_t tune = 0;
    /** The voice's linear gain of the step's trim; 0 while the timing lane rests. */
    float trimGain = 0.0f;
    /** The transpose of the generator's pitch lane, when the sample follows it; else 0. */
    int32_t pitchLaneValue = 0;
    /** 0 while the step's channel choice is disabled. */
    int32_t channelSelect = 0;
    /** 0 "Original", 1 "Off", 2 "On", 3 "On + Pitch Lane". */
    int32_t fixedPitch = 0;
};

} // namespace Corvane
