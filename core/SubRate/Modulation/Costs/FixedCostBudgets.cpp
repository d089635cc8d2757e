/*
 * Looks up the engine's budgets as a port of the tree; a null tree gives null.
 */
#include "SubRate/Modulation/Costs/FixedCostBudgets.h"

#include "Object/ObjectTree.h"

namespace Corvane
{

FixedCostBudgets* FixedCostBudgetsOf(ObjectTree* tree)
{
    return tree != nullptr ? tree->GetPort<FixedCostBudgets>() : nullptr;
}

} // namespace Corvane
