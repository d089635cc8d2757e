#pragma once

#include <cstdint>

namespace Corvane
{

class ModulationSourceData;
class SequenceControlledStepList;

/** A lane's start, end, loop and randomisation control: it decides per voice when the lane
    advances and which step of the lane's list is current. The lanes only pass their per-voice
    requests on to it; the step selection itself belongs to the implementation.

    The voice arguments are the voice vector, the voice's index within it and the voice's data, as
    the step generator passes them.
*/
class SequenceControl
{
public:
    virtual ~SequenceControl() = default;

    /** The voice's step-advance answer. */
    virtual int32_t QueryStepAdvance(ModulationSourceData* voices, int32_t voiceIndex, void* voiceData) = 0;

    /** Chooses the voice's step of the list once per step time and returns it. */
    virtual int32_t GetCurrentStep(SequenceControlledStepList& list, ModulationSourceData* voices,
                                   int32_t voiceIndex, void* voiceData) = 0;

    /** Draws a step whose probability passes (or the solo step), stores it for the voice, returns it. */
    virtual int32_t DrawAllowedStep(SequenceControlledStepList& list, ModulationSourceData* voices,
                                    int32_t voiceIndex, void* voiceData) = 0;

    /** Sets the voice's current step, clamped to the control's step range. */
    virtual void SetStepForVoice(SequenceControlledStepList& list, ModulationSourceData* voices,
                                 int32_t voiceIndex, void* voiceData, int32_t stepIndex) = 0;

    /** Sets the voice's current step back to the start step. */
    virtual void ResetStepForVoice(SequenceControlledStepList& list, ModulationSourceData* voices,
                                   int32_t voiceIndex, void* voiceData) = 0;
};

} // namespace Corvane
