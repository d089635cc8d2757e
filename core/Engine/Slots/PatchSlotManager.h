#pragma once

#include "Engine/Slots/SlotAllocator.h"
#include "Engine/Slots/SlotProcessor.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

namespace Corvane
{

class EngineContext;

/** What the engine keeps for a patch in one patch slot: where the patch sounds and the object its
    voice model builds in the slot's memory.
*/
struct PatchSlotRecord
{
    static constexpr uint8_t none = 255;

    /** The transition slot (0 or 1) of the performance whose patch holds the slot. */
    uint8_t transitionSlot = none;
    /** The mixer channel slot of the patch's track. */
    uint8_t trackByte = none;
    /** The two synthesis threads that run the patch's first and second stage. */
    std::array<uint8_t, 2> threadIndices{none, none};
    /** The engine block in which the patch last ran. */
    uint32_t blockStamp = 0;
    /** The index of the patch's voice model. */
    int32_t modelValue = 0;
    /** The voice model's object, built in slotMemory. */
    void* modelSlotData = nullptr;
    /** 64-byte aligned; null when no model needs any. */
    void* slotMemory = nullptr;
    uint64_t slotMemorySize = 0;
};

/** The voice model's processor bound to one patch slot, with the memory it is built in. */
struct PatchSlotProcessorRecord
{
    /** Whether the processor ran its start. */
    bool active = false;
    /** The index of the voice model whose processor it is; -1 for none. */
    int32_t index = -1;
    bool enabled = true;
    /** The engine block from which the processor counts the blocks it still has to run. */
    uint32_t blockStamp = 0;
    SlotProcessor* processor = nullptr;
    /** 64-byte aligned; null when no model needs any. */
    void* stateMemory = nullptr;
    uint64_t stateMemorySize = 0;
};

/** The engine's patch slots: the slot allocator and, per slot, the record a patch fills while it
    holds the slot and its processor record, with the voice models' memory made once at start, so
    that taking a slot allocates nothing.

    Every patch that sounds in one of the two transition performances holds one slot, so there are
    two records per patch a performance may have. Counts and bits change only under the fixed-cost
    mutex; a slot's records belong to the patch that holds it.
*/
class alignas(64) PatchSlotManager : public SlotAllocator<320, -1>
{
public:
    /** Sized from the process-wide patches per performance. */
    explicit PatchSlotManager(EngineContext* engineContext);

    /** Capacity twice the count when that lies in 1..320, else 320; twice the count of records. */
    PatchSlotManager(EngineContext* engineContext, int32_t maxNumPatchesPerPerformance);

    ~PatchSlotManager() override;

    /** Once, at the engine's start: every record gets a 64-byte aligned block of the size rounded
        up to a multiple of 64 (none for 0), the largest slot object and slot processor that the
        registered voice models ask for.
    */
    void AllocateAllSlotMemory(int32_t infoSize, int32_t stateSize);

    /** Called by the patch that takes the slot; a slot outside the records changes nothing. */
    void SetSlotInfo(int32_t slot, int32_t modelValue, void* modelSlotData, uint8_t transitionSlot,
                     uint8_t trackByte);

    /** Called by the patch that gives the slot back; a slot outside the records changes nothing. */
    void ClearSlotInfo(int32_t slot);

    int32_t GetNumRecords() const { return static_cast<int32_t>(slotInfo.size()); }

    /** The records of a slot below GetNumRecords. */
    PatchSlotRecord& GetRecord(int32_t slot) { return slotInfo[static_cast<size_t>(slot)]; }
    PatchSlotProcessorRecord& GetProcessorRecord(int32_t slot)
    {
        return slotState[static_cast<size_t>(slot)];
    }

    EngineContext* GetEngineContext() const { return engineContext; }

private:
    /** The record arrays start on a cache line of their own. */
    template <typename T> struct CacheLineAllocator
    {
        using value_type = T;
        static constexpr std::align_val_t alignment{64};

        CacheLineAllocator() = default;
        template <typename U> CacheLineAllocator(const CacheLineAllocator<U>&) {}

        T* allocate(size_t count) { return static_cast<T*>(::operator new(count * sizeof(T), alignment)); }
        void deallocate(T* block, size_t) { ::operator delete(block, alignment); }
        bool operator==(const CacheLineAllocator&) const { return true; }
    };

    void AllocateInfoMemory(PatchSlotRecord& record, int32_t size);
    void AllocateSlotMemory(PatchSlotProcessorRecord& record, int32_t size);
    void FreeSlotMemory();

    bool IsRecord(int32_t slot) const { return slot >= 0 && slot < GetNumRecords(); }

    EngineContext* engineContext;
    std::vector<PatchSlotRecord, CacheLineAllocator<PatchSlotRecord>> slotInfo;
    std::vector<PatchSlotProcessorRecord, CacheLineAllocator<PatchSlotProcessorRecord>> slotState;
};

} // namespace Corvane
