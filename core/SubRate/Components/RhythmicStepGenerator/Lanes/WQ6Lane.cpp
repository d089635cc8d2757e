/*
 * Drives each voice's two sample sound sources from the lane's step list. ApplyStep runs at note
 * starts and step changes. It sets the previous source's level and the current source's level and
 * start marker. Before the timing lane's first step it only readies the multisample; after that it
 * hands over the step's sound and starts it at the summed pitch. UpdateVoice then sets both levels
 * each block from the timing lane's crossfade gains. GetStepSoundParams and FillStartOverrides
 * give other callers the same step data. Sources, timing rests and the pitch lane all come through
 * the lane list; with a null list there are no sources, no rests and a pitch-lane value of 0.
 */
#include "SubRate/Components/RhythmicStepGenerator/Lanes/WQ6Lane.h"

#include "Parameter/Descriptors/Gain/MinusInfinityGainDecibelParameterDescriptor.h"
#include "Parameter/Static/SharedDescriptors.h"
#include "SubRate/Components/PcmOsc/PcmOscInitOverrides.h"
#include "SubRate/Components/RhythmicStepGenerator/Lanes/DynamicRhythmicStepGeneratorLane.h"
#include "SubRate/Components/RhythmicStepGenerator/Lanes/PitchLane.h"
#include "SubRate/Components/RhythmicStepGenerator/Lanes/RhythmicStepGeneratorLaneList.h"
#include "SubRate/Components/RhythmicStepGenerator/Lanes/WQ6SoundSource.h"
#include "SubRate/Components/RhythmicStepGenerator/Lanes/WQ6SoundSources.h"
#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGeneratorSubRateParams.h"
#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGeneratorVoiceContext.h"
#include "SubRate/Components/RhythmicStepGenerator/TimingLane.h"
#include "SubRate/Components/RhythmicStepGenerator/VoiceValue.h"

#include <algorithm>

namespace Corvane
{

namespace
{

/** Pitches reach the sample player in 1/65536 semitone. */
constexpr double pitchUnitsPerSemitone = 65536.0;

/** Where a source starts a new step's sample: from the step's own start. */
constexpr int32_t stepStartMarker = -1;

// Converts the step's trim to one linear gain per voice and picks this voice's entry; lane & 3
// keeps the index in 0..3.
float TrimGain(WQ6Step& step, const ModulationSourceData* voices, int32_t lane)
{
    return MinusInfinityGainDecibelParameterDescriptor::ParameterToLinearGainPerVoice(
        step.GetTrim(), voices)[static_cast<size_t>(lane & 3)];
}

} // namespace

// The "Use Pitch Lane For Sample Select" switch starts off, so the pitch-lane value stays 0 until
// it is turned on.
WQ6Lane::WQ6Lane(int32_t laneIndex, bool loopOnly, RhythmicStepGeneratorLaneList* list)
    : StorableServerObject("Sample Lane", laneIndex, loopOnly)
    , laneList(list)
{
    AddParameter(usePitchLaneForSampleSelect, "Use Pitch Lane For Sample Select",
                 &SharedDescriptors::Get().boolFixed, Value(0));
}

WQ6Lane::~WQ6Lane() = default;

std::string WQ6Lane::GetLaneName()
{
    return "Sample Lane ";
}

// The step list first settles the voice's current step in state, then the step is applied as at a
// note start: the previous source is cut to 0 and the current one plays at full level.
void WQ6Lane::ChooseCurrentStep(const ModulationSourceData* voices, int32_t lane,
                                RhythmicStepGeneratorSubRateParams& state)
{
    stepList.GetCurrentStep(voices, lane, state);
    ApplyStep(voices, lane, state, true);
}

void WQ6Lane::ApplyStepAtNoteOn(const ModulationSourceData* voices, int32_t lane,
                                RhythmicStepGeneratorSubRateParams& state)
{
    ApplyStep(voices, lane, state, true);
}

// A step change: the current source starts at the timing lane's fade-in gain, and the previous one
// holds 1 unless the timing lane rests, so the crossfade in UpdateVoice starts from full.
void WQ6Lane::UpdateStepOutput(const ModulationSourceData* voices, int32_t lane,
                               RhythmicStepGeneratorSubRateParams& state)
{
    ApplyStep(voices, lane, state, false);
}

void WQ6Lane::UpdateVoice(const ModulationSourceData* voices, int32_t lane,
                          RhythmicStepGeneratorSubRateParams& state)
{
    // Either source may be missing; each is set only if present.
    if (WQ6SoundSource* current = GetSource(voices, lane, true))
        current->SetLevel(state.timing.fadeInGain);
    if (WQ6SoundSource* previous = GetSource(voices, lane, false))
        previous->SetLevel(state.timing.fadeOutGain);
}

void WQ6Lane::ApplyStep(const ModulationSourceData* voices, int32_t lane,
                        RhythmicStepGeneratorSubRateParams& state, bool atNoteOn)
{
    // With no steps the sources are left as they were, levels included.
    if (stepList.GetNumChildren() == 0)
        return;
    // The rest is read once and used twice: for the previous source's level and for the trim
    // below.
    const bool rest = IsTimingRest(voices, lane, state);
    if (WQ6SoundSource* previous = GetSource(voices, lane, false))
        previous->SetLevel(atNoteOn || rest ? 0.0f : 1.0f);
    WQ6SoundSource* current = GetSource(voices, lane, true);
    if (current == nullptr)
        return;
    // Example: at a note start the level is 1.0; at a step change with fadeInGain 0.0 the source
    // starts silent and UpdateVoice raises it.
    current->SetLevel(atNoteOn ? 1.0f : state.timing.fadeInGain);
    current->SetStartMarker(stepStartMarker);

    WQ6Step* step = stepList.GetStep(GetVoiceStepIndex(voices, lane, state));
    // If no step is found, the levels and the start marker set above stay in place.
    if (step == nullptr)
        return;

    // Before the timing lane has begun a step for the voice, the source only gets the sample ready.
    if (state.stepCounter < 1)
    {
        // At a rest nothing is readied.
        if (!rest)
            current->PrepareMultiSample(step->GetMultiSample().GetValue().GetUuid(),
                                        TrimGain(*step, voices, lane));
        return;
    }

    WQ6StepSoundParams params;
    FillSoundParams(*step, voices, lane, params);
    // A rest still hands over and starts the step's sound, but silenced through a zero trim.
    if (rest)
        params.trimGain = 0.0f;
    // When the switch is off, pitchLaneValue stays at the 0 that FillSoundParams wrote.
    if (usePitchLaneForSampleSelect.GetValue().GetInt() != 0)
        params.pitchLaneValue = GetPitchLaneValue(voices, lane, state);
    current->SetStepSoundParams(params);

    // The pitch-lane value is not part of this sum. Example: octave 1, transpose 2, tune 50 cents
    // gives 12 + 2 + 0.5 = 14.5 semitones, which is 14.5 × 65536 = 950272 units.
    const double semitones = params.octave * 12.0 + params.transpose + params.tune * 0.01;
    current->StartStepSample(static_cast<int32_t>(semitones * pitchUnitsPerSemitone));
}

void WQ6Lane::FillSoundParams(WQ6Step& step, const ModulationSourceData* voices, int32_t lane,
                              WQ6StepSoundParams& params)
{
    // Each field is copied from the step. The octave goes through GetVoiceValue so it is per
    // voice. pitchLaneValue is reset to 0, and callers set it only when the switch is on.
    params.multiSample = step.GetMultiSample().GetValue().GetUuid();
    params.startOffset = step.GetStartOffset().GetValue().GetInt();
    params.reverse = step.GetReverseOneShot().GetValue().GetInt() != 0;
    params.octave = GetVoiceValue(step.GetOctave(), voices, lane);
    params.transpose = step.GetTranspose().GetValue().GetInt();
    params.tune = step.GetTune().GetValue().GetInt();
    params.trimGain = TrimGain(step, voices, lane);
    params.pitchLaneValue = 0;
    params.channelSelect = step.GetEffectiveChannelSelect();
    params.fixedPitch = step.GetFixedPitch().GetValue().GetInt();
}

//==============================================================================
bool WQ6Lane::GetStepSoundParams(const RhythmicStepGeneratorVoiceContext& context, WQ6StepSoundParams& params)
{
    // Without a state or without steps this returns false and leaves params untouched.
    if (context.state == nullptr || stepList.GetNumChildren() == 0)
        return false;
    RhythmicStepGeneratorSubRateParams& state = *context.state;
    const bool choose = context.sequencingMode == RhythmicStepGeneratorVoiceContext::chooseStepMode;
    // In choose-step mode the chosen index is clamped into the list. Example: with 4 steps, -1
    // becomes 0 and 7 becomes 3.
    const int32_t index = choose ? std::clamp(stepList.ChooseStep(context.voices, context.lane, state), 0,
                                              stepList.GetNumChildren() - 1)
                                 : GetVoiceStepIndex(context.voices, context.lane, state);
    WQ6Step* step = stepList.GetStep(index);
    if (step == nullptr)
        return false;

    FillSoundParams(*step, context.voices, context.lane, params);
    // Outside choose-step mode the sound is handed over with zero trim and no pitch-lane value,
    // before any rest check.
    if (!choose)
    {
        params.trimGain = 0.0f;
        return true;
    }
    // In choose-step mode a timing rest silences the trim.
    if (IsTimingRest(context.voices, context.lane, state))
        params.trimGain = 0.0f;
    if (usePitchLaneForSampleSelect.GetValue().GetInt() != 0)
        params.pitchLaneValue = GetPitchLaneValue(context.voices, context.lane, state);
    return true;
}

bool WQ6Lane::FillStartOverrides(const ModulationSourceData* voices, int32_t lane,
                                 RhythmicStepGeneratorSubRateParams& state, PcmOscInitOverrides& overrides)
{
    WQ6Step* step = stepList.GetStep(GetVoiceStepIndex(voices, lane, state));
    if (step == nullptr)
        return false;
    WQ6StepSoundParams params;
    FillSoundParams(*step, voices, lane, params);
    if (usePitchLaneForSampleSelect.GetValue().GetInt() != 0)
        params.pitchLaneValue = GetPitchLaneValue(voices, lane, state);

    // The multisample is the step's resolved one, not the UUID held in params. The trim here is
    // never zeroed for rests.
    overrides.multiSample = step->GetResolvedMultiSample();
    overrides.startOffset = params.startOffset;
    overrides.reverse = params.reverse;
    overrides.octave = params.octave;
    overrides.transpose = params.transpose;
    overrides.tune = static_cast<float>(params.tune);
    overrides.trim = params.trimGain;
    overrides.pitchLaneOffset = static_cast<float>(params.pitchLaneValue);
    // channelSelect and fixedPitch pass through as their integer values cast to the override
    // enums.
    overrides.channelSelect = static_cast<PcmOscInitOverrides::PcmOscChannelSelectType>(params.channelSelect);
    overrides.fixedPitchSelect = static_cast<PcmOscInitOverrides::FixedPitchSelect>(params.fixedPitch);
    return true;
}

bool WQ6Lane::FollowsPitchLane(const ModulationSourceData* voices, int32_t lane,
                               RhythmicStepGeneratorSubRateParams& state)
{
    WQ6Step* step = stepList.GetStep(GetVoiceStepIndex(voices, lane, state));
    // With no step the voice follows the pitch lane. Only fixedPitchOn (2) returns false; "On +
    // Pitch Lane" (3) still follows.
    return step == nullptr || step->GetFixedPitch().GetValue().GetInt() != fixedPitchOn;
}

void WQ6Lane::SilenceVoice(const ModulationSourceData* voices, int32_t lane)
{
    if (WQ6SoundSource* current = GetSource(voices, lane, true))
    {
        // The current source is released first and then silenced; the previous source only has its
        // level cut.
        current->Release();
        current->SetLevel(0.0f);
    }
    if (WQ6SoundSource* previous = GetSource(voices, lane, false))
        previous->SetLevel(0.0f);
}

//==============================================================================
bool WQ6Lane::IsTimingRest(const ModulationSourceData* voices, int32_t lane,
                           RhythmicStepGeneratorSubRateParams& state)
{
    // Without a lane list the lane never rests.
    return laneList != nullptr && laneList->IsTimingRest(voices, lane, state);
}

int32_t WQ6Lane::GetPitchLaneValue(const ModulationSourceData* voices, int32_t lane,
                                   RhythmicStepGeneratorSubRateParams& state)
{
    // Only the first lane of the pitch kind is used. If there is no lane list, or that lane is not
    // a PitchLane, the value is 0.
    auto* pitchLane =
        laneList != nullptr
            ? dynamic_cast<PitchLane*>(laneList->FindFirstLaneOfType(DynamicRhythmicStepGeneratorLane::pitch))
            : nullptr;
    return pitchLane != nullptr ? pitchLane->GetCurrentTranspose(voices, lane, state) : 0;
}

WQ6SoundSource* WQ6Lane::GetSource(const ModulationSourceData* voices, int32_t lane, bool current)
{
    // Returns null when there is no lane list or the list has no sources. Every caller then skips
    // that source.
    WQ6SoundSources* sources = laneList != nullptr ? laneList->GetSoundSources() : nullptr;
    return sources != nullptr ? sources->GetSoundSource(voices, lane, current) : nullptr;
}

//==============================================================================
void WQ6Lane::WriteToMessage(ZelmProtocolMessage::WQ6Lane& message)
{
    WriteSteps(*message.mutable_steps());
    usePitchLaneForSampleSelect.CopyToBoolParameterMessage(
        *message.mutable_use_pitch_lane_for_sample_select());
}

void WQ6Lane::ReadFromMessage(const ZelmProtocolMessage::WQ6Lane& message)
{
    // An absent switch reads as off.
    usePitchLaneForSampleSelect.CopyFromBoolParameterMessage(message.use_pitch_lane_for_sample_select());
    // Steps are read after the switch, in the reverse of the write order; the two are independent
    // of each other.
    ReadSteps(message.steps());
}

} // namespace Corvane
