#pragma once

#include "SubRate/Modulation/FixedCostAllocationTrackerBase.h"

namespace Corvane
{

/** A fixed cost held against the engine's synthesis budget: common modulators and patches reserve
    their cost with it before they run.
*/
class FixedSynthesisCostAllocationTracker : public FixedCostAllocationTrackerBase
{
public:
    using FixedCostAllocationTrackerBase::FixedCostAllocationTrackerBase;

    /** {0, cost, 0}. */
    void GetCost(CostRecord& record) const override;

    bool TryReserve(SystemCost& systemCost, int32_t amount, bool force, bool& overBudget) override;
    bool FitsInBudget(const SystemCost& systemCost) const override;
    void CommitReservation(SystemCost& systemCost) override;
    void CancelReservation(SystemCost& systemCost) override;
    void ReleaseAllocation(SystemCost& systemCost) override;
};

} // namespace Corvane
