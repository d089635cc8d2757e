#pragma once

#include <atomic>
#include <bitset>
#include <cstddef>
#include <cstdint>

namespace Corvane
{

/** A pool of N numbered slots from which the engine hands out mixer channels, effect DSP slots and
    patch slots: the lowest free slot below the capacity is taken, and NoSlot stands for none.

    Beside the bits it keeps two counts that its users raise and Allocate and Release lower: slots
    that retiring sounds will give back soon, and sounds that reserved a slot without taking one
    yet. Together they tell a waiting sound whether a slot is on its way.

    It takes no lock: every use runs under the engine's fixed-cost mutex.
*/
template <int32_t N, int32_t NoSlot> class SlotAllocator
{
public:
    static_assert(N > 0, "an allocator needs at least one slot");

    static constexpr int32_t numSlots = N;
    static constexpr int32_t noSlot = NoSlot;

    /** A capacity outside 1..N gives N. */
    explicit SlotAllocator(int32_t slotCapacity = N)
        : capacity(slotCapacity >= 1 && slotCapacity <= N ? slotCapacity : N)
    {
    }

    virtual ~SlotAllocator() = default;

    /** Called after each slot change; nothing here. */
    virtual void SlotsChanged() {}

    /** Takes the lowest free slot below the capacity and returns it; NoSlot, changing nothing, when
        all are taken. A taken slot settles one reservation.
    */
    int32_t Allocate()
    {
        for (int32_t slot = 0; slot < capacity; ++slot)
            if (!used.test(static_cast<size_t>(slot)))
            {
                used.set(static_cast<size_t>(slot));
                ++usedCount;
                if (reservationCount > 0)
                    --reservationCount;
                SlotsChanged();
                return slot;
            }
        return NoSlot;
    }

    /** True for a slot below the capacity that is taken. */
    bool IsTaken(int32_t slot) const
    {
        return slot >= 0 && slot < capacity && used.test(static_cast<size_t>(slot));
    }

    /** Gives a taken slot back, settling one pending release; any other slot changes nothing.
        Returns whether it was given back.
    */
    bool Release(int32_t slot)
    {
        if (!IsTaken(slot))
            return false;
        used.reset(static_cast<size_t>(slot));
        --usedCount;
        if (pendingReleaseCount > 0)
            --pendingReleaseCount;
        SlotsChanged();
        return true;
    }

    int32_t capacity;
    std::bitset<static_cast<size_t>(N)> used;
    // The meters read the count without the lock the slots' owners change it under.
    std::atomic<int32_t> usedCount{0};
    int32_t pendingReleaseCount = 0;
    int32_t reservationCount = 0;
};

} // namespace Corvane
