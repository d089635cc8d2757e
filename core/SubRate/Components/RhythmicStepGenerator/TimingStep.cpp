/*
 * Holds one timing step's parameters (its type, its length as a note value times a multiplier or
 * as a time in blocks, its crossfade lengths in the same two forms, and its fade shapes) and reads
 * them per voice lane with modulations applied. The owning lane calls the enablement methods, so
 * only the durations of its current Mode and XFade Type are enabled. Storage writes every field to
 * the step message. Reading prefers the legacy millisecond fields when present and converts them
 * to blocks. RecallDefaultSettings restores either a defaults file or the built-in values.
 */
#include "SubRate/Components/RhythmicStepGenerator/TimingStep.h"

#include "Parameter/Static/StaticParameterDescriptors.h"
#include "Parameter/Static/StepGeneratorDescriptors.h"
#include "SubRate/Components/RhythmicStepGenerator/VoiceValue.h"

#include <cmath>

namespace Corvane
{

namespace
{

constexpr int32_t defaultDurationNote = 9;   // 1/8
constexpr int32_t defaultDurationTime = 250; // blocks: 1/3 s
constexpr int32_t defaultXFadeNote = 6;      // 1/16
constexpr int32_t defaultXFadeTime = 50;     // blocks: 1/15 s
constexpr int32_t xfadeTypeTime = 1;
constexpr int32_t xfadeTypeTempo = 2;

/** Older steps stored their times in whole milliseconds. */
int32_t BlocksFromLegacyMilliseconds(int32_t milliseconds)
{
    // Converts at 0.75 blocks per millisecond and truncates the result. For example, 100 ms
    // becomes 75000 after rounding, then 75 blocks, while 1 ms gives 0.75, which truncates to 0.
    return static_cast<int32_t>(
        std::trunc(static_cast<double>(std::lroundf(static_cast<float>(milliseconds) * 750.0f)) * 0.001));
}

void DeleteModulations(ServerObject& parameter)
{
    // Removes every child of the parameter starting at index 0; RecallDefaultSettings uses this to
    // clear a parameter's modulations.
    parameter.DeleteChild(0, parameter.GetNumChildren(), ServerObject::directChangeMode);
}

} // namespace

TimingStep::TimingStep(RhythmicStepGeneratorLaneBase* owningLane, const char* name,
                       MultiplicativelyModulatedTimeParameterDescriptor* stepTime)
    : StorableServerObject(name)
    , lane(owningLane)
    , stepTimeDescriptor(stepTime != nullptr ? stepTime : &StepGeneratorDescriptors::Get().stepTime)
{
    StepGeneratorDescriptors& descriptors = StepGeneratorDescriptors::Get();
    TempoDescriptors& tempo = StaticParameterDescriptors::Get().GetTempo();
    AddParameter(stepType, "Step Type", &descriptors.stepType, Value(note));
    AddParameter(durationNote, "Duration Note", &tempo.noteLength, Value(defaultDurationNote));
    AddParameter(durationNoteMultiplier, "Duration Note Multiplier", &descriptors.stepBaseNoteMultiplier,
                 Value(1));
    // Duration Time uses the same descriptor that later applies its multiplicative modulation,
    // keeping its range and its modulation consistent.
    AddParameter(durationTime, "Duration Time", stepTimeDescriptor, Value(defaultDurationTime));
    AddParameter(xfadeDurationNote, "XFade Duration Note", &descriptors.stepNoteLength,
                 Value(defaultXFadeNote));
    AddParameter(xfadeDurationNoteMultiplier, "XFade Duration Note Multiplier",
                 &descriptors.stepBaseNoteMultiplier, Value(1));
    AddParameter(xfadeDurationTime, "XFade Duration Time", &descriptors.durationSeconds,
                 Value(defaultXFadeTime));
    AddParameter(fadeInShape, "Fade-in Shape", &descriptors.crossfadeShape, Value(0));
    AddParameter(fadeOutShape, "Fade-out Shape", &descriptors.crossfadeShape, Value(0));
    // The step starts with Tempo durations and a Time crossfade enabled until the owning lane
    // applies its own Mode and XFade Type.
    UpdateEnablement(tempoMode, xfadeTypeTime);
}

TimingStep::~TimingStep() = default;

const char* TimingStep::GetTimingStepTypeName()
{
    return ZelmProtocolMessage::TimingStep::descriptor()->name().c_str();
}

//==============================================================================
int32_t TimingStep::GetDurationNote(const ModulationSourceData* voices, int32_t voiceLane)
{
    return GetVoiceValue(durationNote, voices, voiceLane);
}

int32_t TimingStep::GetDurationMultiplier(const ModulationSourceData* voices, int32_t voiceLane)
{
    return GetVoiceValue(durationNoteMultiplier, voices, voiceLane);
}

int32_t TimingStep::GetDurationTime(const ModulationSourceData* voices, int32_t voiceLane)
{
    // Unlike the other getters, this goes through the step-time descriptor, so the lane's
    // modulations multiply the stored block count instead of adding to it.
    return stepTimeDescriptor->GetModulatedValueForLane(&durationTime, voices, voiceLane);
}

int32_t TimingStep::GetXFadeDurationNote(const ModulationSourceData* voices, int32_t voiceLane)
{
    return GetVoiceValue(xfadeDurationNote, voices, voiceLane);
}

int32_t TimingStep::GetXFadeDurationMultiplier(const ModulationSourceData* voices, int32_t voiceLane)
{
    return GetVoiceValue(xfadeDurationNoteMultiplier, voices, voiceLane);
}

int32_t TimingStep::GetXFadeDurationTime(const ModulationSourceData* voices, int32_t voiceLane)
{
    return GetVoiceValue(xfadeDurationTime, voices, voiceLane);
}

//==============================================================================
void TimingStep::UpdateEnablement(int32_t mode, int32_t xfadeType)
{
    SetTimingMode(mode);
    // Any crossfade type other than Time, Off included, enables the note-length fields. The fade
    // shapes are left as they are here.
    const bool timed = xfadeType == xfadeTypeTime;
    xfadeDurationTime.SetEnabled(timed);
    xfadeDurationNote.SetEnabled(!timed);
    xfadeDurationNoteMultiplier.SetEnabled(!timed);
}

void TimingStep::SetTimingMode(int32_t mode)
{
    const bool tempo = mode == tempoMode;
    durationNote.SetEnabled(tempo);
    durationNoteMultiplier.SetEnabled(tempo);
    durationTime.SetEnabled(!tempo);
}

void TimingStep::SetXFadeType(int32_t xfadeType)
{
    xfadeDurationNote.SetEnabled(xfadeType == xfadeTypeTempo);
    xfadeDurationNoteMultiplier.SetEnabled(xfadeType == xfadeTypeTempo);
    xfadeDurationTime.SetEnabled(xfadeType == xfadeTypeTime);
    // Only a Time or Tempo crossfade enables the shapes, so type 0 disables both durations and
    // both shapes.
    const bool fading = xfadeType == xfadeTypeTime || xfadeType == xfadeTypeTempo;
    fadeInShape.SetEnabled(fading);
    fadeOutShape.SetEnabled(fading);
}

//==============================================================================
void TimingStep::WriteToMessage(ZelmProtocolMessage::TimingStep& message)
{
    // The step type is stored as its list position, so Gate stays 2 as stored lanes keep it.
    message.set_step_type(static_cast<ZelmProtocolMessage::StepType>(stepType.GetIntValue()));
    durationNote.CopyToIntParameterMessage(*message.mutable_step_tempo_duration());
    durationNoteMultiplier.CopyToIntParameterMessage(*message.mutable_step_duration_multiplier());
    // Duration Time is kept in blocks but written to the seconds field; no millisecond field is
    // written.
    durationTime.CopyToFloatParameterMessage(*message.mutable_step_time_duration_seconds());
    xfadeDurationNote.CopyToIntParameterMessage(*message.mutable_crossfade_tempo_duration());
    xfadeDurationNoteMultiplier.CopyToIntParameterMessage(*message.mutable_crossfade_duration_multiplier());
    xfadeDurationTime.CopyToFloatParameterMessage(*message.mutable_crossfade_time_duration_seconds());
    fadeInShape.CopyToIntParameterMessage(*message.mutable_fade_in_shape());
    fadeOutShape.CopyToIntParameterMessage(*message.mutable_fade_out_shape());
    probability.CopyToFloatParameterMessage(*message.mutable_probability_unsigned_percent());
}

void TimingStep::ReadFromMessage(const ZelmProtocolMessage::TimingStep& message)
{
    // When the message is the default instance, the legacy presence checks are skipped and every
    // field is read from the current fields.
    const bool isDefault = &message == &ZelmProtocolMessage::TimingStep::default_instance();
    stepType.SetValue(Value(static_cast<int32_t>(message.step_type())), directChangeMode);
    durationNote.CopyFromIntParameterMessage(message.step_tempo_duration());
    // A stored legacy millisecond duration takes precedence over the seconds field, converted to
    // blocks as above.
    if (!isDefault && message.has_step_time_duration())
        durationTime.SetValue(Value(BlocksFromLegacyMilliseconds(message.step_time_duration().value())),
                              directChangeMode);
    else
        durationTime.CopyFromFloatParameterMessage(message.step_time_duration_seconds());
    // The crossfade time follows the same rule: a legacy millisecond field, when present,
    // overrides the seconds field.
    if (!isDefault && message.has_crossfade_time_duration())
        xfadeDurationTime.SetValue(
            Value(BlocksFromLegacyMilliseconds(message.crossfade_time_duration().value())), directChangeMode);
    else
        xfadeDurationTime.CopyFromFloatParameterMessage(message.crossfade_time_duration_seconds());
    durationNoteMultiplier.CopyFromIntParameterMessage(message.step_duration_multiplier());
    xfadeDurationNote.CopyFromIntParameterMessage(message.crossfade_tempo_duration());
    fadeInShape.CopyFromIntParameterMessage(message.fade_in_shape());
    fadeOutShape.CopyFromIntParameterMessage(message.fade_out_shape());
    // The presence flag lets ReadProbability tell an absent probability from a stored value.
    ReadProbability(!isDefault && message.has_probability_unsigned_percent(),
                    message.probability_unsigned_percent());
    xfadeDurationNoteMultiplier.CopyFromIntParameterMessage(message.crossfade_duration_multiplier());
}

bool TimingStep::RecallDefaultSettings()
{
    // A defaults file for timing steps takes precedence; the built-in values below apply only when
    // none can be read.
    if (ReadDefaultSettings())
        return true;
    const std::pair<IntParameter*, int32_t> defaults[] = {
        {&stepType, note},
        {&durationNote, defaultDurationNote},
        {&durationNoteMultiplier, 1},
        {&durationTime, defaultDurationTime},
        {&xfadeDurationNote, defaultXFadeNote},
        {&xfadeDurationNoteMultiplier, 1},
        {&xfadeDurationTime, defaultXFadeTime},
        {&fadeInShape, 0},
        {&fadeOutShape, 0},
        {&probability, initialProbability},
    };
    // Each value is set directly, so the step holds the same values as a freshly constructed one.
    for (const auto& [parameter, value] : defaults)
        parameter->SetValue(Value(value), directChangeMode);
    // Modulations are removed from the duration, crossfade duration and probability parameters
    // only; the step type and fade shapes keep theirs.
    for (IntParameter* parameter : {&durationNote, &durationNoteMultiplier, &durationTime, &xfadeDurationNote,
                                    &xfadeDurationNoteMultiplier, &xfadeDurationTime, &probability})
        DeleteModulations(*parameter);
    // The built-in path cannot fail, so recall always reports success.
    return true;
}

} // namespace Corvane
