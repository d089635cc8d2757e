/*
 * Turns step values into generator output 0, in the voice's slot (lane & 3). At a step change,
 * UpdateStepOutput first saves the current output as the previous one in the record's first word.
 * It then stores what the step holds in the second word: a random factor, or the step's own value.
 * Each block, UpdateVoice rebuilds the output from the step's current value and that held word.
 * SetOutput applies the optional shape scaling and clears the auxiliary value.
 */
#include "SubRate/Components/RhythmicStepGenerator/Lanes/StepSeqLane.h"

#include "Parameter/Static/SharedDescriptors.h"
#include "SubRate/Components/RhythmicStepGenerator/Lanes/LaneRecordWords.h"
#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGeneratorSubRateParams.h"
#include "SubRate/Components/RhythmicStepGenerator/SequenceRandom.h"
#include "SubRate/Components/RhythmicStepGenerator/VoiceValue.h"

namespace Corvane
{

StepSeqLane::StepSeqLane(int32_t laneIndex, bool loopOnly)
    : ValueLane("Step Seq Lane", "Step Sequence Lane ", laneIndex, loopOnly)
{
    AddParameter(useShape, "Use Shape", &SharedDescriptors::Get().boolFixed, Value(0));
}

void StepSeqLane::SetOutput(RhythmicStepGeneratorSubRateParams& state, int32_t lane, float value)
{
    // The shape value is the one in the same state, set there by the shape lane.
    if (useShape.GetValue().GetInt() != 0)
        value *= state.shapeValue;
    auto& output = state.outputs[0];
    // Only the slot lane & 3 is written, so the other voices' slots in the output stay as they
    // are.
    output.values[static_cast<size_t>(lane & 3)] = value;
    output.auxiliary[static_cast<size_t>(lane & 3)] = 0.0f;
}

float StepSeqLane::GetPreviousOutput(RhythmicStepGeneratorSubRateParams& state)
{
    return LaneRecordWords::GetFirstValue(GetLaneRecord(state));
}

void StepSeqLane::UpdateStepOutput(const ModulationSourceData* voices, int32_t lane,
                                   RhythmicStepGeneratorSubRateParams& state)
{
    SequenceRecord& record = GetLaneRecord(state);
    // The previous output is saved before the step is looked up, so it is kept even when the voice
    // has no step.
    LaneRecordWords::SetFirstValue(record, state.outputs[0].values[static_cast<size_t>(lane & 3)]);
    StepSeqStep* step = GetVoiceStep(voices, lane, state);
    if (step == nullptr)
        return;

    // Step values are percentages: a value of 50 gives 0.5.
    const float value = GetVoiceValue(step->GetStepValue(), voices, lane) * 0.01f;
    float held = value;
    float output = value;
    switch (step->GetValueMode().GetValue().GetInt())
    {
    case valueTimesRandomBipolar:
        held = DrawRandom(state.GetRandom());
        output = value * held;
        break;
    case valueTimesRandomUnipolar:
        // The draw is shifted and halved: a draw of -1 gives 0 and one of 1 gives 1.
        held = (DrawRandom(state.GetRandom()) + 1.0f) * 0.5f;
        output = value * held;
        break;
    // Continuous and sample-and-hold modes hold the step's value as it was at this moment; only
    // sample-and-hold keeps using it in later blocks.
    default:
        break;
    }
    LaneRecordWords::SetValue(record, held);
    SetOutput(state, lane, output);
}

void StepSeqLane::UpdateVoice(const ModulationSourceData* voices, int32_t lane,
                              RhythmicStepGeneratorSubRateParams& state)
{
    StepSeqStep* step = GetVoiceStep(voices, lane, state);
    if (step == nullptr)
    {
        // Without a step the output is 0, whatever the shape setting.
        SetOutput(state, lane, 0.0f);
        return;
    }
    const float held = LaneRecordWords::GetValue(GetLaneRecord(state));
    float value = GetVoiceValue(step->GetStepValue(), voices, lane) * 0.01f;
    switch (step->GetValueMode().GetValue().GetInt())
    {
    case valueTimesRandomBipolar:
    case valueTimesRandomUnipolar:
        // The random factor stays fixed for the step, while the step value still follows its
        // modulation each block.
        value *= held;
        break;
    case valuePlusSampleAndHold:
        value = held; // the value sampled when the step began
        break;
    default:
        break; // follows modulation continuously
    }
    SetOutput(state, lane, value);
}

void StepSeqLane::ResetOutput(const ModulationSourceData*, int32_t lane,
                              RhythmicStepGeneratorSubRateParams& state)
{
    SequenceRecord& record = GetLaneRecord(state);
    // The output is saved before it is zeroed, so GetPreviousOutput still returns the value from
    // before the reset.
    LaneRecordWords::SetFirstValue(record, state.outputs[0].values[static_cast<size_t>(lane & 3)]);
    state.outputs[0].values[static_cast<size_t>(lane & 3)] = 0.0f;
    state.outputs[0].auxiliary[static_cast<size_t>(lane & 3)] = 0.0f;
}

void StepSeqLane::WriteToMessage(ZelmProtocolMessage::StepSeqLane& message)
{
    WriteSteps(*message.mutable_steps());
    useShape.CopyToBoolParameterMessage(*message.mutable_use_shape());
}

void StepSeqLane::ReadFromMessage(const ZelmProtocolMessage::StepSeqLane& message)
{
    useShape.CopyFromBoolParameterMessage(message.use_shape());
    ReadSteps(message.steps());
}

} // namespace Corvane
