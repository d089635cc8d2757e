#pragma once

#include "MIDI/Message/MidiMessage.h"

#include <cstdint>
#include <vector>

namespace Corvane
{

/** The note-offs that a performance holds back while it holds its notes, and a held-back release of
    the damper: what the performance still owes its tracks. Until they are handed on or cleared, their
    notes count as sounding.
*/
class SuppressedMidiEventList
{
public:
    /** One held-back note-off: the note and the context it arrived with. */
    struct Event
    {
        uint8_t note = 0;
        MidiMessageContext context;
    };

    SuppressedMidiEventList();
    virtual ~SuppressedMidiEventList();

    void Add(uint8_t note, const MidiMessageContext& context);

    /** Forgets the held-back note-offs; the damper release stays as it is. */
    void Clear();

    /** A damper release held back with its context, or (pending false) one no longer owed. */
    void SetDamperReleasePending(bool pending, const MidiMessageContext& context);

    /** Held-back note-offs or a damper release still owed. */
    bool HasPendingEvents() const { return !events.empty() || damperReleasePending != 0; }

    std::vector<Event> events;
    MidiMessageContext pendingDamperContext;
    uint8_t damperReleasePending = 0;
};

} // namespace Corvane
