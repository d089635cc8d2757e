#pragma once

#include "SubRate/Modulation/Costs/FixedCostAllocationTrackerBase.h"

namespace Corvane
{

/** A tracker of one of the engine's budgets, named by the SystemCost operations that keep the budget
    and the field of the cost record in which the tracker reports its cost. The synthesis and the
    mixer tracker are its two forms.
*/
template <bool (SystemCost::*reserveCost)(int32_t, bool, bool&),
          void (SystemCost::*commitCost)(int32_t, bool), void (SystemCost::*cancelReservation)(int32_t),
          void (SystemCost::*releaseCost)(int32_t), int32_t (SystemCost::*budgetFigure)() const,
          int32_t (SystemCost::*allocatedFigure)() const, int32_t CostRecord::*costField>
class FixedBudgetCostAllocationTracker : public FixedCostAllocationTrackerBase
{
public:
    using FixedCostAllocationTrackerBase::FixedCostAllocationTrackerBase;

    /** The held cost in the budget's field, 0 in the others. */
    void GetCost(CostRecord& record) const override
    {
        record = CostRecord{};
        record.*costField = GetCostAmount();
    }

    bool TryReserve(SystemCost& systemCost, int32_t amount, bool force, bool& overBudget) override
    {
        return (systemCost.*reserveCost)(amount, force, overBudget);
    }

    bool FitsInBudget(const SystemCost& systemCost) const override
    {
        // In 64 bits: a budget near the limits must not wrap into a false answer.
        return static_cast<int64_t>((systemCost.*budgetFigure)()) - (systemCost.*allocatedFigure)() >=
               GetCostAmount();
    }

    void CommitReservation(SystemCost& systemCost) override
    {
        (systemCost.*commitCost)(GetCostAmount(), true);
    }
    void CancelReservation(SystemCost& systemCost) override
    {
        (systemCost.*cancelReservation)(GetCostAmount());
    }
    void ReleaseAllocation(SystemCost& systemCost) override { (systemCost.*releaseCost)(GetCostAmount()); }
};

} // namespace Corvane
