#pragma once

#include "SubRate/Components/Arpeggiator/ArpEvent.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace Corvane
{

class ArpEngine;
class ArpNoteTable;

/** The events of every arpeggiator of an engine, recycled so that playing allocates nothing.

    An arpeggiator engine allocates the events of one call (they queue in the order they were
    made), and its arpeggiator flushes them into its note table before the call returns; so one
    pool serves all arpeggiators of the engine thread. A note that starts after its tick waits
    among the delayed events until it is due.
*/
class ArpEventPool
{
public:
    /** 64 idle events, all free. */
    ArpEventPool();
    virtual ~ArpEventPool();

    /** A reset event, queued; the pool grows by 8 events whenever it has none free. */
    ArpEvent& Allocate();

    /** Plays the queued events in their order into the note table and frees them; returns the
        ticks until the table or the engine's clock next needs the arpeggiator (at least 1).
    */
    uint32_t Flush(ArpNoteTable& noteTable, ArpEngine& core);

    /** Plays and frees every delayed event whose start has come by the tick; returns the ticks until
        the next one starts (0xFFFFFFFF when none waits).
    */
    uint32_t PlayDueDelayed(uint32_t tick, ArpNoteTable& noteTable);

    /** Moves every delayed event earlier by the amount, as the clock was rewound: none starts
        before 0, and a gate never ends before 0.
    */
    void RebaseDelayed(int32_t amount);

    /** Rebases the table's gate ends, then the delayed events. */
    void RebaseDelayed(int32_t amount, ArpNoteTable& noteTable);

    int32_t GetNumEvents() const { return static_cast<int32_t>(all.size()); }
    int32_t GetNumFree() const { return static_cast<int32_t>(freeEvents.size()); }
    int32_t GetNumPending() const { return static_cast<int32_t>(pending.size()); }
    int32_t GetNumDelayed() const { return static_cast<int32_t>(delayed.size()); }

    static constexpr int32_t initialEvents = 64;
    static constexpr int32_t growth = 8;

private:
    void Grow(int32_t count);

    std::vector<std::unique_ptr<ArpEvent>> all;
    std::vector<ArpEvent*> freeEvents;
    std::vector<ArpEvent*> pending;
    std::vector<ArpEvent*> delayed;
};

} // namespace Corvane
