#include "Parameter/Range/LinkedValueObject.h"

#include "Object/Undo/ValueChangeAction.h"
#include "Parameter/Range/LinkedValueGroup.h"

#include <vector>

namespace Corvane
{

namespace
{

/** A value change that also remembers every sibling's value and puts them all back on undo. */
class LinkedValueChangeAction : public ValueChangeAction
{
public:
    LinkedValueChangeAction(LinkedValueObject* object, LinkedValueGroup& group, const Value& value)
        : ValueChangeAction(object, value)
    {
        for (int32_t i = 0; i < group.GetNumChildren(); ++i)
            if (ServerObject* sibling = group.GetChild(i); sibling != nullptr && sibling != object)
                siblings.push_back({sibling->GetFullPath(), sibling->GetValue()});
    }

    LinkedValueChangeAction(const LinkedValueChangeAction& earlier, const ValueChangeAction& later)
        : ValueChangeAction(earlier, later)
        , siblings(earlier.siblings)
    {
    }

    bool Undo() override
    {
        ServerObject* object = FindObject(context, path);
        auto* group =
            object != nullptr ? dynamic_cast<LinkedValueGroup*>(object->GetParentObject()) : nullptr;
        if (group == nullptr)
            return ValueChangeAction::Undo();

        // The recorded values were consistent together; fitting one against the others would not be.
        // Siblings without a descriptor of their own (unused fade starts) still hold values.
        const LinkedValueGroup::ScopedLinkingSuspension suspension(*group);
        for (const Sibling& sibling : siblings)
            if (ServerObject* found = FindObject(context, sibling.path))
                found->SetValue(sibling.value, ServerObject::automationChangeMode);
        return ApplyValue(oldValue);
    }

    std::unique_ptr<UndoableAction> CreateCoalescedAction(UndoableAction* nextAction) override
    {
        const auto* next = dynamic_cast<const ValueChangeAction*>(nextAction);
        if (next == nullptr || next->GetPath() != path)
            return nullptr;
        return std::make_unique<LinkedValueChangeAction>(*this, *next);
    }

private:
    struct Sibling
    {
        std::string path;
        Value value;
    };
    std::vector<Sibling> siblings;
};

} // namespace

LinkedValueGroup* LinkedValueObject::GetGroup()
{
    return dynamic_cast<LinkedValueGroup*>(GetParentObject());
}

void LinkedValueObject::SetValue(const Value& value, int32_t changeMode)
{
    Value proposed(value);
    if (LinkedValueGroup* group = GetGroup())
        group->ConstrainProposedValue(this, proposed);
    IntParameter::SetValue(proposed, changeMode);
}

void LinkedValueObject::SetValueDirect(const Value& value, int32_t changeMode)
{
    Value proposed(value);
    if (LinkedValueGroup* group = GetGroup())
        group->ConstrainProposedValue(this, proposed);
    IntParameter::SetValueDirect(proposed, changeMode);
}

std::unique_ptr<UndoableAction> LinkedValueObject::CreateValueChangeAction(const Value& value)
{
    if (LinkedValueGroup* group = GetGroup())
        return std::make_unique<LinkedValueChangeAction>(this, *group, value);
    return IntParameter::CreateValueChangeAction(value);
}

} // namespace Corvane
