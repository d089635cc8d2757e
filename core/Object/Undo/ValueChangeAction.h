#pragma once

#include "Object/Undo/UndoableAction.h"
#include "Parameter/Value.h"

#include <string>

namespace Corvane
{

class ObjectTree;
class ServerObject;

/** Changes the value of one object: performing sets the new value, undoing the old one, both in
    automation mode (so they are not recorded again, and glide where smoothing applies). A run of
    changes of one object in one transaction merges into one action.
*/
class ValueChangeAction : public UndoableAction
{
public:
    /** Remembers the object's path and its current value as the old value. */
    ValueChangeAction(ServerObject* object, const Value& newValue);

    /** The earlier action's root, path and old value with the later action's new value. */
    ValueChangeAction(const ValueChangeAction& earlier, const ValueChangeAction& later);

    bool Perform() override;
    bool Undo() override;

    /** Merges with a following change of the same path. */
    std::unique_ptr<UndoableAction> CreateCoalescedAction(UndoableAction* nextAction) override;

    const std::string& GetPath() const { return path; }
    const Value& GetOldValue() const { return oldValue; }
    const Value& GetNewValue() const { return newValue; }

protected:
    /** Sets the value on the object found by path; false when it is gone or has no value. */
    bool ApplyValue(const Value& value);

    ObjectTree* context;
    std::string path;
    Value oldValue;
    Value newValue;
};

} // namespace Corvane
