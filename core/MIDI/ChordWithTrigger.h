#pragma once

#include "MIDI/ChordWithTrigger.pb.h"
#include "MIDI/NoteAndVelocity.h"
#include "Object/DynamicSizeObjectGroup.h"
#include "Object/Storable/StorableServerObject.h"
#include "Parameter/Objects/IntParameter.h"

#include <cstdint>

namespace Corvane
{

/** A chord of the chord processor: up to eight notes ("Notes"), the key that plays it ("Trigger
    Note", -1 for none) and the group whose chords a repeated strike of the trigger steps through
    ("Trigger Advance Group", 0 for none).
*/
class ChordWithTrigger
    : public StorableServerObject<ZelmProtocolMessage::ChordWithTrigger, ServerObject, false>
{
public:
    static constexpr int32_t maxNotes = 8;

    using NoteList = DynamicSizeObjectGroup<NoteAndVelocity, maxNotes>;

    explicit ChordWithTrigger(const char* name);

    void WriteToMessage(ZelmProtocolMessage::ChordWithTrigger& message) override;
    void ReadFromMessage(const ZelmProtocolMessage::ChordWithTrigger& message) override;

    /** Whether at least one note is set: only such a chord plays. */
    bool HasNotes();

    /** The note at a position of the list, or null. */
    NoteAndVelocity* GetNote(int32_t index);

    int32_t GetTriggerNote() { return triggerNote.GetValue().GetInt(); }
    int32_t GetTriggerAdvanceGroup() { return triggerAdvanceGroup.GetValue().GetInt(); }

    NoteList& GetNotes() { return notes; }
    IntParameter& GetTriggerNoteParameter() { return triggerNote; }
    IntParameter& GetTriggerAdvanceGroupParameter() { return triggerAdvanceGroup; }

private:
    NoteList notes;
    IntParameter triggerNote;
    IntParameter triggerAdvanceGroup;
};

} // namespace Corvane
