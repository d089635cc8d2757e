#pragma once

#include <cstddef>
#include <cstdint>
#include <map>

namespace Corvane
{

class MidiDeviceGroup;

/** The notes echoed to the outputs, by the key that played them, so that the key's release ends
    each of them: one key may have echoed several notes, on several channels.

    Not locked: its one user, the engine's echo, runs on the audio thread.
*/
class MidiNoteTracker
{
public:
    /** Remembers that the key echoed the note on the channel. */
    void AddNote(uint8_t key, uint8_t note, int32_t channel);

    /** Sends a note-off for every note the key echoed, in the order they were echoed (the channel
        clamped to 0..15, the note and velocity to 0..127), and forgets them.
    */
    void SendNoteOffs(MidiDeviceGroup& group, uint8_t key, int32_t velocity);

    /** The number of notes remembered for the key. */
    size_t GetNumNotes(uint8_t key) const { return notes.count(key); }

private:
    struct EchoedNote
    {
        uint8_t note;
        int32_t channel;
    };

    std::multimap<uint8_t, EchoedNote> notes;
};

} // namespace Corvane
