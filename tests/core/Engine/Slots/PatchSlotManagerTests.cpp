/*
 * Checks how PatchSlotManager sizes itself from a patches-per-performance count, the defaults of
 * its two record arrays, the info setters, and the per-record memory blocks. One test also checks
 * the instance owned by TestEngine. In the cases, capacity is twice the count, capped at 320 and
 * also 320 for counts of zero or below. The record count is twice the count with no cap, or zero
 * for counts of zero or below. Slot arguments outside the record range are ignored by both
 * SetSlotInfo and ClearSlotInfo.
 */
#include "Engine/Slots/PatchSlotManager.h"

#include "Engine/EngineContext.h"
#include "Parameter/Descriptors/Voice/SynthLimits.h"
#include "TestEngine.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

using namespace Corvane;

namespace
{

/** A record with every field set away from its default. */
PatchSlotRecord FilledRecord()
{
    // Every field is moved off its default. modelSlotData only needs to be a non-null address to
    // compare; it is never read through.
    PatchSlotRecord record;
    record.transitionSlot = 1;
    record.trackByte = 7;
    record.threadIndices = {2, 0};
    record.blockStamp = 99;
    record.modelValue = 3;
    record.modelSlotData = &record;
    return record;
}

// Compares the info fields together with the memory pointer and size, so one check covers a whole
// record.
bool SameInfo(const PatchSlotRecord& a, const PatchSlotRecord& b)
{
    return a.transitionSlot == b.transitionSlot && a.trackByte == b.trackByte &&
           a.threadIndices == b.threadIndices && a.blockStamp == b.blockStamp &&
           a.modelValue == b.modelValue && a.modelSlotData == b.modelSlotData &&
           a.slotMemory == b.slotMemory && a.slotMemorySize == b.slotMemorySize;
}

// Cases: 161 gives capacity 320 but 322 records, and 200 gives 320 and 400. Zero or a negative
// count gives capacity 320 and no records. All three counters start at zero.
TEST(PatchSlotManagerTest, CapacityIsTwiceThePatchesPerPerformanceWithinTheSlotsAndRecordsAlwaysTwice)
{
    const struct
    {
        int32_t patchesPerPerformance;
        int32_t capacity;
        int32_t records;
    } cases[] = {{4, 8, 8},       {1, 2, 2},   {160, 320, 320}, {161, 320, 322},
                 {200, 320, 400}, {0, 320, 0}, {-3, 320, 0}};
    for (const auto& row : cases)
    {
        SCOPED_TRACE(row.patchesPerPerformance);
        // These checks read only sizes and records, so no engine context is given.
        PatchSlotManager slots(nullptr, row.patchesPerPerformance);
        EXPECT_EQ(slots.capacity, row.capacity);
        EXPECT_EQ(slots.GetNumRecords(), row.records);
        EXPECT_EQ(slots.usedCount, 0);
        EXPECT_EQ(slots.pendingReleaseCount, 0);
        EXPECT_EQ(slots.reservationCount, 0);
    }
}

TEST(PatchSlotManagerTest, RecordsStartEmptyAndTheManagerIsCacheLineAligned)
{
    PatchSlotManager slots(nullptr, 4);
    for (int32_t slot = 0; slot < slots.GetNumRecords(); ++slot)
    {
        SCOPED_TRACE(slot);
        EXPECT_TRUE(SameInfo(slots.GetRecord(slot), PatchSlotRecord()));
        const PatchSlotRecord& info = slots.GetRecord(slot);
        EXPECT_EQ(info.transitionSlot, 255);
        EXPECT_EQ(info.trackByte, 255);
        EXPECT_EQ(info.threadIndices[0], 255);
        EXPECT_EQ(info.threadIndices[1], 255);
        const PatchSlotProcessorRecord& state = slots.GetProcessorRecord(slot);
        EXPECT_FALSE(state.active);
        EXPECT_EQ(state.index, -1);
        EXPECT_TRUE(state.enabled);
        EXPECT_EQ(state.processor, nullptr);
        EXPECT_EQ(state.stateMemory, nullptr);
    }
    // Both record arrays and the manager start on a 64-byte boundary. This holds even when the
    // manager comes from make_unique, which goes through aligned operator new.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(&slots.GetRecord(0)) % 64, 0u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(&slots.GetProcessorRecord(0)) % 64, 0u);
    auto heapSlots = std::make_unique<PatchSlotManager>(nullptr, 4);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(heapSlots.get()) % 64, 0u);
}

TEST(PatchSlotManagerTest, SetSlotInfoFillsARecordAndIgnoresSlotsOutsideTheRecords)
{
    PatchSlotManager slots(nullptr, 4);
    int32_t modelData = 0;
    // The argument order is slot, model value, model data, transition slot, track byte, as the
    // checks below show.
    slots.SetSlotInfo(5, 2, &modelData, 1, 9);
    const PatchSlotRecord& record = slots.GetRecord(5);
    EXPECT_EQ(record.modelValue, 2);
    EXPECT_EQ(record.modelSlotData, &modelData);
    EXPECT_EQ(record.transitionSlot, 1);
    EXPECT_EQ(record.trackByte, 9);

    // With 4 patches there are 8 records (0 to 7). Slots 8, 9, 319 and 320, and negative ones,
    // change nothing, even though 319 is below the capacity.
    for (const int32_t outside : {-1, -2, 8, 9, 319, 320})
    {
        SCOPED_TRACE(outside);
        slots.SetSlotInfo(outside, 7, &modelData, 0, 0);
        for (int32_t slot = 0; slot < slots.GetNumRecords(); ++slot)
            EXPECT_EQ(slots.GetRecord(slot).modelValue, slot == 5 ? 2 : 0) << slot;
    }
}

// AllocateAllSlotMemory(64, 0) gives record 3 a 64-byte block, so the test can check that clearing
// leaves it in place.
TEST(PatchSlotManagerTest, ClearSlotInfoEmptiesTheBytesAndTheModelsDataButKeepsTheMemory)
{
    PatchSlotManager slots(nullptr, 4);
    slots.AllocateAllSlotMemory(64, 0);
    PatchSlotRecord& record = slots.GetRecord(3);
    void* memory = record.slotMemory;
    const PatchSlotRecord filled = FilledRecord();
    record.transitionSlot = filled.transitionSlot;
    record.trackByte = filled.trackByte;
    record.threadIndices = filled.threadIndices;
    record.blockStamp = filled.blockStamp;
    record.modelValue = filled.modelValue;
    record.modelSlotData = filled.modelSlotData;

    // A slot of -1 means no slot and leaves the record untouched.
    slots.ClearSlotInfo(-1);
    EXPECT_EQ(record.modelValue, 3) << "slot -1 is none";

    // Clearing sets the three byte fields back to 255 and drops the model value and data.
    // blockStamp and the memory block stay as they were.
    slots.ClearSlotInfo(3);
    EXPECT_EQ(record.transitionSlot, 255);
    EXPECT_EQ(record.trackByte, 255);
    EXPECT_EQ(record.threadIndices[0], 255);
    EXPECT_EQ(record.threadIndices[1], 255);
    EXPECT_EQ(record.modelValue, 0);
    EXPECT_EQ(record.modelSlotData, nullptr);
    EXPECT_EQ(record.blockStamp, 99u);
    EXPECT_EQ(record.slotMemory, memory);
    EXPECT_EQ(record.slotMemorySize, 64u);
}

// Cases with a count of 0 have no records to clear, so the loops check nothing and the clear call
// must simply be harmless.
TEST(PatchSlotManagerTest, ClearSlotInfoIgnoresSlotsOutsideTheRecords)
{
    // Without patches per performance there are no records, yet the capacity is the full 320.
    const struct
    {
        int32_t patchesPerPerformance;
        int32_t slot;
    } cases[] = {{4, -2}, {4, 8}, {4, 9}, {4, 319}, {0, 0}, {0, 5}};
    for (const auto& row : cases)
    {
        SCOPED_TRACE(::testing::Message() << row.patchesPerPerformance << " " << row.slot);
        PatchSlotManager slots(nullptr, row.patchesPerPerformance);
        for (int32_t slot = 0; slot < slots.GetNumRecords(); ++slot)
            slots.SetSlotInfo(slot, 5, nullptr, 1, 1);
        slots.ClearSlotInfo(row.slot);
        for (int32_t slot = 0; slot < slots.GetNumRecords(); ++slot)
            EXPECT_EQ(slots.GetRecord(slot).modelValue, 5) << slot;
    }
}

// Sizes are rounded up to whole 64-byte lines: 100 becomes 128, 1 becomes 64, 65 becomes 128, and
// 640 stays 640. Zero or a negative size gives no block and a size of 0.
TEST(PatchSlotManagerTest, SlotMemoryIsRoundedUpToCacheLinesPerRecordAndNoneForZero)
{
    const struct
    {
        int32_t infoSize;
        int32_t stateSize;
        uint64_t infoBytes;
        uint64_t stateBytes;
    } cases[] = {{100, 0, 128, 0}, {0, 1, 0, 64}, {64, 65, 64, 128}, {-5, 640, 0, 640}};
    for (const auto& row : cases)
    {
        SCOPED_TRACE(row.infoSize);
        PatchSlotManager slots(nullptr, 2);
        slots.AllocateAllSlotMemory(row.infoSize, row.stateSize);
        for (int32_t slot = 0; slot < slots.GetNumRecords(); ++slot)
        {
            const PatchSlotRecord& info = slots.GetRecord(slot);
            const PatchSlotProcessorRecord& state = slots.GetProcessorRecord(slot);
            EXPECT_EQ(info.slotMemorySize, row.infoBytes);
            EXPECT_EQ(state.stateMemorySize, row.stateBytes);
            EXPECT_EQ(info.slotMemory == nullptr, row.infoBytes == 0);
            EXPECT_EQ(state.stateMemory == nullptr, row.stateBytes == 0);
            EXPECT_EQ(reinterpret_cast<uintptr_t>(info.slotMemory) % 64, 0u);
            EXPECT_EQ(reinterpret_cast<uintptr_t>(state.stateMemory) % 64, 0u);
            // Every byte belongs to the record; the sanitizer sees a write beyond it.
            if (info.slotMemory != nullptr)
                std::memset(info.slotMemory, slot, info.slotMemorySize);
            if (state.stateMemory != nullptr)
                std::memset(state.stateMemory, slot, state.stateMemorySize);
        }
        // Each record gets its own block rather than a shared one.
        if (row.infoBytes != 0)
        {
            EXPECT_NE(slots.GetRecord(0).slotMemory, slots.GetRecord(1).slotMemory);
        }
        // A second start replaces the blocks.
        slots.AllocateAllSlotMemory(row.infoSize, row.stateSize);
    }
}

// TestEngine owns the manager, and it is reached through the context. Capacity equals twice the
// synth limit, and given the cap of 320 this requires the limit to be at most 160.
TEST(PatchSlotManagerTest, TheEngineRootOwnsOneSizedFromTheLimits)
{
    EngineTesting::TestEngine engine;
    PatchSlotManager* slots = engine.GetContext().GetPatchSlotManager();
    ASSERT_NE(slots, nullptr);
    EXPECT_EQ(slots, &engine.patchSlots);
    EXPECT_EQ(slots->GetEngineContext(), engine.GetContextPointer());
    EXPECT_EQ(slots->capacity, 2 * SynthLimits::GetMaxNumPatchesPerPerformance());
    EXPECT_EQ(slots->GetNumRecords(), 2 * SynthLimits::GetMaxNumPatchesPerPerformance());
}

} // namespace
