#pragma once

#include "Parameter/Objects/IntParameter.h"
#include "SubRate/Components/RhythmicStepGenerator/Lanes/ValueLane.h"
#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGenerator.pb.h"

namespace Corvane
{

/** The step-sequence lane: turns each step's value into the generator's output 0, either as it
    stands (following its modulation), times a random number drawn at the step, or sampled at the
    step; optionally scaled by the voice's shape value.

    The lane keeps, in its own sequence record, the output before the last step change (first word)
    and the value the step holds (second word: its random factor, or the sampled value).
*/
class StepSeqLane : public ValueLane<StepSeqStepList, ZelmProtocolMessage::StepSeqLane>
{
public:
    enum ValueMode : int32_t
    {
        valuePlusContinuousMod = 0,
        valueTimesRandomBipolar = 1,
        valueTimesRandomUnipolar = 2,
        valuePlusSampleAndHold = 3
    };

    /** Its lane name is "Step Sequence Lane ". */
    StepSeqLane(int32_t laneIndex, bool loopOnly);

    /** At a step change: draws or samples what the step holds and sets the output. */
    void UpdateStepOutput(const ModulationSourceData* voices, int32_t lane,
                          RhythmicStepGeneratorSubRateParams& state) override;

    /** Each block: the output from the step's current value and what it holds; 0 without a step. */
    void UpdateVoice(const ModulationSourceData* voices, int32_t lane,
                     RhythmicStepGeneratorSubRateParams& state) override;

    /** Keeps the output as the previous one and sets it to 0. */
    void ResetOutput(const ModulationSourceData* voices, int32_t lane,
                     RhythmicStepGeneratorSubRateParams& state) override;

    void WriteToMessage(ZelmProtocolMessage::StepSeqLane& message) override;
    void ReadFromMessage(const ZelmProtocolMessage::StepSeqLane& message) override;

    BoolParameter& GetUseShapeParameter() { return useShape; }

    /** The output before the last step change or reset. */
    float GetPreviousOutput(RhythmicStepGeneratorSubRateParams& state);

private:
    void SetOutput(RhythmicStepGeneratorSubRateParams& state, int32_t lane, float value);

    BoolParameter useShape;
};

} // namespace Corvane
