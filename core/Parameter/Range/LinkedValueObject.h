#pragma once

#include "Parameter/Objects/IntParameter.h"

namespace Corvane
{

class LinkedValueGroup;

/** An integer parameter of a LinkedValueGroup: every value it is given is first constrained by the
    group, and an undoable change records the values of all its siblings, so that undoing it restores
    the whole group, including the siblings the group refitted.
*/
class LinkedValueObject : public IntParameter
{
public:
    void SetValue(const Value& value, ChangeMode changeMode) override;
    void SetValueDirect(const Value& value, ChangeMode changeMode) override;
    std::unique_ptr<UndoableAction> CreateValueChangeAction(const Value& value) override;

private:
    LinkedValueGroup* GetGroup();
};

} // namespace Corvane
