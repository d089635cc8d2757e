#pragma once

#include "MIDI/NoteAndVelocity.h"
#include "MIDI/ProgramChordProcessor.pb.h"
#include "Object/DynamicSizeObjectGroup.h"
#include "Object/Storable/StorableServerObject.h"
#include "Parameter/Objects/IntParameter.h"

#include <cstdint>

namespace Corvane
{

/** A program's chord shape: "Enable", "Fixed Velocity" and the list "Notes" of notes with their
    velocities (a "Note" of -1 is an unused entry). With "Enable" on and at least two active notes,
    the program's note-on sounds one voice group per active note, each moved by the note's distance
    from the lowest active note (GetChordNote) and played with its velocity (GetChordVelocity).

    Older data kept the chord as offsets from middle C with velocity scales; reading it converts
    them into notes, with middle C added as the root when no offset was 0.

    The note-on reads the chord on the engine thread; the notes are edited through the object tree.
*/
class ProgramChordProcessor
    : public StorableServerObject<ZelmProtocolMessage::ProgramChordProcessor, ServerObject, false>
{
public:
    /** One entry per key; a voice's chord index is a byte with 255 for none. */
    static constexpr int32_t maxNotes = 128;

    /** The note the offsets of older data count from. */
    static constexpr int32_t legacyRootNote = 60;

    /** GetLowestNote without active notes. */
    static constexpr int32_t noLowestNote = 128;

    using NoteList = DynamicSizeObjectGroup<NoteAndVelocity, maxNotes>;

    /** The owner names it: the voice assignment settings call it "Chord Processor". */
    explicit ProgramChordProcessor(const char* name);

    //==============================================================================
    /** The number of entries whose "Note" is not -1. */
    int32_t GetNumActiveNotes();

    /** The i-th entry among those whose "Note" is not -1; null when there is none. */
    NoteAndVelocity* GetActiveNote(int32_t index);

    /** The smallest active "Note"; 128 when no note is active. */
    int32_t GetLowestNote();

    /** The key a chord voice plays: the played key moved by the offset, a result below 0 folded into
        the lowest octave by its pitch class and one above 127 into 116 to 127.
    */
    static int32_t GetChordNote(int32_t playedNote, int32_t offset);

    /** The velocity a chord voice plays: the chord note's own with fixed velocity, else scaled by
        the played velocity (of 127); always 0 to 127.
    */
    static int32_t GetChordVelocity(int32_t chordVelocity, int32_t playedVelocity, bool fixedVelocity);

    //==============================================================================
    void WriteToMessage(ZelmProtocolMessage::ProgramChordProcessor& message) override;
    void ReadFromMessage(const ZelmProtocolMessage::ProgramChordProcessor& message) override;

    BoolParameter& GetEnableParameter() { return enable; }
    BoolParameter& GetFixedVelocityParameter() { return fixedVelocity; }
    NoteList& GetNotes() { return notes; }

    /** The entry at a position of "Notes", or null. */
    NoteAndVelocity* GetNote(int32_t index);

    /** Whether the message holds a chord in the older form, which a read converts. */
    static bool HasLegacyNotes(const ZelmProtocolMessage::ProgramChordProcessor& message);

private:
    void ReadLegacyNotes(const google::protobuf::RepeatedPtrField<ZelmProtocolMessage::RelativeNote>& legacy);

    BoolParameter enable;
    BoolParameter fixedVelocity;
    NoteList notes;
};

} // namespace Corvane
