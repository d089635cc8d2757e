/*
 * Registers the three MIDI Sync parameters under their display names, with defaults off, note
 * length 12 and multiplier 1. It hands their modulated per-lane values to the tempo-following
 * modulator and copies them to and from the stored message. The note length is read with a
 * fallback, so a message without one resets it rather than taking the field's empty value.
 */
#include "SubRate/Components/MidiSync/MidiSync.h"

#include "Parameter/Static/SharedDescriptors.h"
#include "Parameter/Static/TempoDescriptors.h"

namespace Corvane
{

namespace
{
constexpr ChangeMode direct = ServerObject::directChangeMode;
} // namespace

MidiSync::MidiSync(const char* name)
    : StorableServerObject(name)
{
    AddParameter(tempoSync, "Tempo Sync", &SharedDescriptors::Get().boolModulatable, Value(false));
    AddParameter(noteLength, "Note Length", &TempoDescriptors::Get().noteLength, Value(defaultNoteLength));
    AddParameter(multiplier, "Note Length Multiplier", &TempoDescriptors::Get().midiSyncNoteLengthMultiplier,
                 Value(1));
}

IntLanes MidiSync::GetTempoSync(const ModulationSourceData* data)
{
    const IntLanes values = tempoSync.GetModulatedValues(data);
    IntLanes lanes{};
    for (size_t lane = 0; lane < lanes.size(); ++lane)
        lanes[lane] = values[lane] != 0 ? 1 : 0;
    return lanes;
}

IntLanes MidiSync::GetNoteLength(const ModulationSourceData* data)
{
    return noteLength.GetModulatedValues(data);
}

IntLanes MidiSync::GetNoteLengthMultiplier(const ModulationSourceData* data)
{
    return multiplier.GetModulatedValues(data);
}

void MidiSync::WriteToMessage(ZelmProtocolMessage::MidiSync& message)
{
    tempoSync.CopyToBoolParameterMessage(*message.mutable_midi_sync_on());
    noteLength.CopyToIntParameterMessage(*message.mutable_duration());
    multiplier.CopyToIntParameterMessage(*message.mutable_times());
}

void MidiSync::ReadFromMessage(const ZelmProtocolMessage::MidiSync& message)
{
    tempoSync.CopyFromBoolParameterMessage(message.midi_sync_on());
    // Both the default instance and a real message without a duration take the reset branch.
    if (&message != &ZelmProtocolMessage::MidiSync::default_instance() && message.has_duration())
        noteLength.CopyFromIntParameterMessage(message.duration());
    else
    {
        noteLength.SetValue(Value(defaultNoteLength), direct);
        // Deleting every child removes the modulations, so the reset leaves a plain default with
        // nothing moving it.
        noteLength.DeleteChild(0, noteLength.GetNumChildren(), direct);
    }
    multiplier.CopyFromIntParameterMessage(message.times());
}

} // namespace Corvane
