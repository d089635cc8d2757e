/*
 * Steps hold gate lengths in percent. GetGatePercent reports the clamped length, and the block
 * update, note-on and per-voice choice all lead to SilenceIfShut, which closes the gate of the
 * voice's current sound source on a step of 0 or below. The lane reaches the sound sources only
 * through laneList, which may be null.
 */
#include "SubRate/Components/RhythmicStepGenerator/Lanes/PulseWidthLane.h"

#include "SubRate/Components/RhythmicStepGenerator/Lanes/RhythmicStepGeneratorLaneList.h"
#include "SubRate/Components/RhythmicStepGenerator/Lanes/WQ6SoundSource.h"
#include "SubRate/Components/RhythmicStepGenerator/Lanes/WQ6SoundSources.h"
#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGeneratorVoiceContext.h"
#include "SubRate/Components/RhythmicStepGenerator/VoiceValue.h"

#include <algorithm>

namespace Corvane
{

namespace
{

// Both the ceiling of the clamp and the value reported when there is no step.
constexpr int32_t fullGate = 100;

} // namespace

PulseWidthLane::PulseWidthLane(int32_t laneIndex, bool loopOnly, RhythmicStepGeneratorLaneList* list)
    : StorableServerObject("Gate Lane", laneIndex, loopOnly)
    , laneList(list)
{
}

PulseWidthLane::~PulseWidthLane() = default;

std::string PulseWidthLane::GetLaneName()
{
    return "Gate Lane ";
}

int32_t PulseWidthLane::GetGatePercent(const ModulationSourceData* voices, int32_t lane,
                                       RhythmicStepGeneratorSubRateParams& state)
{
    PulseWidthStep* step = stepList.GetStep(GetVoiceStepIndex(voices, lane, state));
    // No step at the voice's position means the gate is not shortened.
    if (step == nullptr)
        return fullGate;
    // For example, a value of 130 reports 100 and a value of -5 reports 0.
    return std::clamp(GetVoiceValue(step->GetStepValue(), voices, lane), 0, fullGate);
}

void PulseWidthLane::UpdateStepOutput(const ModulationSourceData* voices, int32_t lane,
                                      RhythmicStepGeneratorSubRateParams& state)
{
    SilenceIfShut(GetVoiceStepIndex(voices, lane, state), voices, lane);
}

void PulseWidthLane::ApplyStepAtNoteOn(const ModulationSourceData* voices, int32_t lane,
                                       RhythmicStepGeneratorSubRateParams& state)
{
    // A 0 % step silences the voice from note-on, not only from the next block.
    UpdateStepOutput(voices, lane, state);
}

void PulseWidthLane::EvaluateForVoice(const RhythmicStepGeneratorVoiceContext& context)
{
    // Without state or steps there is nothing to choose, so ChooseStep is not called.
    if (context.state == nullptr || stepList.GetNumChildren() == 0)
        return;
    SilenceIfShut(stepList.ChooseStep(context.voices, context.lane, *context.state), context.voices,
                  context.lane);
}

void PulseWidthLane::SilenceIfShut(int32_t stepIndex, const ModulationSourceData* voices, int32_t lane)
{
    PulseWidthStep* step = stepList.GetStep(stepIndex);
    // Only values at or below 0 act here. A positive length is left to GetGatePercent's caller.
    if (step == nullptr || GetVoiceValue(step->GetStepValue(), voices, lane) > 0)
        return;
    // A missing list, missing sources or no current source for the voice each skip silently.
    WQ6SoundSources* sources = laneList != nullptr ? laneList->GetSoundSources() : nullptr;
    if (WQ6SoundSource* current = sources != nullptr ? sources->GetSoundSource(voices, lane, true) : nullptr)
        current->SetGate(0.0f);
}

void PulseWidthLane::WriteToMessage(ZelmProtocolMessage::PulseWidthLane& message)
{
    // Only the steps are stored; the lane has no parameters of its own.
    WriteSteps(*message.mutable_steps());
}

void PulseWidthLane::ReadFromMessage(const ZelmProtocolMessage::PulseWidthLane& message)
{
    ReadSteps(message.steps());
}

} // namespace Corvane
