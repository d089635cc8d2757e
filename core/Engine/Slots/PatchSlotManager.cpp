#include "Engine/Slots/PatchSlotManager.h"

#include "Parameter/Descriptors/Voice/SynthLimits.h"

#include <algorithm>
#include <cstdlib>

namespace Corvane
{

namespace
{

constexpr size_t slotMemoryAlignment = 64;

/** The size raised to the next multiple of 64; 0 for none. */
size_t RoundedUp(int32_t size)
{
    const size_t bytes = size > 0 ? static_cast<size_t>(size) : 0;
    return (bytes + slotMemoryAlignment - 1) / slotMemoryAlignment * slotMemoryAlignment;
}

/** A 64-byte aligned block of a size that is a multiple of 64; null for 0. */
void* AllocateAligned(size_t size)
{
    if (size == 0)
        return nullptr;
    void* block = std::aligned_alloc(slotMemoryAlignment, size);
    if (block == nullptr)
        throw std::bad_alloc();
    return block;
}

/** Two records per patch: one for each transition performance. */
int64_t RecordCount(int32_t maxNumPatchesPerPerformance)
{
    return std::max<int64_t>(0, int64_t{SynthLimits::NumZqjPerformances} * maxNumPatchesPerPerformance);
}

/** As many slots as records, when that lies in 1..320; else 320. */
int32_t Capacity(int32_t maxNumPatchesPerPerformance)
{
    const int64_t records = RecordCount(maxNumPatchesPerPerformance);
    return records <= PatchSlotManager::numSlots ? static_cast<int32_t>(records) : PatchSlotManager::numSlots;
}

} // namespace

PatchSlotManager::PatchSlotManager(EngineContext* context)
    : PatchSlotManager(context, SynthLimits::GetMaxNumPatchesPerPerformance())
{
}

PatchSlotManager::PatchSlotManager(EngineContext* context, int32_t maxNumPatchesPerPerformance)
    : SlotAllocator(Capacity(maxNumPatchesPerPerformance))
    , engineContext(context)
    , slotInfo(static_cast<size_t>(RecordCount(maxNumPatchesPerPerformance)))
    , slotState(static_cast<size_t>(RecordCount(maxNumPatchesPerPerformance)))
{
}

PatchSlotManager::~PatchSlotManager()
{
    FreeSlotMemory();
}

void PatchSlotManager::AllocateAllSlotMemory(int32_t infoSize, int32_t stateSize)
{
    // A second call replaces the blocks rather than leaking them.
    FreeSlotMemory();
    for (PatchSlotRecord& record : slotInfo)
        AllocateInfoMemory(record, infoSize);
    for (PatchSlotProcessorRecord& record : slotState)
        AllocateSlotMemory(record, stateSize);
}

void PatchSlotManager::AllocateInfoMemory(PatchSlotRecord& record, int32_t size)
{
    record.slotMemorySize = RoundedUp(size);
    record.slotMemory = AllocateAligned(record.slotMemorySize);
}

void PatchSlotManager::AllocateSlotMemory(PatchSlotProcessorRecord& record, int32_t size)
{
    record.stateMemorySize = RoundedUp(size);
    record.stateMemory = AllocateAligned(record.stateMemorySize);
}

void PatchSlotManager::FreeSlotMemory()
{
    for (PatchSlotRecord& record : slotInfo)
    {
        std::free(record.slotMemory);
        record.slotMemory = nullptr;
        record.slotMemorySize = 0;
    }
    for (PatchSlotProcessorRecord& record : slotState)
    {
        std::free(record.stateMemory);
        record.stateMemory = nullptr;
        record.stateMemorySize = 0;
    }
}

void PatchSlotManager::SetSlotInfo(int32_t slot, int32_t modelValue, void* modelSlotData,
                                   uint8_t transitionSlot, uint8_t trackByte)
{
    if (!IsRecord(slot))
        return;
    PatchSlotRecord& record = GetRecord(slot);
    record.modelValue = modelValue;
    record.modelSlotData = modelSlotData;
    record.transitionSlot = transitionSlot;
    record.trackByte = trackByte;
}

void PatchSlotManager::ClearSlotInfo(int32_t slot)
{
    // As SetSlotInfo: with no patches per performance there are no records at all, and a slot of the
    // full capacity would lie beyond them.
    if (!IsRecord(slot))
        return;
    PatchSlotRecord& record = GetRecord(slot);
    record.transitionSlot = PatchSlotRecord::none;
    record.trackByte = PatchSlotRecord::none;
    record.threadIndices = {PatchSlotRecord::none, PatchSlotRecord::none};
    record.modelValue = 0;
    record.modelSlotData = nullptr;
}

} // namespace Corvane
