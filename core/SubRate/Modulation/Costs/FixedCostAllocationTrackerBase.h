#pragma once

#include "SubRate/Modulation/Costs/FixedCostBudgets.h"

#include <cstdint>
#include <mutex>

namespace Corvane
{

/** The handle through which a model object holds one fixed cost against one of the engine's
    budgets: it reserves the cost, commits it once it is free, and releases it again.

    States: 0 none, 1 reserved, 2 allocated. Every call on a tracker, and every read of its state
    that decides a following call, is made under GetGlobalCostMutex(); the tracker takes no lock of
    its own, so that its users can make their own bookkeeping atomic with it.

    Subclasses choose the budget: they pass each step on to the matching operation of the engine's
    FixedCostBudgets.
*/
class FixedCostAllocationTrackerBase
{
public:
    static constexpr int32_t none = 0;
    static constexpr int32_t reserved = 1;
    static constexpr int32_t allocated = 2;

    /** The owner is carried for the engine's bookkeeping and not used here. */
    explicit FixedCostAllocationTrackerBase(void* owner = nullptr);
    virtual ~FixedCostAllocationTrackerBase();

    /** The process-wide mutex under which every reservation, commit and release of fixed cost runs,
        and every change of the engine's slot counts and of the transition manager's held list. One
        mutex for all of them, because a reservation that finds the budget short ends held sounds,
        which gives back their slots and costs in the same step. Recursive for that reason: ending a
        held sound takes it again.
    */
    static std::recursive_mutex& GetGlobalCostMutex();

    //==============================================================================
    /** Reserves the amount. On success the tracker is reserved and holds the amount; delayed tells
        that the cost becomes free only after voices were stolen, so the caller commits a block
        later. On failure the tracker holds nothing. Call it only while the tracker holds nothing:
        a cost it still held would be forgotten, not returned.
    */
    bool Reserve(FixedCostBudgets& systemCost, int32_t amount, bool& delayed);

    /** Turns the reservation into an allocation. A tracker that is already allocated stays as it
        is: committing again would count its cost twice.
    */
    void Commit(FixedCostBudgets& systemCost);

    /** Cancels a reservation or frees an allocation, by state; the tracker then holds nothing. */
    void Release(FixedCostBudgets& systemCost);

    int32_t GetState() const { return state; }
    int32_t GetCostAmount() const { return cost; }
    void* GetOwner() const { return owner; }

    //==============================================================================
    /** Fills the record with the held cost in the field of the tracker's budget. */
    virtual void GetCost(CostRecord& record) const = 0;

    virtual bool TryReserve(FixedCostBudgets& systemCost, int32_t amount, bool force, bool& overBudget) = 0;

    /** Whether the held cost fits beside what the budget has allocated. */
    virtual bool FitsInBudget(const FixedCostBudgets& systemCost) const = 0;

    virtual void CommitReservation(FixedCostBudgets& systemCost) = 0;
    virtual void CancelReservation(FixedCostBudgets& systemCost) = 0;
    virtual void ReleaseAllocation(FixedCostBudgets& systemCost) = 0;

private:
    void* owner;
    int32_t state = none;
    int32_t cost = 0;

    FixedCostAllocationTrackerBase(const FixedCostAllocationTrackerBase&) = delete;
    FixedCostAllocationTrackerBase& operator=(const FixedCostAllocationTrackerBase&) = delete;
};

} // namespace Corvane
