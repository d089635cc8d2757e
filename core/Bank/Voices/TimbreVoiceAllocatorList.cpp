/*
 * Keeps the engine root's vector of timbre voice allocators and a count of waiting note-ons that
 * never goes below zero. Add and Remove build a full new vector from the live one and pass it to
 * Replace. Replace swaps it in directly when there is no engine call queue, and otherwise hands
 * the swap to the engine thread. ProcessAllocator runs one allocator's deferred events before its
 * delayed starts.
 */
#include "Bank/Voices/TimbreVoiceAllocatorList.h"

#include "Bank/Voices/TimbreVoiceAllocator.h"
#include "Engine/EngineCallQueue.h"
#include "Engine/EngineContext.h"
#include "Parameter/Descriptors/Voice/SynthLimits.h"

#include <algorithm>

namespace Corvane
{

TimbreVoiceAllocatorList::TimbreVoiceAllocatorList(EngineContext* context)
    : engineContext(context)
{
    // Both transition slots may hold every instrument track.
    allocators.reserve(static_cast<size_t>(2 * SynthLimits::GetNominalMaxInstrumentTracks()));
}

void TimbreVoiceAllocatorList::Add(TimbreVoiceAllocator* allocator)
{
    std::vector<TimbreVoiceAllocator*> changed;
    // Reserving at least the live capacity keeps the swapped-in vector from dropping below the
    // reservation made in the constructor.
    changed.reserve(std::max(allocators.capacity(), allocators.size() + 1));
    changed = allocators;
    changed.push_back(allocator);
    Replace(std::move(changed));
}

void TimbreVoiceAllocatorList::Remove(TimbreVoiceAllocator* allocator)
{
    std::vector<TimbreVoiceAllocator*> changed;
    changed.reserve(allocators.capacity());
    for (TimbreVoiceAllocator* other : allocators)
        if (other != allocator)
            changed.push_back(other);
    Replace(std::move(changed));
}

void TimbreVoiceAllocatorList::Replace(std::vector<TimbreVoiceAllocator*> changed)
{
    EngineCallQueue* queue = engineContext != nullptr ? engineContext->GetEngineCallQueue() : nullptr;
    if (queue == nullptr)
    {
        allocators.swap(changed);
        return;
    }
    queue->CallOnEngineThread([this, &changed] { allocators.swap(changed); });
}

void TimbreVoiceAllocatorList::ProcessAllocator(int32_t index)
{
    if (index < 0 || static_cast<size_t>(index) >= allocators.size())
        return;
    TimbreVoiceAllocator& allocator = *allocators[static_cast<size_t>(index)];
    allocator.ProcessDeferredEvents();
    allocator.ProcessDelayedStarts();
}

void TimbreVoiceAllocatorList::AddPendingNoteOns(int32_t delta)
{
    // The count is clamped at zero, so a count of 1 given delta -3 becomes 0, not -2.
    pendingNoteOns = std::max(0, pendingNoteOns + delta);
}

} // namespace Corvane
