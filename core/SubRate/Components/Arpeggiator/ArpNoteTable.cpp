/*
 * Holds up to 20 sounding notes in fixed entries, each with the tick its gate ends, and turns
 * every start and end into note-on and note-off calls on the owner, doubled by the octave copy
 * when that stays within MIDI range. An entry whose note is 255 is free, and count tracks the
 * others. NextEventDelta both reports how long the caller may wait and has the owner's event pool
 * play delayed events that are due.
 */
#include "SubRate/Components/Arpeggiator/ArpNoteTable.h"

#include "MIDI/Message/MidiNumbers.h"
#include "SubRate/Components/Arpeggiator/ArpEventPool.h"
#include "SubRate/Components/Arpeggiator/ArpeggiatorOwner.h"

#include <algorithm>

namespace Corvane
{

void ArpNoteTable::Clear()
{
    count = 0;
    entries.fill(Entry{});
}

void ArpNoteTable::Play(const ArpNote& note, uint16_t legato, uint16_t slot, uint8_t enabled,
                        uint8_t velocity)
{
    if (enabled == 0)
        return;

    Entry* entry = nullptr;
    int32_t oldNote = -1;
    int32_t oldCopies = 0;
    if (legato != 0)
    {
        // A negative note never matches here, so a legato rest falls through to a free entry and
        // then writes nothing into it.
        for (Entry& candidate : entries)
            if (note.note >= 0 && candidate.note == static_cast<uint8_t>(note.note))
            {
                candidate.offTick = note.offTick; // it goes on sounding
                return;
            }
        const auto freeEntry =
            std::find_if(entries.begin(), entries.end(), [](const Entry& e) { return e.note == freeNote; });
        if (freeEntry == entries.end())
            return; // full: refuse the note rather than write past the table
        entry = &*freeEntry;
    }
    else
    {
        if (slot >= numEntries)
            return;
        entry = &entries[slot];
        if (entry->note != freeNote)
        {
            oldNote = entry->note;
            oldCopies = entry->octaveCopies;
            *entry = Entry{};
            --count;
        }
    }

    // The new note starts before the note it replaced in the slot ends.
    if (note.note >= 0)
    {
        ++count;
        entry->note = static_cast<uint8_t>(note.note);
        entry->offTick = note.offTick;
        entry->octaveCopies = note.octaveCopies;
        entry->extra = note.extra;
        entry->velocity = velocity;
        SendNoteOn(note.note, note.octaveCopies, velocity);
    }
    if (oldNote >= 0)
        SendNoteOff(oldNote, oldCopies);
}

void ArpNoteTable::ReleaseUntil(uint32_t tick, uint8_t enabled)
{
    if (enabled == 0)
        return;
    for (Entry& entry : entries)
        if (entry.note != freeNote && static_cast<uint32_t>(entry.offTick) <= tick)
        {
            const Entry released = entry;
            entry = Entry{};
            --count;
            SendNoteOff(released.note, released.octaveCopies);
        }
}

void ArpNoteTable::Rebase(int32_t amount)
{
    for (Entry& entry : entries)
        if (entry.note != freeNote)
            entry.offTick -= amount;
}

uint32_t ArpNoteTable::NextEventDelta(uint32_t base, uint32_t limit)
{
    uint32_t delta = limit;
    for (const Entry& entry : entries)
        if (entry.note != freeNote)
            delta = std::min(delta, static_cast<uint32_t>(entry.offTick) - base);
    if (owner != nullptr)
        delta = std::min(delta, owner->GetArpEventPool().PlayDueDelayed(base, *this));
    return delta;
}

void ArpNoteTable::SendNoteOn(int32_t note, int32_t copies, int32_t velocity)
{
    if (owner == nullptr)
        return;
    owner->SendNoteOn(note, velocity);
    // Example: note 60 with one copy also sounds 72; note 120 with one copy would need 132, above
    // 127, so only 120 sounds.
    if (copies > 0 && note + 12 * copies <= 127)
        owner->SendNoteOn(note + 12 * copies, velocity);
}

void ArpNoteTable::SendNoteOff(int32_t note, int32_t copies)
{
    if (owner == nullptr)
        return;
    owner->SendNoteOff(note, Midi::impliedReleaseVelocity);
    if (copies > 0 && note + 12 * copies <= 127)
        owner->SendNoteOff(note + 12 * copies, Midi::impliedReleaseVelocity);
}

} // namespace Corvane
