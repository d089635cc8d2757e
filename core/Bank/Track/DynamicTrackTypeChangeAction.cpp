/*
 * Makes a slot's type change undoable together with the output-bus routings that select the slot.
 * Perform records those routings before the base change clears them. Undo restores them only after
 * the base undo succeeds. Consecutive changes of the same slot coalesce into one action that keeps
 * the earliest routings.
 */
#include "Bank/Track/DynamicTrackTypeChangeAction.h"

#include "Bank/Mixer/OutputBusSelector.h"
#include "Bank/Track/DynamicTrack.h"

namespace Corvane
{

DynamicTrackTypeChangeAction::DynamicTrackTypeChangeAction(ServerObject* typeParameter, ServerObject* slot,
                                                           const Value& value)
    : TypeChangeAction(typeParameter, slot, value)
{
}

DynamicTrackTypeChangeAction::DynamicTrackTypeChangeAction(DynamicTrackTypeChangeAction& earlier,
                                                           const DynamicTrackTypeChangeAction& later)
    : TypeChangeAction(earlier, later)
    , routings(std::move(earlier.routings))
    , saved(earlier.saved)
{
    earlier.routings.Clear();
    earlier.saved = false;
}

bool DynamicTrackTypeChangeAction::Perform()
{
    // Kept before the change clears them; a redo after an undo keeps them anew.
    if (!saved)
    {
        auto* slot = dynamic_cast<DynamicTrack*>(FindObject(context, GetTypedObjectPath()));
        // If the slot cannot be found, nothing is performed.
        if (slot == nullptr)
            return false;
        // Under the context's lock, only the selectors that are OutputBusSelectors are recorded.
        CallLocked(context,
                   [&]
                   {
                       for (MixerSignalSelector* selector : slot->GetAttachedSelectors())
                           if (dynamic_cast<OutputBusSelector*>(selector) != nullptr)
                               routings.Add(selector);
                   });
        // This stops a repeated Perform without an Undo from recording routings that the first
        // change already cleared.
        saved = true;
    }
    return TypeChangeAction::Perform();
}

bool DynamicTrackTypeChangeAction::Undo()
{
    const bool undone = TypeChangeAction::Undo();
    bool restored = true;
    // Routings are restored only when the base undo succeeded, and they are cleared either way;
    // the result is true only if both the undo and the restore succeeded.
    if (undone)
    {
        bool all = true;
        CallLocked(context, [&] { all = routings.RestoreAll(); });
        restored = all;
    }
    routings.Clear();
    saved = false;
    return undone && restored;
}

std::unique_ptr<UndoableAction>
DynamicTrackTypeChangeAction::CreateCoalescedAction(UndoableAction* nextAction)
{
    auto* next = dynamic_cast<const DynamicTrackTypeChangeAction*>(nextAction);
    // Only a type change action on the same path coalesces; anything else gives null.
    if (next == nullptr || next->GetPath() != GetPath())
        return nullptr;
    return std::make_unique<DynamicTrackTypeChangeAction>(*this, *next);
}

} // namespace Corvane
