/*
 * Tests the effect slot manager: how many slots it sizes for the performance effect count, the
 * 64-byte alignment and starting values of its control and DSP blocks, lowest-first allocation,
 * clearing of the used flags, and a control block's algorithm switch.
 */
#include "Bank/Effect/EffectSlotManager.h"

#include "EffectTesting.h"
#include "SubRate/Modulation/Costs/FixedCostAllocationTrackerBase.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <mutex>
#include <stdexcept>
#include <string>

using namespace Corvane;
using namespace EffectTesting;

namespace
{

// True when the address is a multiple of 64 bytes.
bool IsAligned(const void* pointer)
{
    return reinterpret_cast<uintptr_t>(pointer) % 64 == 0;
}

} // namespace

TEST(EffectSlotManagerTest, TwoSlotsPerPerformanceEffectUpToTheStaticBound)
{
    struct Case
    {
        int32_t effects;
        int32_t slots;
    };
    // Two slots per effect for counts from 1 to 68. A count of 0, a negative count, or a count
    // above 68 gives the bound of 136.
    const Case cases[] = {{14, 28}, {68, 136}, {1, 2}, {0, 136}, {69, 136}, {-3, 136}};
    for (const Case& row : cases)
    {
        SCOPED_TRACE(std::to_string(row.effects) + " effects");
        EXPECT_EQ(EffectSlotManager::GetSlotCountFor(row.effects), row.slots);
    }
}

TEST(EffectSlotManagerTest, TheSmallestAndLargestConfigurationsBuildTheirBlocks)
{
    for (const int32_t effects : {14, 68})
    {
        SCOPED_TRACE(std::to_string(effects) + " effects");
        // Sets the performance effect count that the new manager sizes its slots from.
        ScopedEffectLimits limits(3, effects);
        const auto manager = std::make_unique<EffectSlotManager>();
        EXPECT_TRUE(IsAligned(manager.get()));
        ASSERT_EQ(manager->GetNumSlots(), 2 * effects);
        // An index outside 0 to 2×effects−1 gives a null block.
        EXPECT_EQ(manager->GetControlBlock(2 * effects), nullptr);
        EXPECT_EQ(manager->GetDspBlock(-1), nullptr);
        for (const int32_t slot : {0, 2 * effects - 1})
        {
            const EffectSlotControlBlock& control = *manager->GetControlBlock(slot);
            EXPECT_TRUE(IsAligned(&control));
            EXPECT_EQ(control.rackId, EffectSlotControlBlock::noRack);
            EXPECT_EQ(control.running, 0);
            EXPECT_EQ(control.changeCount, 0u);
            EXPECT_EQ(control.algorithmIndex, 0);
            EXPECT_NE(control.params, nullptr);

            const EffectDspBlock& block = *manager->GetDspBlock(slot);
            EXPECT_TRUE(IsAligned(&block));
            EXPECT_TRUE(IsAligned(block.workArea));
            // Each DSP block has a work area of 278528 bytes. Every fresh block starts in hard
            // bypass, with no rack and not running.
            EXPECT_EQ(block.workAreaSize, 278528u);
            EXPECT_EQ(block.slotNumber, slot);
            EXPECT_NE(block.flags & EffectDspBlock::hardBypassFlag, 0u);
        }

        // Every slot can be taken once, and then none.
        std::lock_guard lock(FixedCostAllocationTrackerBase::GetGlobalCostMutex());
        // Allocate hands out slots lowest first, and returns -1 once all are taken.
        for (int32_t slot = 0; slot < 2 * effects; ++slot)
            EXPECT_EQ(manager->Allocate(), slot);
        EXPECT_EQ(manager->Allocate(), -1);
    }
}

TEST(EffectSlotManagerTest, ClearingTheUsedFlagsTouchesOnlySlotsInUse)
{
    EffectSlotManager manager;
    for (int32_t slot = 0; slot < 4; ++slot)
        manager.GetSlotMarker(slot) = 7;
    manager.Allocate();
    manager.Allocate();
    // After two allocations and the release of slot 0, only slot 1 is in use.
    manager.Release(0);
    EXPECT_TRUE(manager.changed.load());

    // Only the marker of slot 1, the one in use, is zeroed; free slots keep theirs.
    manager.ClearUsedFlags();
    EXPECT_EQ(manager.GetSlotMarker(0), 7);
    EXPECT_EQ(manager.GetSlotMarker(1), 0);
    EXPECT_EQ(manager.GetSlotMarker(2), 7);
}

TEST(EffectSlotManagerTest, AnAlgorithmOutsideTheListLeavesTheControlBlockAsItWas)
{
    ScopedTestAlgorithms algorithms;
    EffectSlotControlBlock control;
    control.SetAlgorithm(1);
    EffectBaseAudioRateParams* params = control.params;
    // With three algorithms registered, 3 and -1 are out of range. The throw leaves the index and
    // params pointer as they were.
    EXPECT_THROW(control.SetAlgorithm(3), std::out_of_range);
    EXPECT_THROW(control.SetAlgorithm(-1), std::out_of_range);
    EXPECT_EQ(control.algorithmIndex, 1);
    EXPECT_EQ(control.params, params);
}
