#pragma once

#include "Engine/Voices/VoiceAllocatorList.h"

#include <cstdint>
#include <vector>

namespace Corvane
{

class EngineContext;
class TimbreVoiceAllocator;

/** The timbre voice allocators of one engine root, which the engine's block walks, and the count of
    note-ons that wait in their deferred events.

    Allocators add and remove themselves as they are made and go; the list swaps in a new vector on the
    engine thread, so that the engine never walks a vector being changed.
*/
class TimbreVoiceAllocatorList : public VoiceAllocatorList
{
public:
    explicit TimbreVoiceAllocatorList(EngineContext* engineContext);

    void Add(TimbreVoiceAllocator* allocator);
    void Remove(TimbreVoiceAllocator* allocator);

    int32_t GetNumAllocators() override { return static_cast<int32_t>(allocators.size()); }
    void ProcessAllocator(int32_t index) override;

    const std::vector<TimbreVoiceAllocator*>& GetAllocators() const { return allocators; }

    /** Note-ons that wait in some allocator's deferred events; engine thread. */
    int32_t GetPendingNoteOns() const { return pendingNoteOns; }
    void AddPendingNoteOns(int32_t delta);

private:
    void Replace(std::vector<TimbreVoiceAllocator*> changed);

    EngineContext* engineContext;
    std::vector<TimbreVoiceAllocator*> allocators;
    int32_t pendingNoteOns = 0;
};

} // namespace Corvane
