/*
 * Wraps a child delete of modulator slots. Before the base delete runs, it keeps a snapshot of
 * each slot's selector list. After the base undo it restores every snapshot. Snapshots exist only
 * between a successful Perform and the next Undo, so each Perform takes them fresh.
 */
#include "SubRate/Modulation/Modulators/ChildModulatorDeleteAction.h"

#include "SubRate/Modulation/Modulators/DynamicModulator.h"
#include "SubRate/Modulation/Modulators/DynamicModulatorList.h"

#include <algorithm>

namespace Corvane
{

ChildModulatorDeleteAction::ChildModulatorDeleteAction(DynamicModulatorListBase* list, int32_t first,
                                                       int32_t numSlots)
    : ChildDeleteAction(list, first, numSlots)
{
}

ChildModulatorDeleteAction::~ChildModulatorDeleteAction() = default;

bool ChildModulatorDeleteAction::Perform()
{
    // Empty on the first Perform and after each Undo or failed Perform, so snapshots are retaken
    // then; with a count of 0 none are taken.
    if (snapshots.empty() && count > 0)
    {
        // The list is looked up by path, so a list that was re-created by an earlier undo is still
        // found.
        auto* list = dynamic_cast<DynamicModulatorListBase*>(FindObject(context, parentPath));
        if (list == nullptr || index < 0)
            return false;
        // Exactly the slots that go (a run reaching past the end deletes those that exist), the last
        // one included.
        const int32_t end = std::min(index + count, list->GetNumChildren());
        for (int32_t i = index; i < end; ++i)
        {
            DynamicModulator* slot = list->GetModulator(i);
            if (slot == nullptr)
                return false;
            // A null snapshot is skipped, so the number of snapshots can be less than the number
            // of slots.
            if (auto snapshot = slot->GetSelectorList().Snapshot(context))
                snapshots.push_back(std::move(snapshot));
        }
    }
    if (ChildDeleteAction::Perform())
        return true;
    // A failed delete drops what was kept, so a later Perform snapshots again.
    snapshots.clear();
    return false;
}

bool ChildModulatorDeleteAction::Undo()
{
    if (!ChildDeleteAction::Undo())
        return false;
    // The snapshots point selectors at re-created slots, so the parent must exist again.
    if (FindObject(context, parentPath) == nullptr)
        return false;
    bool restored = true;
    for (const auto& snapshot : snapshots)
        restored = snapshot->Restore() && restored;
    snapshots.clear();
    return restored;
}

} // namespace Corvane
