/*
 * Remembers, per pressed key, the notes the echo sent to the outputs, and on the key's release
 * sends a note-off for each of them to the group and forgets them.
 */
#include "MIDI/Devices/MidiNoteTracker.h"

#include "MIDI/Devices/MidiDeviceGroup.h"
#include "MIDI/Message/MidiNumbers.h"

#include <algorithm>

namespace Corvane
{

void MidiNoteTracker::AddNote(uint8_t key, uint8_t note, int32_t channel)
{
    notes.emplace(key, EchoedNote{note, channel});
}

void MidiNoteTracker::SendNoteOffs(MidiDeviceGroup& group, uint8_t key, int32_t velocity)
{
    // In a multimap, equal keys keep insertion order, so the note-offs follow the echo order; a
    // key with no entries sends nothing.
    const auto [first, last] = notes.equal_range(key);
    for (auto entry = first; entry != last; ++entry)
    {
        // Out-of-range values are forced into range: channel 20 becomes 15 by the clamp, while
        // note 130 is masked to 2 rather than clamped.
        const uint8_t bytes[3] = {
            static_cast<uint8_t>(Midi::noteOff | std::clamp(entry->second.channel, 0, Midi::lastChannel)),
            static_cast<uint8_t>(entry->second.note & Midi::maxDataValue),
            static_cast<uint8_t>(std::clamp<int32_t>(velocity, 0, Midi::maxDataValue))};
        group.SendMessage(MidiMessage(bytes, 3));
    }
    notes.erase(first, last);
}

} // namespace Corvane
