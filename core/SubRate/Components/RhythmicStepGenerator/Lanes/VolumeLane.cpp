/*
 * Drives a per-voice gain, reached through the voice targets of the lane list, instead of the
 * generator's outputs. WriteGain writes the step's gain, times the shape value when Use Shape is
 * on. Step changes and note-on write it, and with Use Shape it is rewritten every block to follow
 * the shape contour. A reset writes 0.
 */
#include "SubRate/Components/RhythmicStepGenerator/Lanes/VolumeLane.h"

#include "Parameter/Static/SharedDescriptors.h"
#include "SubRate/Components/RhythmicStepGenerator/Lanes/RhythmicStepGeneratorLaneList.h"
#include "SubRate/Components/RhythmicStepGenerator/Lanes/ValueLaneVoiceTargets.h"
#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGeneratorSubRateParams.h"
#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGeneratorVoiceContext.h"

namespace Corvane
{

VolumeLane::VolumeLane(int32_t laneIndex, bool loopOnly, RhythmicStepGeneratorLaneList* list)
    : StorableServerObject("Volume Lane", laneIndex, loopOnly)
    , laneList(list)
{
    AddParameter(useShape, "Use Shape", &SharedDescriptors::Get().boolFixed, Value(0));
}

VolumeLane::~VolumeLane() = default;

std::string VolumeLane::GetLaneName()
{
    return "Volume Lane ";
}

bool VolumeLane::UsesShape()
{
    return useShape.GetValue().GetInt() != 0;
}

void VolumeLane::WriteGain(int32_t stepIndex, const ModulationSourceData* voices, int32_t lane, bool shaped,
                           float shapeValue)
{
    VolumeStep* step = stepList.GetStep(stepIndex);
    // With no list, no targets, no step or no gain block, nothing is written and the gain keeps
    // its last value.
    ValueLaneVoiceTargets* targets = laneList != nullptr ? laneList->GetVoiceTargets() : nullptr;
    float* gain = step != nullptr && targets != nullptr ? targets->GetVolumeLaneGain(voices, lane) : nullptr;
    if (gain == nullptr)
        return;
    *gain = step->GetGain(voices, lane) * (shaped ? shapeValue : 1.0f);
}

void VolumeLane::UpdateStepOutput(const ModulationSourceData* voices, int32_t lane,
                                  RhythmicStepGeneratorSubRateParams& state)
{
    if (stepList.GetNumChildren() == 0)
        return;
    // The state's current shape value is passed, so the gain follows whatever the shape lane last
    // set.
    WriteGain(GetVoiceStepIndex(voices, lane, state), voices, lane, UsesShape(), state.shapeValue);
}

void VolumeLane::ApplyStepAtNoteOn(const ModulationSourceData* voices, int32_t lane,
                                   RhythmicStepGeneratorSubRateParams& state)
{
    // Note-on takes the same path as a step change, shape scaling included.
    UpdateStepOutput(voices, lane, state);
}

void VolumeLane::UpdateVoice(const ModulationSourceData* voices, int32_t lane,
                             RhythmicStepGeneratorSubRateParams& state)
{
    // Without Use Shape, the gain is rewritten only at step changes and note-on, so modulation of
    // a step's gain between those points is not followed.
    if (UsesShape())
        UpdateStepOutput(voices, lane, state);
}

void VolumeLane::ResetOutput(const ModulationSourceData* voices, int32_t lane,
                             RhythmicStepGeneratorSubRateParams&)
{
    ValueLaneVoiceTargets* targets = laneList != nullptr ? laneList->GetVoiceTargets() : nullptr;
    // Zero silences the voice's lane gain; a voice without a gain block is left untouched.
    if (float* gain = targets != nullptr ? targets->GetVolumeLaneGain(voices, lane) : nullptr)
        *gain = 0.0f;
}

void VolumeLane::EvaluateForVoice(const RhythmicStepGeneratorVoiceContext& context)
{
    if (context.state == nullptr || stepList.GetNumChildren() == 0)
        return;
    // The first step sounds at its own level; the shape lane has not run for the voice yet.
    WriteGain(stepList.ChooseStep(context.voices, context.lane, *context.state), context.voices, context.lane,
              false, 1.0f);
}

void VolumeLane::WriteToMessage(ZelmProtocolMessage::VolumeLane& message)
{
    WriteSteps(*message.mutable_steps());
    useShape.CopyToBoolParameterMessage(*message.mutable_use_shape());
}

void VolumeLane::ReadFromMessage(const ZelmProtocolMessage::VolumeLane& message)
{
    useShape.CopyFromBoolParameterMessage(message.use_shape());
    ReadSteps(message.steps());
}

} // namespace Corvane
