#include "Object/Undo/ChildCreateAction.h"

#include "Object/Undo/RecallActions.h"
#include "Object/ServerObject.h"

namespace Corvane
{

ChildCreateAction::ChildCreateAction(ServerObject* parent, int32_t firstIndex, int32_t numChildren)
    : context(parent->GetEngineContext())
    , parentPath(parent->GetFullPath())
    , index(firstIndex)
    , count(numChildren)
{
}

ChildCreateAction::ChildCreateAction(const ChildCreateAction& other, const std::string* newContent)
    : context(other.context)
    , parentPath(other.parentPath)
    , index(other.index)
    , count(1)
    , childName(other.childName)
    , content(newContent != nullptr ? *newContent : std::string())
{
}

bool ChildCreateAction::Perform()
{
    ServerObject* parent = FindObject(context, parentPath);
    if (parent == nullptr)
        return false;

    bool result = false;
    parent->PerformEdit(
        [&]
        {
            count = parent->CreateChild(index, count, ServerObject::automationChangeMode);
            if (count < 1)
                return;
            result = true;
            for (int32_t i = index; i < index + count; ++i)
            {
                ServerObject* child = parent->GetChild(i);
                if (!content.empty())
                {
                    if (child == nullptr || !child->ReadFromBuffer(content))
                    {
                        result = false;
                        return;
                    }
                }
                else if (child == nullptr || !child->RecallDefaultSettings())
                {
                    // Children without defaults keep what their construction gave them.
                    return;
                }
            }
        });

    if (result)
        if (ServerObject* first = parent->GetChild(index))
            childName = first->GetName() != nullptr ? first->GetName() : "";
    return result;
}

bool ChildCreateAction::Undo()
{
    ServerObject* parent = FindObject(context, parentPath);
    if (parent == nullptr)
        return false;

    const int32_t first = parent->IndexOfChildNamed(childName.c_str());
    bool result = false;
    parent->PerformEdit([&]
                        { result = parent->DeleteChild(first, count, ServerObject::automationChangeMode); });
    return result;
}

std::unique_ptr<UndoableAction> ChildCreateAction::CreateCoalescedAction(UndoableAction* nextAction)
{
    auto* recall = dynamic_cast<RecallActionBase*>(nextAction);
    if (count != 1 || recall == nullptr || recall->GetObjectPath() != parentPath + "|" + childName)
        return nullptr;

    std::string* buffer = recall->GetBuffer();
    auto merged = std::make_unique<ChildCreateAction>(*this, buffer);
    if (buffer != nullptr)
        buffer->clear();
    return merged;
}

} // namespace Corvane
