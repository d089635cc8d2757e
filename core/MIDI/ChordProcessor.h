#pragma once

#include "MIDI/ChordProcessor.pb.h"
#include "MIDI/ChordWithTrigger.h"
#include "MIDI/Message/MidiMessage.h"
#include "Object/DynamicSizeObjectGroup.h"
#include "Object/Storable/StorableServerObject.h"
#include "Parameter/Objects/IntParameter.h"

#include <array>
#include <cstdint>
#include <functional>

namespace Corvane
{

class ModulationSourceData;

/** The performance's chord processor: up to eight chords ("Chords"), each played in place of its
    trigger key. Striking a trigger again steps through the chords of its advance group; with "Chord
    Mode" on, every other key plays the chord played last, moved so that its lowest note lands on the
    key. Chord notes take their own velocities with "Fixed Velocity" on, else scaled by the key's.

    The notes sounded for a key are kept per key and released with that key's next message, on the
    global MIDI channel of the system preferences.

    ProcessNote runs on the engine thread; the chords are edited through the object tree and read
    there without locking.
*/
class ChordProcessor : public StorableServerObject<ZelmProtocolMessage::ChordProcessor, ServerObject, false>
{
public:
    static constexpr int32_t maxChords = 8;

    using ChordList = DynamicSizeObjectGroup<ChordWithTrigger, maxChords>;

    /** Receives the messages the chord processor plays, with the context of the key's message. */
    using NoteSink = std::function<void(const MidiMessageContext&, const MidiMessage&)>;

    explicit ChordProcessor(const char* name);

    void WriteToMessage(ZelmProtocolMessage::ChordProcessor& message) override;
    void ReadFromMessage(const ZelmProtocolMessage::ChordProcessor& message) override;

    //==============================================================================
    /** Offers an incoming message; true when the chord processor took it (the performance then
        routes it no further). It first releases what the key sounded before, then plays the chord
        the key triggers, or in chord mode the selected chord moved to the key.

        Only note-ons and note-offs with valid data bytes are looked at; anything else is left alone.
        voices is the performance's voice vector, which "Fixed Velocity" is modulated for. An empty
        sink throws std::bad_function_call.
    */
    bool ProcessNote(const ModulationSourceData* voices, const MidiMessageContext& context,
                     const MidiMessage& message, const NoteSink& sink);

    /** Plays the selected chord for the key of the message, moved onto the key when transpose is
        set; true when at least one note was sent. An empty sink throws std::bad_function_call.
    */
    bool PlayChord(const ModulationSourceData* voices, const MidiMessageContext& context,
                   const MidiMessage& message, const NoteSink& sink, bool transpose);

    //==============================================================================
    /** The chord at a position of the list, or null. */
    ChordWithTrigger* GetChord(int32_t index);

    ChordList& GetChords() { return chords; }
    BoolParameter& GetChordModeParameter() { return chordMode; }
    BoolParameter& GetFixedVelocityParameter() { return fixedVelocity; }

    /** The chord whose trigger was struck last (-1 before any), and the chord played last. */
    int32_t GetCurrentChord() const { return currentChord; }
    int32_t GetSelectedChord() const { return selectedChord; }

private:
    static constexpr int32_t numKeys = 128;

    /** The notes one key sounds, -1 in the unused places. */
    struct KeyChord
    {
        std::array<int32_t, ChordWithTrigger::maxNotes> notes;
        bool active = false;

        KeyChord() { notes.fill(NoteAndVelocity::noNote); }
    };

    void ReleaseKey(int32_t key, const MidiMessageContext& context, const NoteSink& sink);

    /** The next playable chord of the group after the selected one, wrapping; the selected one when
        the group has no other.
    */
    int32_t FindNextChordInGroup(int32_t group);

    int32_t GetGlobalChannel();

    ChordList chords;
    BoolParameter chordMode;
    BoolParameter fixedVelocity;

    int32_t currentChord = -1;
    int32_t selectedChord = 0;
    std::array<KeyChord, numKeys> keyChords;
};

} // namespace Corvane
