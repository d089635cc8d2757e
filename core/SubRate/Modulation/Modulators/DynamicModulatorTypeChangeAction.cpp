/*
 * Lets a modulator slot's type change be undone together with the selector routings that point at
 * it. Perform snapshots the slot's selector list once, under the context's lock, before
 * TypeChangeAction switches the type. Undo reverts the type first, then restores that snapshot and
 * drops it.
 */
#include "SubRate/Modulation/Modulators/DynamicModulatorTypeChangeAction.h"

#include "SubRate/Modulation/Modulators/DynamicModulator.h"
#include "SubRate/Modulation/Routing/SelectorSnapshot.h"

namespace Corvane
{

DynamicModulatorTypeChangeAction::DynamicModulatorTypeChangeAction(ServerObject* typeParameter,
                                                                   ServerObject* slot, const Value& value)
    : TypeChangeAction(typeParameter, slot, value)
{
}

// Takes over the earlier action's snapshot and clears its flag, so the earlier action no longer
// claims routings it has handed on; a later Perform on it would take a fresh snapshot.
DynamicModulatorTypeChangeAction::DynamicModulatorTypeChangeAction(
    DynamicModulatorTypeChangeAction& earlier, const DynamicModulatorTypeChangeAction& later)
    : TypeChangeAction(earlier, later)
    , capture(std::move(earlier.capture))
    , captured(earlier.captured)
{
    earlier.captured = false;
}

DynamicModulatorTypeChangeAction::~DynamicModulatorTypeChangeAction() = default;

bool DynamicModulatorTypeChangeAction::Perform()
{
    // Kept before the change, which may switch selectors off; a redo after an undo keeps them anew.
    if (!captured)
    {
        // The slot is found again by its path in the context, so a deleted slot makes Perform fail
        // before anything changes.
        auto* slot = dynamic_cast<DynamicModulator*>(FindObject(context, GetTypedObjectPath()));
        if (slot == nullptr)
            return false;
        CallLocked(context, [&] { capture = slot->GetSelectorList().Snapshot(context); });
        captured = true;
    }
    return TypeChangeAction::Perform();
}

bool DynamicModulatorTypeChangeAction::Undo()
{
    // When the type cannot be reverted, the snapshot is kept, so a repeated Undo can still restore
    // it.
    if (!TypeChangeAction::Undo())
        return false;
    bool restored = true;
    if (capture != nullptr)
        restored = capture->Restore();
    // Dropped after every successful revert, so the redo's Perform snapshots the routings as they
    // then stand.
    capture.reset();
    captured = false;
    return restored;
}

int32_t DynamicModulatorTypeChangeAction::GetSizeInUnits()
{
    return sizeInUnits;
}

std::unique_ptr<UndoableAction>
DynamicModulatorTypeChangeAction::CreateCoalescedAction(UndoableAction* nextAction)
{
    // As the base merges, but the merged action keeps the routings from before the first change.
    auto* next = dynamic_cast<const DynamicModulatorTypeChangeAction*>(nextAction);
    // Only another type change of the same path merges; anything else stays its own undo step.
    if (next == nullptr || next->GetPath() != GetPath())
        return nullptr;
    return std::make_unique<DynamicModulatorTypeChangeAction>(*this, *next);
}

} // namespace Corvane
