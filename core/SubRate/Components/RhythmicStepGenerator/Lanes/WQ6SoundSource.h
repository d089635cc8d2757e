#pragma once

#include "SubRate/Components/RhythmicStepGenerator/Lanes/WQ6StepSoundParams.h"

#include <cstdint>

namespace Corvane
{

/** One sound source of one voice of the sample voice model, as the step lanes drive it: the sample
    lane hands it each step's multisample and pitch and sets its level, the gate lane closes its
    gate.

    The voice model implements it; the lanes only call it on the synthesis thread of the voice.
*/
class WQ6SoundSource
{
public:
    virtual ~WQ6SoundSource() = default;

    /** The source's level for the voice, 0 to 1. */
    virtual void SetLevel(float level) = 0;

    /** Where the source starts its next sample; -1 from the step's own start. */
    virtual void SetStartMarker(int32_t marker) = 0;

    /** Readies the multisample before the voice's first step starts, at the trim's gain. */
    virtual void PrepareMultiSample(const Poco::UUID& multiSample, float trimGain) = 0;

    /** Takes the step's sound: the source keeps it and passes it to its sample-set hook and its
        pitch modulation, where it has them.
    */
    virtual void SetStepSoundParams(const WQ6StepSoundParams& params) = 0;

    /** Starts the step's sample at the pitch, in 1/65536 semitone. */
    virtual void StartStepSample(int32_t pitch) = 0;

    /** Releases the source's sound. */
    virtual void Release() = 0;

    /** The source's gate for the voice; 0 silences it. */
    virtual void SetGate(float gate) = 0;
};

} // namespace Corvane
