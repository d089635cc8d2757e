/*
 * Lends out arpeggiator events and plays them into a note table. Each event lives in a heap record
 * owned by a list that only grows, so its address stays fixed while a free list lends it out;
 * Allocate resets one and queues it as pending. Flush handles the pending events in queue order
 * and returns each handled one to the free list. Notes that start after their tick are the
 * exception: they wait in the delayed list until PlayDueDelayed plays them, and rewinds move the
 * note table and those waiting notes back.
 */
#include "SubRate/Components/Arpeggiator/ArpEventPool.h"

#include "SubRate/Components/Arpeggiator/ArpEngine.h"
#include "SubRate/Components/Arpeggiator/ArpNoteTable.h"

#include <algorithm>
#include <limits>

namespace Corvane
{

ArpEventPool::ArpEventPool()
{
    all.reserve(initialEvents);
    freeEvents.reserve(initialEvents);
    pending.reserve(initialEvents);
    delayed.reserve(initialEvents);
    Grow(initialEvents);
}

ArpEventPool::~ArpEventPool() = default;

void ArpEventPool::Grow(int32_t count)
{
    for (int32_t i = 0; i < count; ++i)
    {
        all.push_back(std::make_unique<ArpEvent>());
        freeEvents.push_back(all.back().get());
    }
}

ArpEvent& ArpEventPool::Allocate()
{
    // An empty free list grows the pool rather than returning nothing.
    if (freeEvents.empty())
        Grow(growth);
    ArpEvent* event = freeEvents.back();
    freeEvents.pop_back();
    event->Reset();
    pending.push_back(event);
    return *event;
}

uint32_t ArpEventPool::Flush(ArpNoteTable& noteTable, ArpEngine& core)
{
    const ArpStep& step = core.GetStep();
    const int32_t next = step.nextStepTick;
    // untilNext runs from the tick of the last note or release marker handled to the next step: a
    // next step at 48 and a marker at 40 leave 8. A value of 0 or less goes to the note table as
    // 1.
    int32_t untilNext = next - step.currentTick;
    int32_t base = 0;

    for (ArpEvent* event : pending)
    {
        switch (event->type)
        {
        case ArpEvent::noteEvent:
            if (static_cast<uint32_t>(event->startTick) > static_cast<uint32_t>(event->tick))
            {
                delayed.push_back(event);
                continue;
            }
            noteTable.Play(event->note, event->legato, event->slot, event->flag, event->velocity);
            base = event->tick;
            untilNext = next - base;
            break;
        case ArpEvent::releaseMarker:
            noteTable.ReleaseUntil(static_cast<uint32_t>(event->tick), event->flag);
            base = event->tick;
            untilNext = next - base;
            break;
        case ArpEvent::releaseAll:
            noteTable.ReleaseUntil(std::numeric_limits<uint32_t>::max(), event->flag);
            break;
        case ArpEvent::rewind:
            RebaseDelayed(event->tick, noteTable);
            // After a rewind, the delta is measured from the clock's current tick.
            base = step.currentTick;
            break;
        default:
            continue; // not a queued kind: it stays out of the free list
        }
        freeEvents.push_back(event);
    }
    pending.clear();
    return noteTable.NextEventDelta(static_cast<uint32_t>(base),
                                    static_cast<uint32_t>(std::max(untilNext, 1)));
}

uint32_t ArpEventPool::PlayDueDelayed(uint32_t tick, ArpNoteTable& noteTable)
{
    uint32_t untilNext = std::numeric_limits<uint32_t>::max();
    for (auto it = delayed.begin(); it != delayed.end();)
    {
        ArpEvent* event = *it;
        if (static_cast<uint32_t>(event->startTick) <= tick)
        {
            it = delayed.erase(it);
            noteTable.Play(event->note, event->legato, event->slot, event->flag, event->velocity);
            freeEvents.push_back(event);
        }
        else
        {
            // Returns the ticks to the nearest waiting start: at tick 10 with starts at 12 and 15
            // it returns 2. With none waiting it returns the uint32 maximum.
            untilNext = std::min(untilNext, static_cast<uint32_t>(event->startTick) - tick);
            ++it;
        }
    }
    return untilNext;
}

void ArpEventPool::RebaseDelayed(int32_t amount)
{
    for (ArpEvent* event : delayed)
    {
        // Example with amount 96: start 100 and off 120 become 4 and 24, while start 90 and off
        // 110 become 0 and 14.
        if (event->startTick > amount)
        {
            event->startTick -= amount;
            event->note.offTick -= amount;
        }
        else
        {
            event->startTick = 0;
            event->note.offTick = std::max(event->note.offTick - amount, 0);
        }
    }
}

void ArpEventPool::RebaseDelayed(int32_t amount, ArpNoteTable& noteTable)
{
    // The note table's notes move first, then the waiting ones.
    noteTable.Rebase(amount);
    RebaseDelayed(amount);
}

} // namespace Corvane
