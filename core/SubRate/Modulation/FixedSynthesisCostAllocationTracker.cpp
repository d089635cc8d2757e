/*
 * Binds a fixed-amount cost tracker to the synthesis part of the engine's cost budget. Each hook
 * forwards to the matching synthesis call on the SystemCost, so a cost is reserved, then committed
 * or cancelled, and later released. Every hook except TryReserve passes the tracker's own
 * GetCostAmount().
 */
#include "SubRate/Modulation/FixedSynthesisCostAllocationTracker.h"

namespace Corvane
{

void FixedSynthesisCostAllocationTracker::GetCost(CostRecord& record) const
{
    // The synthesis share sits in the middle slot and the other two slots stay zero, so this cost
    // counts in no other column of the record.
    record = CostRecord{0, GetCostAmount(), 0};
}

// Forwards the caller's amount rather than GetCostAmount(), so the caller decides what gets
// reserved.
bool FixedSynthesisCostAllocationTracker::TryReserve(SystemCost& systemCost, int32_t amount, bool force,
                                                     bool& overBudget)
{
    return systemCost.ReserveSynthesisCost(amount, force, overBudget);
}

// Example: budget 100 with 70 allocated leaves 30, so a cost of 30 fits and a cost of 31 does not.
bool FixedSynthesisCostAllocationTracker::FitsInBudget(const SystemCost& systemCost) const
{
    // In 64 bits: a budget near the limits must not wrap into a false answer.
    return static_cast<int64_t>(systemCost.GetFixedSynthesisBudget()) -
               systemCost.GetFixedSynthesisAllocated() >=
           GetCostAmount();
}

void FixedSynthesisCostAllocationTracker::CommitReservation(SystemCost& systemCost)
{
    systemCost.CommitSynthesisCost(GetCostAmount(), true);
}

void FixedSynthesisCostAllocationTracker::CancelReservation(SystemCost& systemCost)
{
    systemCost.CancelSynthesisReservation(GetCostAmount());
}

void FixedSynthesisCostAllocationTracker::ReleaseAllocation(SystemCost& systemCost)
{
    systemCost.ReleaseSynthesisCost(GetCostAmount());
}

} // namespace Corvane
