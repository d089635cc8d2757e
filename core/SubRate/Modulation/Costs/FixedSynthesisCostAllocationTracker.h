#pragma once

#include "SubRate/Modulation/Costs/FixedBudgetCostAllocationTracker.h"

namespace Corvane
{

/** A fixed cost held against the engine's synthesis budget: common modulators and patches reserve
    their cost with it before they run. It reports {0, cost, 0}.
*/
class FixedSynthesisCostAllocationTracker
    : public FixedBudgetCostAllocationTracker<
          &FixedCostBudgets::ReserveSynthesisCost, &FixedCostBudgets::CommitSynthesisCost,
          &FixedCostBudgets::CancelSynthesisReservation, &FixedCostBudgets::ReleaseSynthesisCost,
          &FixedCostBudgets::GetFixedSynthesisBudget, &FixedCostBudgets::GetFixedSynthesisAllocated,
          &CostRecord::synthesisCost>
{
public:
    using FixedBudgetCostAllocationTracker::FixedBudgetCostAllocationTracker;
};

} // namespace Corvane
