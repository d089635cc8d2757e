/*
 * Registers the note and velocity parameters with their descriptors and defaults, and copies both
 * to and from the protocol message, one field each, in the same order.
 */
#include "MIDI/NoteAndVelocity.h"

#include "Parameter/Static/ProgramDescriptors.h"
#include "Parameter/Static/SharedDescriptors.h"

namespace Corvane
{

NoteAndVelocity::NoteAndVelocity(const char* name)
    : StorableServerObject(name)
{
    // A new object starts with no note (noNote, -1) and full velocity 127.
    AddParameter(note, "Note", &ProgramDescriptors::Get().noteWithOff, Value(noNote));
    AddParameter(velocity, "Velocity", &SharedDescriptors::Get().velocityFixed, Value(127));
}

void NoteAndVelocity::WriteToMessage(ZelmProtocolMessage::NoteAndVelocity& message)
{
    note.CopyToIntParameterMessage(*message.mutable_note());
    velocity.CopyToIntParameterMessage(*message.mutable_velocity());
}

void NoteAndVelocity::ReadFromMessage(const ZelmProtocolMessage::NoteAndVelocity& message)
{
    note.CopyFromIntParameterMessage(message.note());
    velocity.CopyFromIntParameterMessage(message.velocity());
}

} // namespace Corvane
