/*
 * Moves a tracker between none, reserved and allocated, hands each step to its subclass's budget
 * operation, and keeps the state and cost in line with what the budget holds.
 */
#include "SubRate/Modulation/Costs/FixedCostAllocationTrackerBase.h"

namespace Corvane
{

FixedCostAllocationTrackerBase::FixedCostAllocationTrackerBase(void* ownerObject)
    : owner(ownerObject)
{
}

FixedCostAllocationTrackerBase::~FixedCostAllocationTrackerBase() = default;

std::recursive_mutex& FixedCostAllocationTrackerBase::GetGlobalCostMutex()
{
    static std::recursive_mutex mutex;
    return mutex;
}

bool FixedCostAllocationTrackerBase::Reserve(FixedCostBudgets& systemCost, int32_t amount, bool& delayed)
{
    // Force is false here, so an amount that cannot fit makes this fail instead of going over the
    // budget.
    if (TryReserve(systemCost, amount, false, delayed))
    {
        state = reserved;
        cost = amount;
        return true;
    }
    state = none;
    cost = 0;
    return false;
}

void FixedCostAllocationTrackerBase::Commit(FixedCostBudgets& systemCost)
{
    if (state == allocated)
        return;
    CommitReservation(systemCost);
    state = allocated;
}

void FixedCostAllocationTrackerBase::Release(FixedCostBudgets& systemCost)
{
    // A tracker in state none gives nothing back to the budget.
    if (state == reserved)
        CancelReservation(systemCost);
    else if (state == allocated)
        ReleaseAllocation(systemCost);
    state = none;
    cost = 0;
}

} // namespace Corvane
