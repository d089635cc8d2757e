#pragma once

#include "SubRate/Modulation/Costs/FixedBudgetCostAllocationTracker.h"

namespace Corvane
{

/** A fixed cost held against the engine's synthesis budget: common modulators and patches reserve
    their cost with it before they run. It reports {0, cost, 0}.
*/
class FixedSynthesisCostAllocationTracker
    : public FixedBudgetCostAllocationTracker<
          &SystemCost::ReserveSynthesisCost, &SystemCost::CommitSynthesisCost,
          &SystemCost::CancelSynthesisReservation, &SystemCost::ReleaseSynthesisCost,
          &SystemCost::GetFixedSynthesisBudget, &SystemCost::GetFixedSynthesisAllocated,
          &CostRecord::synthesisCost>
{
public:
    using FixedBudgetCostAllocationTracker::FixedBudgetCostAllocationTracker;
};

} // namespace Corvane
