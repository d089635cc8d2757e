/*
 * Applies a value change by path on each perform or undo. Merging keeps the first action's old
 * value and the last action's new value, so a single undo returns a run of changes to where it
 * began.
 */
#include "Object/Undo/ValueChangeAction.h"

#include "Object/ServerObject.h"

namespace Corvane
{

// The object must not be null; its current value becomes the old value.
ValueChangeAction::ValueChangeAction(ServerObject* object, const Value& value)
    : context(object->GetObjectTree())
    , path(object->GetFullPath())
    , oldValue(object->GetValue())
    , newValue(value)
{
}

ValueChangeAction::ValueChangeAction(const ValueChangeAction& earlier, const ValueChangeAction& later)
    : context(earlier.context)
    , path(earlier.path)
    , oldValue(earlier.oldValue)
    , newValue(later.newValue)
{
}

bool ValueChangeAction::Perform()
{
    return ApplyValue(newValue);
}

bool ValueChangeAction::Undo()
{
    return ApplyValue(oldValue);
}

bool ValueChangeAction::ApplyValue(const Value& value)
{
    ServerObject* object = FindObject(context, path);
    // Fails, rather than setting anything, when the object is gone or holds no value.
    if (object == nullptr || !object->HasValue())
        return false;
    object->SetValue(value, ServerObject::automationChangeMode);
    return true;
}

std::unique_ptr<UndoableAction> ValueChangeAction::CreateCoalescedAction(UndoableAction* nextAction)
{
    const auto* next = dynamic_cast<const ValueChangeAction*>(nextAction);
    if (next == nullptr || next->path != path)
        return nullptr;
    return std::make_unique<ValueChangeAction>(*this, *next);
}

} // namespace Corvane
