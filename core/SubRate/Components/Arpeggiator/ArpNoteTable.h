#pragma once

#include "SubRate/Components/Arpeggiator/ArpEvent.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace Corvane
{

class ArpeggiatorOwner;

/** The notes an arpeggiator is sounding, each with the tick its gate ends. It sends the note-ons
    and note-offs through the owner, and answers how long until its next gate end.
*/
class ArpNoteTable
{
public:
    static constexpr int32_t numEntries = 20;
    static constexpr uint8_t freeNote = 255;

    struct Entry
    {
        int32_t offTick = 0;
        uint8_t note = freeNote;
        uint8_t velocity = 0;
        uint8_t octaveCopies = 0;
        uint8_t extra = 0;
    };

    void SetOwner(ArpeggiatorOwner* newOwner) { owner = newOwner; }

    /** Forgets every note without sending anything. */
    void Clear();

    /** Starts the note (with its octave copy). A legato note that sounds already only takes the new
        gate end; a note without legato takes the entry at slot, ending the note that held it. A
        full table, or a slot outside the table, refuses the note: nothing is sent. Nothing happens
        unless enabled.
    */
    void Play(const ArpNote& note, uint16_t legato, uint16_t slot, uint8_t enabled, uint8_t velocity);

    /** Ends every note whose gate ends at or before the tick (0xFFFFFFFF: every note), with
        velocity 64. Nothing happens unless enabled.
    */
    void ReleaseUntil(uint32_t tick, uint8_t enabled);

    /** Moves every gate end earlier by the amount, as the clock was rewound. */
    void Rebase(int32_t amount);

    /** The ticks from base until the next gate end or delayed event, at most limit; a gate end
        already behind base does not count.
    */
    uint32_t NextEventDelta(uint32_t base, uint32_t limit);

    int32_t GetCount() const { return count; }
    const Entry& GetEntry(int32_t index) const { return entries[static_cast<std::size_t>(index)]; }

private:
    void SendNoteOn(int32_t note, int32_t copies, int32_t velocity);
    void SendNoteOff(int32_t note, int32_t copies);

    int16_t count = 0;
    std::array<Entry, numEntries> entries{};
    ArpeggiatorOwner* owner = nullptr;
};

} // namespace Corvane
