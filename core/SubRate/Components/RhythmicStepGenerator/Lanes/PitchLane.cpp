/*
 * Drives the pitch lane: at each step change and at note-on it writes the voice's current step
 * pitch, scaled by the shape value when asked and passed through ToSemitones, into the voice
 * targets' source pitch. Unlike the fixed-mod pitch lanes it has no glide and no silencing, and it
 * writes nothing while the first sample lane does not follow it. It also reports the transpose of
 * a chosen or current step, and moves its settings to and from the PitchLane message.
 */
#include "SubRate/Components/RhythmicStepGenerator/Lanes/PitchLane.h"

#include "Parameter/Static/StepDescriptors.h"
#include "SubRate/Components/RhythmicStepGenerator/Lanes/DynamicRhythmicStepGeneratorLane.h"
#include "SubRate/Components/RhythmicStepGenerator/Lanes/RhythmicStepGeneratorLaneList.h"
#include "SubRate/Components/RhythmicStepGenerator/Lanes/ValueLaneVoiceTargets.h"
#include "SubRate/Components/RhythmicStepGenerator/Lanes/WQ6Lane.h"
#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGeneratorVoiceContext.h"

#include <algorithm>

namespace Corvane
{

PitchLane::PitchLane(int32_t laneIndex, bool loopOnly, RhythmicStepGeneratorLaneList* list)
    : StorableServerObject("Pitch Lane", laneIndex, loopOnly)
    , laneList(list)
{
    // Use Shape is registered first, then the scale settings with pitchLaneScale as their choices;
    // no Step Smoothing parameter exists here.
    settings.AddUseShape(*this);
    settings.AddScale(*this, &StepDescriptors::Get().pitchLaneScale);
}

PitchLane::~PitchLane() = default;

std::string PitchLane::GetLaneName()
{
    return "Pitch Lane ";
}

void PitchLane::UpdateStepOutput(const ModulationSourceData* voices, int32_t lane,
                                 RhythmicStepGeneratorSubRateParams& state)
{
    // Step change and note-on do the same write; the shape switch alone decides whether the shape
    // value scales the pitch.
    ApplyPitchStep(voices, lane, state, settings.UsesShape());
}

void PitchLane::ApplyStepAtNoteOn(const ModulationSourceData* voices, int32_t lane,
                                  RhythmicStepGeneratorSubRateParams& state)
{
    ApplyPitchStep(voices, lane, state, settings.UsesShape());
}

void PitchLane::UpdateVoice(const ModulationSourceData* voices, int32_t lane,
                            RhythmicStepGeneratorSubRateParams& state)
{
    // Without the shape the offset only changes with the step.
    if (settings.UsesShape())
        ApplyPitchStep(voices, lane, state, true);
}

bool PitchLane::FollowsSampleLane(const ModulationSourceData* voices, int32_t lane,
                                  RhythmicStepGeneratorSubRateParams& state)
{
    // With no list, no sample-type lane, or one that is not a WQ6Lane, the cast gives null and the
    // lane counts as followed, so the pitch is written.
    auto* sampleLane =
        laneList != nullptr
            ? dynamic_cast<WQ6Lane*>(laneList->FindFirstLaneOfType(DynamicRhythmicStepGeneratorLane::sample))
            : nullptr;
    return sampleLane == nullptr || sampleLane->FollowsPitchLane(voices, lane, state);
}

void PitchLane::ApplyPitchStep(const ModulationSourceData* voices, int32_t lane,
                               RhythmicStepGeneratorSubRateParams& state, bool withShape)
{
    ValueLaneVoiceTargets* targets = laneList != nullptr ? laneList->GetVoiceTargets() : nullptr;
    // Without targets, or while the sample lane does not follow the pitch lane, this lane writes
    // nothing.
    if (targets == nullptr || !FollowsSampleLane(voices, lane, state))
        return;
    PitchStep* step = stepList.GetStep(GetVoiceStepIndex(voices, lane, state));
    // No step at the voice's index means no write.
    if (step == nullptr)
        return;
    // withShape equals UsesShape() in every caller, since UpdateVoice calls only when it is set.
    const double pitch =
        settings.Shape(PitchLaneSettings::GetStepPitch(*step, voices, lane), withShape, voices, lane, state);
    targets->SetSourcePitch(voices, lane, PitchLaneSettings::ToSemitones(pitch));
}

int32_t PitchLane::GetChosenTranspose(const RhythmicStepGeneratorVoiceContext& context)
{
    // Without a state or with no steps the transpose is 0, so ChooseStep never picks from an empty
    // list.
    if (context.state == nullptr || stepList.GetNumChildren() == 0)
        return 0;
    // The pick is clamped into range, e.g. with 4 steps a pick of 7 becomes 3 and -1 becomes 0.
    const int32_t index = std::clamp(stepList.ChooseStep(context.voices, context.lane, *context.state), 0,
                                     stepList.GetNumChildren() - 1);
    PitchStep* step = stepList.GetStep(index);
    return step != nullptr ? GetVoiceValue(step->GetTranspose(), context.voices, context.lane) : 0;
}

int32_t PitchLane::GetCurrentTranspose(const ModulationSourceData* voices, int32_t lane,
                                       RhythmicStepGeneratorSubRateParams& state)
{
    // Unlike GetChosenTranspose, the voice's current index is used unclamped; an index with no
    // step gives 0.
    PitchStep* step = stepList.GetStep(GetVoiceStepIndex(voices, lane, state));
    return step != nullptr ? GetVoiceValue(step->GetTranspose(), voices, lane) : 0;
}

//==============================================================================
void PitchLane::WriteToMessage(ZelmProtocolMessage::PitchLane& message)
{
    // mutable_ marks each setting field present, so a message written here passes every has_ check
    // in ReadFromMessage.
    WriteSteps(*message.mutable_steps());
    settings.useShape.CopyToBoolParameterMessage(*message.mutable_use_shape());
    settings.useScale.CopyToBoolParameterMessage(*message.mutable_use_scale());
    settings.baseKey.CopyToIntParameterMessage(*message.mutable_base_key());
    settings.scaleType.CopyToIntParameterMessage(*message.mutable_scale_type());
}

void PitchLane::ReadFromMessage(const ZelmProtocolMessage::PitchLane& message)
{
    // An absent shape switch reads as off; absent scale settings keep what the lane has, and an
    // empty message leaves them all.
    settings.useShape.CopyFromBoolParameterMessage(message.use_shape());
    // A message holding only steps still has a nonzero size, so each has_ check then decides its
    // own scale setting.
    if (message.ByteSizeLong() != 0)
    {
        if (message.has_use_scale())
            settings.useScale.CopyFromBoolParameterMessage(message.use_scale());
        if (message.has_base_key())
            settings.baseKey.CopyFromIntParameterMessage(message.base_key());
        if (message.has_scale_type())
            settings.scaleType.CopyFromIntParameterMessage(message.scale_type());
    }
    // Steps are read whatever the size check found.
    ReadSteps(message.steps());
}

} // namespace Corvane
