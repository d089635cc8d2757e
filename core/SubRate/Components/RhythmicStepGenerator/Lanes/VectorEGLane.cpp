#include "SubRate/Components/RhythmicStepGenerator/Lanes/VectorEGLane.h"

#include "MIDI/Message/MidiNumbers.h"
#include "SubRate/Components/RhythmicStepGenerator/Lanes/LaneRecordWords.h"
#include "SubRate/Components/RhythmicStepGenerator/Lanes/RhythmicStepGeneratorLaneList.h"
#include "SubRate/Components/RhythmicStepGenerator/Lanes/ValueLaneVoiceTargets.h"
#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGeneratorSubRateParams.h"
#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGeneratorVoiceContext.h"
#include "SubRate/Components/RhythmicStepGenerator/VoiceValue.h"

#include <algorithm>

namespace Corvane
{

namespace
{

constexpr float fullScale = 127.0f;
/** A controller of 1 (or 0) shifts by the full -127, one of 127 by +127. */
constexpr float controllerShift = 127.0f / 63.0f;

} // namespace

VectorEGLane::VectorEGLane(int32_t laneIndex, bool loopOnly, RhythmicStepGeneratorLaneList* list)
    : StorableServerObject("Vector EG Lane", laneIndex, loopOnly)
    , laneList(list)
{
    stepList.CreateChild(-1, initialSteps, directChangeMode);
    GetSequenceControl().SetStepList(&stepList);
}

VectorEGLane::~VectorEGLane() = default;

std::string VectorEGLane::GetLaneName()
{
    return "Vector EG Lane ";
}

void VectorEGLane::TakeStepPoint(VectorEGStep& step, const ModulationSourceData* voices, int32_t lane,
                                 RhythmicStepGeneratorSubRateParams& state)
{
    const auto x = static_cast<float>(GetVoiceValue(step.GetXPosition(), voices, lane));
    const auto y = static_cast<float>(GetVoiceValue(step.GetYPosition(), voices, lane));
    LaneRecordWords::SetPoint(state.GetSequence(GetSequenceControl().GetLaneIndex()), x, y);
    WriteOutputs(voices, lane, state, x, y);
}

void VectorEGLane::UpdateStepOutput(const ModulationSourceData* voices, int32_t lane,
                                    RhythmicStepGeneratorSubRateParams& state)
{
    VectorEGStep* step = stepList.GetStep(GetVoiceStepIndex(voices, lane, state));
    if (step == nullptr)
        return;
    SequenceControl& control = GetSequenceControl();
    SequenceRecord& record = state.GetSequence(control.GetLaneIndex());
    LaneRecordWords::SetNextStep(
        record, control.GetNextStep(record.position, voices, lane, state, &record.permutationRow, record));
    TakeStepPoint(*step, voices, lane, state);
}

float VectorEGLane::GlideProgress(RhythmicStepGeneratorSubRateParams& state)
{
    // Once the sequence has played out, or a held Gate step's time has run out, the timing stops
    // updating the progress in the block the step ends, one block short of 1; the point still has
    // to arrive there, and rest while the step holds. (In Tempo mode a held step runs its time again
    // and again, which the point must not glide again.) Timing that has begun no step has no total
    // and keeps its progress.
    const auto& timing = state.timing;
    if (timing.heldStepRanOut)
        return 1.0f;
    if (!state.GetTimingRecord().running && timing.stepTotal > 0.0 && timing.stepRemaining <= 0.0)
        return 1.0f;
    return timing.stepProgress;
}

void VectorEGLane::GetMovingPoint(const ModulationSourceData* voices, int32_t lane,
                                  RhythmicStepGeneratorSubRateParams& state, float& x, float& y)
{
    const SequenceRecord& record = state.GetSequence(GetSequenceControl().GetLaneIndex());
    VectorEGStep* next = stepList.GetStep(LaneRecordWords::GetNextStep(record));
    if (next == nullptr)
    {
        x = 0.0f;
        y = 0.0f;
        return;
    }
    const float progress = GlideProgress(state);
    const float currentX = LaneRecordWords::GetPointX(record);
    const float currentY = LaneRecordWords::GetPointY(record);
    x = currentX +
        (static_cast<float>(GetVoiceValue(next->GetXPosition(), voices, lane)) - currentX) * progress;
    y = currentY +
        (static_cast<float>(GetVoiceValue(next->GetYPosition(), voices, lane)) - currentY) * progress;
}

void VectorEGLane::UpdateVoice(const ModulationSourceData* voices, int32_t lane,
                               RhythmicStepGeneratorSubRateParams& state)
{
    float x = 0.0f;
    float y = 0.0f;
    GetMovingPoint(voices, lane, state, x, y);
    WriteOutputs(voices, lane, state, x, y);
}

void VectorEGLane::SetStepForVoice(const ModulationSourceData* voices, int32_t lane,
                                   RhythmicStepGeneratorSubRateParams& state, int32_t stepIndex)
{
    SequenceControl& control = GetSequenceControl();
    const int32_t last =
        control.IsLoopOnly() ? control.GetLoopEndStep(voices, lane) : control.GetEndStep(voices, lane);
    // The bound list is the control's step source.
    if (stepIndex != std::min(last, control.GetNumSteps() - 1))
    {
        RhythmicStepGeneratorLaneBase::SetStepForVoice(voices, lane, state, stepIndex);
        return;
    }
    // The point does not jump to the last step: it glides there from where it has got, over the
    // step's time, instead of on towards the next step it was heading for.
    float x = 0.0f;
    float y = 0.0f;
    GetMovingPoint(voices, lane, state, x, y);
    SequenceRecord& record = state.GetSequence(control.GetLaneIndex());
    LaneRecordWords::SetPoint(record, x, y);
    stepList.SetStepForVoice(voices, lane, state, stepIndex);
    record.position = stepIndex;
    LaneRecordWords::SetNextStep(record, stepIndex);
}

void VectorEGLane::EvaluateForVoice(const RhythmicStepGeneratorVoiceContext& context)
{
    if (context.state == nullptr || stepList.GetNumChildren() == 0)
        return;
    VectorEGStep* step = stepList.GetStep(stepList.ChooseStep(context.voices, context.lane, *context.state));
    if (step != nullptr)
        TakeStepPoint(*step, context.voices, context.lane, *context.state);
}

void VectorEGLane::WriteOutputs(const ModulationSourceData* voices, int32_t lane,
                                RhythmicStepGeneratorSubRateParams& state, float x, float y)
{
    ValueLaneVoiceTargets* targets = laneList != nullptr ? laneList->GetVoiceTargets() : nullptr;
    const auto shifted = [&](float axis, bool isY)
    {
        const int32_t controller =
            targets != nullptr ? targets->GetVectorController(voices, lane, isY) : Midi::controllerCentre;
        const auto offset = static_cast<float>(std::max(controller - Midi::controllerCentre, -63));
        return std::clamp(axis + offset * controllerShift, -fullScale, fullScale);
    };
    const float shiftedX = shifted(x, false);
    const float shiftedY = shifted(y, true);
    const float values[4] = {shiftedX / fullScale, -shiftedX / fullScale, shiftedY / fullScale,
                             -shiftedY / fullScale};
    const auto voice = static_cast<size_t>(lane & 3);
    for (size_t output = 0; output < 4; ++output)
    {
        state.outputs[output].values[voice] = values[output];
        state.outputs[output].auxiliary[voice] = 0.0f;
    }
}

void VectorEGLane::WriteToMessage(ZelmProtocolMessage::VectorEGLane& message)
{
    WriteSteps(*message.mutable_steps());
}

void VectorEGLane::ReadFromMessage(const ZelmProtocolMessage::VectorEGLane& message)
{
    // The retired equal-power switch and the centre values are neither read nor written.
    ReadSteps(message.steps());
}

} // namespace Corvane
