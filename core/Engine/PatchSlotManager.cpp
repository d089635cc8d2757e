/*
 * Carves per-slot memory for patch slots out of two shared 64-byte aligned blocks, one for state
 * and one for processors. AllocateSlotMemory rounds both requested sizes up to the alignment,
 * allocates numSlots pieces of each in one go, and points every record and processor at its own
 * piece. Calling it again frees the earlier blocks, so the addresses it gave out before are no
 * longer valid. SetSlot and ClearSlot only rewrite a record's routing fields and leave its memory
 * pointer alone.
 */
#include "Engine/PatchSlotManager.h"

#include <cstdlib>
#include <new>

namespace Corvane
{

namespace
{

constexpr size_t slotMemoryAlignment = 64;

size_t RoundedUp(int32_t size)
{
    const size_t bytes = size > 0 ? static_cast<size_t>(size) : 0;
    // For example, 100 bytes become 128, 64 stays 64, and zero or negative sizes become 0.
    return (bytes + slotMemoryAlignment - 1) / slotMemoryAlignment * slotMemoryAlignment;
}

/** One block for all slots, cut into equal aligned pieces; null when the piece size is 0. */
void* AllocateBlocks(size_t pieceSize)
{
    if (pieceSize == 0)
        return nullptr;
    // aligned_alloc needs the size to be a multiple of the alignment; pieceSize already is one
    // after RoundedUp, so the product is too.
    void* block = std::aligned_alloc(slotMemoryAlignment, pieceSize * PatchSlotManager::numSlots);
    // Failure throws, so callers never see null for a nonzero size.
    if (block == nullptr)
        throw std::bad_alloc();
    return block;
}

} // namespace

PatchSlotManager::PatchSlotManager(int32_t slotCapacity)
    : SlotAllocator(slotCapacity)
{
}

PatchSlotManager::~PatchSlotManager() = default;

void PatchSlotManager::AlignedFree::operator()(void* block) const
{
    // Memory from aligned_alloc is released with std::free.
    std::free(block);
}

void PatchSlotManager::AllocateSlotMemory(int32_t stateSize, int32_t processorSize)
{
    const size_t statePiece = RoundedUp(stateSize);
    const size_t processorPiece = RoundedUp(processorSize);
    // A size of zero gets no block, and every slot then sees null memory for that kind.
    stateMemory.reset(AllocateBlocks(statePiece));
    processorMemory.reset(AllocateBlocks(processorPiece));
    for (size_t slot = 0; slot < numSlots; ++slot)
    {
        records[slot].memory =
            stateMemory != nullptr ? static_cast<char*>(stateMemory.get()) + slot * statePiece : nullptr;
        processors[slot].memory = processorMemory != nullptr
                                      ? static_cast<char*>(processorMemory.get()) + slot * processorPiece
                                      : nullptr;
    }
}

void PatchSlotManager::SetSlot(int32_t index, int32_t performanceSlot, int32_t mixerChannelSlot,
                               int32_t modelIndex, void* state)
{
    PatchSlotRecord& record = GetRecord(index);
    record.performanceSlot = performanceSlot;
    record.mixerChannelSlot = mixerChannelSlot;
    record.modelIndex = modelIndex;
    record.state = state;
}

void PatchSlotManager::ClearSlot(int32_t index)
{
    // Uses -1 for both slot numbers, model 0 and a null state.
    SetSlot(index, -1, -1, 0, nullptr);
}

} // namespace Corvane
