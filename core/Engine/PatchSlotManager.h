#pragma once

#include "Engine/SlotAllocator.h"

#include <array>
#include <cstdint>
#include <memory>

namespace Corvane
{

class PatchSlotProcessor;

/** What the engine keeps for a patch in one patch slot. */
struct PatchSlotRecord
{
    int32_t performanceSlot = -1;
    int32_t mixerChannelSlot = -1;
    int32_t modelIndex = 0;
    void* state = nullptr;
    std::array<uint8_t, 2> threadIndices{};
    uint32_t blockStamp = 0;
    /** The block the model builds its slot state in; null when no model needs one. */
    void* memory = nullptr;
};

/** The model's processor bound to one patch slot. */
struct PatchSlotProcessorRecord
{
    int32_t modelIndex = 0;
    PatchSlotProcessor* processor = nullptr;
    bool started = false;
    uint32_t blockStamp = 0;
    void* memory = nullptr;
};

/** The engine's patch slots: the slot allocator with, per slot, the record a patch fills while it
    holds the slot and its processor record. Counts and bits change only under the fixed-cost mutex;
    a slot's records belong to the patch that holds it.
*/
class PatchSlotManager : public SlotAllocator<320, -1>
{
public:
    explicit PatchSlotManager(int32_t capacity = numSlots);
    ~PatchSlotManager() override;

    /** Gives every record a 64-byte aligned block of the size rounded up to a multiple of 64 (none
        for 0): the largest slot state and slot processor that the registered models ask for.
    */
    void AllocateSlotMemory(int32_t stateSize, int32_t processorSize);

    void SetSlot(int32_t index, int32_t performanceSlot, int32_t mixerChannelSlot, int32_t modelIndex,
                 void* state);
    void ClearSlot(int32_t index);

    PatchSlotRecord& GetRecord(int32_t index) { return records[static_cast<size_t>(index)]; }
    PatchSlotProcessorRecord& GetProcessorRecord(int32_t index)
    {
        return processors[static_cast<size_t>(index)];
    }

private:
    struct AlignedFree
    {
        void operator()(void* block) const;
    };

    std::array<PatchSlotRecord, numSlots> records{};
    std::array<PatchSlotProcessorRecord, numSlots> processors{};
    std::unique_ptr<void, AlignedFree> stateMemory;
    std::unique_ptr<void, AlignedFree> processorMemory;
};

} // namespace Corvane
