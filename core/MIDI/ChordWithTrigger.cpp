/*
 * Holds one chord's notes and trigger settings as object-tree children and parameters, and carries
 * them to and from the protocol message. In the trigger note, NoteAndVelocity::noNote means no
 * trigger, and the message expresses that as trigger type off with no value. The chord processor
 * reads HasNotes, GetNote and the trigger getters while playing.
 */
#include "MIDI/ChordWithTrigger.h"

#include "Parameter/Static/ProgramDescriptors.h"

#include <algorithm>

namespace Corvane
{

ChordWithTrigger::ChordWithTrigger(const char* name)
    : StorableServerObject(name)
    , notes("Notes")
{
    AddChild(&notes);
    // The trigger starts unset, so a new chord plays on no key until one is chosen.
    AddParameter(triggerNote, "Trigger Note", &ProgramDescriptors::Get().noteWithOff,
                 Value(NoteAndVelocity::noNote));
    AddParameter(triggerAdvanceGroup, "Trigger Advance Group", &ProgramDescriptors::Get().triggerAdvanceGroup,
                 Value(0));
}

// A chord whose notes are all unset counts as empty, even when its list has children.
bool ChordWithTrigger::HasNotes()
{
    const int32_t count = notes.GetNumChildren();
    for (int32_t i = 0; i < count; ++i)
        if (NoteAndVelocity* note = GetNote(i); note != nullptr && note->GetNote() != NoteAndVelocity::noNote)
            return true;
    return false;
}

NoteAndVelocity* ChordWithTrigger::GetNote(int32_t index)
{
    if (index < 0 || index >= notes.GetNumChildren())
        return nullptr;
    return dynamic_cast<NoteAndVelocity*>(notes.GetChild(index));
}

void ChordWithTrigger::WriteToMessage(ZelmProtocolMessage::ChordWithTrigger& message)
{
    const int32_t count = notes.GetNumChildren();
    for (int32_t i = 0; i < count; ++i)
        if (NoteAndVelocity* note = GetNote(i))
            note->WriteToMessage(*message.add_notes());

    // An unset trigger is written as type off, and no trigger value is sent for it.
    if (GetTriggerNote() == NoteAndVelocity::noNote)
    {
        message.set_trigger_type(ZelmProtocolMessage::ChordWithTrigger::TRIGGER_TYPE_OFF);
    }
    else
    {
        message.set_trigger_type(ZelmProtocolMessage::ChordWithTrigger::TRIGGER_TYPE_NOTE);
        triggerNote.CopyToIntParameterMessage(*message.mutable_trigger_value());
    }
    triggerAdvanceGroup.CopyToIntParameterMessage(*message.mutable_trigger_advance_group());
}

void ChordWithTrigger::ReadFromMessage(const ZelmProtocolMessage::ChordWithTrigger& message)
{
    // At most maxNotes notes are kept; any further notes in the message are dropped.
    notes.SetNumChildren(std::min(message.notes_size(), maxNotes));
    const int32_t count = std::min(notes.GetNumChildren(), message.notes_size());
    for (int32_t i = 0; i < count; ++i)
        if (NoteAndVelocity* note = GetNote(i))
            note->ReadFromMessage(message.notes(i));

    // Controller triggers are not played here: such a chord has no trigger.
    if (message.trigger_type() == ZelmProtocolMessage::ChordWithTrigger::TRIGGER_TYPE_NOTE)
        triggerNote.CopyFromIntParameterMessage(message.trigger_value());
    else
        triggerNote.SetValue(Value(NoteAndVelocity::noNote), directChangeMode);
    // The advance group is read whatever the trigger type, so a chord without a trigger keeps its
    // group.
    triggerAdvanceGroup.CopyFromIntParameterMessage(message.trigger_advance_group());
}

} // namespace Corvane
