#pragma once

#include "Bank/Mixer/SavedRoutingList.h"
#include "Object/Undo/TypeChangeAction.h"

#include <memory>

namespace Corvane
{

/** The undoable change of a track slot's "Type". Other tracks' outputs that target an aux track lose
    it when it becomes another kind; so before the change the action keeps the output selectors that
    select the slot, and after undoing the change it puts them back.

    Consecutive changes of one slot merge as TypeChangeAction's do, keeping the routings from before
    the first change.
*/
class DynamicTrackTypeChangeAction : public TypeChangeAction
{
public:
    DynamicTrackTypeChangeAction(ServerObject* typeParameter, ServerObject* slot, const Value& newValue);

    /** The earlier action's kept form and routings with the later action's new type. */
    DynamicTrackTypeChangeAction(DynamicTrackTypeChangeAction& earlier,
                                 const DynamicTrackTypeChangeAction& later);

    /** Keeps the output selectors of the slot (unless kept already), then changes the type; fails
        without a slot.
    */
    bool Perform() override;

    /** Undoes the type change, then restores the kept selectors and drops them; true only when both
        succeed and every selector was found.
    */
    bool Undo() override;

    std::unique_ptr<UndoableAction> CreateCoalescedAction(UndoableAction* nextAction) override;

    const SavedRoutingList& GetSavedRoutings() const { return routings; }

private:
    SavedRoutingList routings;
    bool saved = false;
};

} // namespace Corvane
