#pragma once

#include "MIDI/NoteAndVelocity.pb.h"
#include "Object/Storable/StorableServerObject.h"
#include "Parameter/Objects/IntParameter.h"

#include <cstdint>

namespace Corvane
{

/** One note of a chord: "Note" (a MIDI key, or -1 for none) and its "Velocity" (1 to 127). */
class NoteAndVelocity : public StorableServerObject<ZelmProtocolMessage::NoteAndVelocity, ServerObject, false>
{
public:
    explicit NoteAndVelocity(const char* name);

    void WriteToMessage(ZelmProtocolMessage::NoteAndVelocity& message) override;
    void ReadFromMessage(const ZelmProtocolMessage::NoteAndVelocity& message) override;

    /** The key, or noNote. */
    int32_t GetNote() { return note.GetValue().GetInt(); }
    int32_t GetVelocity() { return velocity.GetValue().GetInt(); }

    IntParameter& GetNoteParameter() { return note; }
    IntParameter& GetVelocityParameter() { return velocity; }

    static constexpr int32_t noNote = -1;

private:
    IntParameter note;
    IntParameter velocity;
};

} // namespace Corvane
