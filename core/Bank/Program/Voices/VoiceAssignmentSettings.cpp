/*
 * Builds a program's "Voice Assign" parameters and copies them to and from the stored message. It
 * also keeps their enablement in step with the assign mode and the performance's chord mode. The
 * constructor registers the parameters and children, then computes enablement once.
 * ChildValueChanged recomputes it whenever the assign mode changes. ReadFromMessage treats the
 * shared default instance as "nothing stored": a missing priority falls back to Last, and the
 * older chord switch applies only to a stored message whose chord processor holds older notes.
 */
#include "Bank/Program/Voices/VoiceAssignmentSettings.h"

#include "Bank/Program/ChordModeSource.h"
#include "Parameter/Static/ProgramDescriptors.h"
#include "Parameter/Static/SharedDescriptors.h"

namespace Corvane
{

namespace
{

using AssignmentMessage = ZelmProtocolMessage::VoiceAssignmentSettings;

// The older chord switch is kept in the message only to read older data.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
const ZelmProtocolMessage::BoolParameter* LegacyChordSwitchOf(const AssignmentMessage& message)
{
    // Null when the field is absent, so an absent switch is told apart from one stored as false.
    return message.has_chord_mode_on() ? &message.chord_mode_on() : nullptr;
}
#pragma GCC diagnostic pop

} // namespace

VoiceAssignmentSettings::VoiceAssignmentSettings()
    : ServerObject("Voice Assign")
{
    SharedDescriptors& shared = SharedDescriptors::Get();
    ProgramDescriptors& program = ProgramDescriptors::Get();

    // New programs start poly, with no note limit (0), priority Last, one unison voice and every
    // switch off.
    AddParameter(stealingPriority, "Stealing Priority", &shared.boolFixed, Value(0));
    AddParameter(voiceAssignMode, "Voice Assign Mode", &program.voiceAssignMode, Value(poly));
    AddParameter(singleTrigger, "Single Trigger", &shared.boolFixed, Value(0));
    AddParameter(maxNumNotes, "Max # of Notes", &program.maxNumNotes, Value(0));
    AddParameter(monoLegato, "Mono Legato", &shared.boolFixed, Value(0));
    AddParameter(monoPriority, "Mono Priority", &program.monoPriority, Value(monoPriorityLast));
    AddParameter(numUnisonVoices, "# of Unison Voices", &program.numUnisonVoices, Value(1));
    AddParameter(unisonDetune, "Unison Detune", &program.unisonDetune, Value(0));
    AddParameter(unisonThickness, "Unison Thickness", &shared.percentUnsigned, Value(0));
    AddParameter(unisonStereoSpread, "Unison Stereo Spread", &shared.percentUnsigned, Value(0));
    AddChild(&chordProcessor);
    AddParameter(hold, "Hold", &shared.boolFixed, Value(0));
    holdRange.Initialize("Bottom Key", "Top Key", &shared.standardMidiKeyFixed);
    AddChild(&holdRange);

    // Without a reachable performance, chord mode counts as off here.
    UpdateEnablement();
}

//==============================================================================
bool VoiceAssignmentSettings::IsChordModeOn()
{
    // The cast gives null when there is no enclosing performance or it is no ChordModeSource, and
    // chord mode then reads as off.
    auto* chordMode = dynamic_cast<ChordModeSource*>(GetEnclosingPerformance());
    return chordMode != nullptr && chordMode->IsChordModeOn();
}

bool VoiceAssignmentSettings::IsMono()
{
    // For example, mode mono with the performance's chord mode on returns false, so the program
    // plays as poly.
    return voiceAssignMode.GetValue().GetInt() == mono && !IsChordModeOn();
}

void VoiceAssignmentSettings::UpdateEnablement()
{
    const bool monoMode = voiceAssignMode.GetValue().GetInt() == mono;
    const bool chordMode = IsChordModeOn();
    // Poly enables the note limit only; mono enables legato and priority only; mono under chord
    // mode enables the note limit as poly does.
    maxNumNotes.SetEnabled(!monoMode || chordMode);
    monoLegato.SetEnabled(monoMode && !chordMode);
    monoPriority.SetEnabled(monoMode && !chordMode);
}

void VoiceAssignmentSettings::ChildValueChanged(Object* child, ChangeMode changeMode)
{
    ServerObject::ChildValueChanged(child, changeMode);
    // Only a change of the assign mode reruns the enablement from here.
    if (child == &voiceAssignMode)
        UpdateEnablement();
}

void VoiceAssignmentSettings::SetMonoPriorityChoices(bool withDuo)
{
    ProgramDescriptors& program = ProgramDescriptors::Get();
    ParameterDescriptor* choices = withDuo ? &program.monoPriorityWithDuo : &program.monoPriority;
    // Comparing first leaves the parameter untouched when the wanted choices are already set, as
    // on repeated calls with the same flag.
    if (monoPriority.GetParameterDescriptor() != choices)
        monoPriority.SetParameterDescriptor(choices);
}

//==============================================================================
void VoiceAssignmentSettings::WriteToMessage(AssignmentMessage& message)
{
    stealingPriority.CopyToBoolParameterMessage(*message.mutable_stealing_priority());
    voiceAssignMode.CopyToIntParameterMessage(*message.mutable_mode());
    singleTrigger.CopyToBoolParameterMessage(*message.mutable_single_trigger());
    maxNumNotes.CopyToIntParameterMessage(*message.mutable_max_num_notes());
    monoLegato.CopyToBoolParameterMessage(*message.mutable_mono_legato());
    monoPriority.CopyToIntParameterMessage(*message.mutable_mono_priority());
    numUnisonVoices.CopyToIntParameterMessage(*message.mutable_num_unison_voices());
    unisonDetune.CopyToFloatParameterMessage(*message.mutable_unison_detune_cents());
    unisonThickness.CopyToFloatParameterMessage(*message.mutable_unison_thickness_percent());
    unisonStereoSpread.CopyToFloatParameterMessage(*message.mutable_unison_stereo_spread_unsigned_percent());
    chordProcessor.WriteToMessage(*message.mutable_chord_processor());
    hold.CopyToBoolParameterMessage(*message.mutable_hold());
    holdRange.WriteToMessage(*message.mutable_hold_range());
}

void VoiceAssignmentSettings::ReadFromMessage(const AssignmentMessage& message)
{
    // False only when the caller passes the shared default instance, as an absent submessage
    // reads.
    const bool stored = &message != &AssignmentMessage::default_instance();

    stealingPriority.CopyFromBoolParameterMessage(message.stealing_priority());
    voiceAssignMode.CopyFromIntParameterMessage(message.mode());
    singleTrigger.CopyFromBoolParameterMessage(message.single_trigger());
    maxNumNotes.CopyFromIntParameterMessage(message.max_num_notes());
    monoLegato.CopyFromBoolParameterMessage(message.mono_legato());

    // Files from before the priority was stored played the last note.
    if (stored && message.has_mono_priority())
    {
        monoPriority.CopyFromIntParameterMessage(message.mono_priority());
    }
    else
    {
        // Dropping the children first means no modulation from before the read stays on the
        // fallback Last.
        monoPriority.SetNumChildren(0);
        monoPriority.SetValue(Value(monoPriorityLast), directChangeMode);
    }

    numUnisonVoices.CopyFromIntParameterMessage(message.num_unison_voices());
    unisonDetune.CopyFromFloatParameterMessage(message.unison_detune_cents());
    unisonThickness.CopyFromFloatParameterMessage(message.unison_thickness_percent());
    unisonStereoSpread.CopyFromFloatParameterMessage(message.unison_stereo_spread_unsigned_percent());

    chordProcessor.ReadFromMessage(message.chord_processor());
    // Older files switched the chord here; the switch belongs to the older chord only.
    const ZelmProtocolMessage::BoolParameter* chordSwitch = LegacyChordSwitchOf(message);
    // The chord processor is read first, so a stored legacy switch then overrides its enable;
    // without one, or without older notes, the enable stays as the chord processor read it.
    if (stored && chordSwitch != nullptr && ProgramChordProcessor::HasLegacyNotes(message.chord_processor()))
        chordProcessor.GetEnableParameter().CopyFromBoolParameterMessage(*chordSwitch);

    hold.CopyFromBoolParameterMessage(message.hold());
    holdRange.ReadFromMessage(message.hold_range());
}

} // namespace Corvane
