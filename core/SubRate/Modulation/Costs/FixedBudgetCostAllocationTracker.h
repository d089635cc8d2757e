#pragma once

#include "SubRate/Modulation/Costs/FixedCostAllocationTrackerBase.h"

namespace Corvane
{

/** A tracker of one of the engine's budgets, named by the FixedCostBudgets operations that keep the budget
    and the field of the cost record in which the tracker reports its cost. The synthesis and the
    mixer tracker are its two forms.
*/
template <bool (FixedCostBudgets::*reserveCost)(int32_t, bool, bool&),
          void (FixedCostBudgets::*commitCost)(int32_t, bool),
          void (FixedCostBudgets::*cancelReservation)(int32_t),
          void (FixedCostBudgets::*releaseCost)(int32_t), int32_t (FixedCostBudgets::*budgetFigure)() const,
          int32_t (FixedCostBudgets::*allocatedFigure)() const, int32_t CostRecord::*costField>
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

    bool TryReserve(FixedCostBudgets& systemCost, int32_t amount, bool force, bool& overBudget) override
    {
        return (systemCost.*reserveCost)(amount, force, overBudget);
    }

    bool FitsInBudget(const FixedCostBudgets& systemCost) const override
    {
        // In 64 bits: a budget near the limits must not wrap into a false answer.
        return static_cast<int64_t>((systemCost.*budgetFigure)()) - (systemCost.*allocatedFigure)() >=
               GetCostAmount();
    }

    void CommitReservation(FixedCostBudgets& systemCost) override
    {
        (systemCost.*commitCost)(GetCostAmount(), true);
    }
    void CancelReservation(FixedCostBudgets& systemCost) override
    {
        (systemCost.*cancelReservation)(GetCostAmount());
    }
    void ReleaseAllocation(FixedCostBudgets& systemCost) override
    {
        (systemCost.*releaseCost)(GetCostAmount());
    }
};

} // namespace Corvane
