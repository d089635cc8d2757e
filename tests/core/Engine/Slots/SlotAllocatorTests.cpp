/*
 * Checks the SlotAllocator template. Its first argument caps the capacity, and its second is what
 * Allocate returns when no slot is free. From the cases, it gives out the lowest free index, calls
 * the virtual SlotsChanged only on a successful allocate or release, and lowers the reservation
 * and pending-release counters without letting either go below zero.
 */
#include "Engine/Slots/SlotAllocator.h"

#include <gtest/gtest.h>

#include <vector>

using namespace Corvane;

namespace
{

using MixerChannelSlots = SlotAllocator<36, -1>;

/** Counts the change notifications. */
class CountingAllocator : public MixerChannelSlots
{
public:
    using SlotAllocator::SlotAllocator;
    // Counts the notifications, so the test can see that a refused allocation or a failed release
    // sends none.
    void SlotsChanged() override { ++changes; }
    int32_t changes = 0;
};

// Any request outside 1 to 36 falls back to 36.
TEST(SlotAllocatorTest, CapacityOutsideOneToNGivesN)
{
    const struct
    {
        int32_t requested;
        int32_t expected;
    } cases[] = {{10, 10}, {1, 1}, {36, 36}, {0, 36}, {-1, 36}, {37, 36}, {1000, 36}};
    for (const auto& row : cases)
    {
        SCOPED_TRACE(row.requested);
        EXPECT_EQ(MixerChannelSlots(row.requested).capacity, row.expected);
    }
}

// Slots 7 and 3 are released in that order, yet the next allocations return 3 and then 7: the
// lowest free slot comes first, not the most recently released one.
TEST(SlotAllocatorTest, FullPoolRefusesAndTheLowestFreeSlotIsReused)
{
    CountingAllocator slots(10);
    for (int32_t expected = 0; expected < 10; ++expected)
        EXPECT_EQ(slots.Allocate(), expected);
    EXPECT_EQ(slots.Allocate(), -1);
    EXPECT_EQ(slots.usedCount, 10);
    EXPECT_EQ(slots.changes, 10) << "a refused allocation changes nothing";

    EXPECT_TRUE(slots.Release(7));
    EXPECT_TRUE(slots.Release(3));
    EXPECT_EQ(slots.Allocate(), 3);
    EXPECT_EQ(slots.Allocate(), 7);
    EXPECT_EQ(slots.Allocate(), -1);
}

// Releasing an untaken slot (1, 3) or an out-of-range one (-1, 4, 35, 36) returns false, leaves
// usedCount and pendingReleaseCount unchanged, and sends no notification.
TEST(SlotAllocatorTest, ReleasingASlotThatIsNotTakenChangesNothing)
{
    CountingAllocator slots(4);
    slots.Allocate();
    slots.pendingReleaseCount = 2;
    const int32_t changes = slots.changes;
    for (const int32_t slot : {-1, 1, 3, 4, 35, 36})
    {
        SCOPED_TRACE(slot);
        EXPECT_FALSE(slots.Release(slot));
    }
    EXPECT_EQ(slots.usedCount, 1);
    EXPECT_EQ(slots.pendingReleaseCount, 2);
    EXPECT_EQ(slots.changes, changes);
    EXPECT_TRUE(slots.IsTaken(0));
}

// Each Allocate takes one off reservationCount and each Release takes one off pendingReleaseCount.
// The second call in each pair finds the counter already at 0 and leaves it there.
TEST(SlotAllocatorTest, TakingSettlesAReservationAndGivingBackAPendingRelease)
{
    MixerChannelSlots slots(2);
    slots.reservationCount = 1;
    slots.pendingReleaseCount = 1;

    const int32_t first = slots.Allocate();
    EXPECT_EQ(slots.reservationCount, 0);
    slots.Allocate();
    EXPECT_EQ(slots.reservationCount, 0) << "never below zero";

    slots.Release(first);
    EXPECT_EQ(slots.pendingReleaseCount, 0);
    slots.Release(1);
    EXPECT_EQ(slots.pendingReleaseCount, 0) << "never below zero";
    EXPECT_EQ(slots.usedCount, 0);
}

TEST(SlotAllocatorTest, NoSlotIsTheTemplatesValue)
{
    // With a capacity of 1, the second Allocate returns the template's no-slot value of -7.
    SlotAllocator<1, -7> single;
    EXPECT_EQ(single.Allocate(), 0);
    EXPECT_EQ(single.Allocate(), -7);
}

} // namespace
