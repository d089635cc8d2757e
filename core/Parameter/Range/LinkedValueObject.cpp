#include "Parameter/Range/LinkedValueObject.h"

#include "Object/Undo/UndoableAction.h"
#include "Parameter/Range/LinkedValueGroup.h"

#include <optional>
#include <string>
#include <vector>

namespace Corvane
{

namespace
{

/** A value change of one member of a group that puts the whole group back on undo.

    With linking on, setting one member may clamp it or refit its siblings, so the values of every
    member are taken before the first Perform and written back, with linking off, on Undo. Redo
    reuses them. The action never merges with the next one: each keeps the group as it found it.
*/
class LinkedValueChangeAction : public UndoableAction
{
public:
    LinkedValueChangeAction(LinkedValueObject* object, const Value& value)
        : context(object->GetObjectTree())
        , path(object->GetFullPath())
        , newValue(value)
    {
    }

    bool Perform() override
    {
        ServerObject* object = FindObject(context, path);
        if (object == nullptr)
            return false;
        if (!valuesSaved)
        {
            if (ServerObject* group = object->GetParentObject())
                for (int32_t i = 0; i < group->GetNumChildren(); ++i)
                    savedValues.push_back(GetChildValue(*group, i));
            valuesSaved = true;
        }
        object->SetValue(newValue, ServerObject::automationChangeMode);
        return true;
    }

    bool Undo() override
    {
        ServerObject* object = FindObject(context, path);
        ServerObject* parent = object != nullptr ? object->GetParentObject() : nullptr;
        if (parent == nullptr || parent->GetNumChildren() != static_cast<int32_t>(savedValues.size()))
            return false;

        // The saved values were consistent together; fitting one against the others would not be.
        std::optional<LinkedValueGroup::ScopedLinkingSuspension> suspension;
        if (auto* group = dynamic_cast<LinkedValueGroup*>(parent))
            suspension.emplace(*group);
        for (int32_t i = 0; i < parent->GetNumChildren(); ++i)
            if (ServerObject* child = parent->GetChild(i))
                child->SetValue(savedValues[static_cast<size_t>(i)], ServerObject::automationChangeMode);
        return true;
    }

private:
    static Value GetChildValue(ServerObject& group, int32_t index)
    {
        ServerObject* child = group.GetChild(index);
        return child != nullptr ? child->GetValue() : Value();
    }

    ObjectTree* context;
    std::string path;
    Value newValue;
    std::vector<Value> savedValues;
    bool valuesSaved = false;
};

} // namespace

LinkedValueGroup* LinkedValueObject::GetGroup()
{
    return dynamic_cast<LinkedValueGroup*>(GetParentObject());
}

void LinkedValueObject::SetValue(const Value& newValue, ChangeMode changeMode)
{
    Value proposed(newValue);
    if (LinkedValueGroup* group = GetGroup())
        group->ConstrainProposedValue(this, proposed);
    IntParameter::SetValue(proposed, changeMode);
}

void LinkedValueObject::SetValueDirect(const Value& newValue, ChangeMode changeMode)
{
    Value proposed(newValue);
    if (LinkedValueGroup* group = GetGroup())
        group->ConstrainProposedValue(this, proposed);
    IntParameter::SetValueDirect(proposed, changeMode);
}

std::unique_ptr<UndoableAction> LinkedValueObject::CreateValueChangeAction(const Value& newValue)
{
    return std::make_unique<LinkedValueChangeAction>(this, newValue);
}

} // namespace Corvane
