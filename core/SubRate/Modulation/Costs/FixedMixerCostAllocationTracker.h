#pragma once

#include "SubRate/Modulation/Costs/FixedBudgetCostAllocationTracker.h"

namespace Corvane
{

/** A fixed cost held against the engine's mixer budget: tracks, EQs and insert effects reserve their
    mixing cost with it before they sound. It reports {0, 0, cost}.
*/
class FixedMixerCostAllocationTracker
    : public FixedBudgetCostAllocationTracker<
          &FixedCostBudgets::ReserveMixerCost, &FixedCostBudgets::CommitMixerCost,
          &FixedCostBudgets::CancelMixerReservation, &FixedCostBudgets::ReleaseMixerCost,
          &FixedCostBudgets::GetFixedMixerBudget, &FixedCostBudgets::GetFixedMixerAllocated,
          &CostRecord::mixerCost>
{
public:
    using FixedBudgetCostAllocationTracker::FixedBudgetCostAllocationTracker;
};

} // namespace Corvane
