/*
 * Creates a run of children under a parent found by path and fills each with stored content or its
 * defaults. It records the first child's name so that undo can find the run and delete it. A
 * one-child creation can absorb a following recall on that child.
 */
#include "Object/Undo/ChildCreateAction.h"

#include "Object/ServerObject.h"
#include "Object/Undo/RecallActions.h"

namespace Corvane
{

ChildCreateAction::ChildCreateAction(ServerObject* parent, int32_t firstIndex, int32_t numChildren)
    : ChildActionBase(parent, firstIndex, numChildren)
{
}

ChildCreateAction::ChildCreateAction(const ChildCreateAction& other, const std::string* newContent)
    : ChildActionBase(other.context, other.parentPath, other.index, 1)
    , childName(other.childName)
    , content(newContent != nullptr ? *newContent : std::string())
{
}

bool ChildCreateAction::Perform()
{
    return EditObject(context, parentPath,
                      [&](ServerObject& parent)
                      {
                          // count becomes the number actually created, which undo later deletes;
                          // fewer than one fails the action.
                          count = parent.CreateChild(index, count, ServerObject::automationChangeMode);
                          if (count < 1)
                              return false;
                          for (int32_t i = index; i < index + count; ++i)
                          {
                              ServerObject* child = parent.GetChild(i);
                              // With content, every new child must read it. Without content, the
                              // first child that cannot recall its defaults ends the loop, and the
                              // action still succeeds.
                              if (!content.empty())
                              {
                                  if (child == nullptr || !child->ReadFromBuffer(content))
                                      return false;
                              }
                              else if (child == nullptr || !child->RecallDefaultSettings())
                              {
                                  // Children without defaults keep what their construction gave them.
                                  break;
                              }
                          }
                          // Undo finds the run by this name rather than by its index; a null name
                          // is stored as empty.
                          if (ServerObject* first = parent.GetChild(index))
                              childName = first->GetName() != nullptr ? first->GetName() : "";
                          return true;
                      });
}

bool ChildCreateAction::Undo()
{
    ServerObject* parent = FindObject(context, parentPath);
    if (parent == nullptr)
        return false;

    return DeleteChildren(*parent, parent->IndexOfChildNamed(childName.c_str()));
}

std::unique_ptr<UndoableAction> ChildCreateAction::CreateCoalescedAction(UndoableAction* nextAction)
{
    auto* recall = dynamic_cast<RecallActionBase*>(nextAction);
    // Only a one-child creation merges, and only with a recall on the path parent path, bar, child
    // name: parent "a|b" and child "c" give "a|b|c".
    if (count != 1 || recall == nullptr || recall->GetObjectPath() != parentPath + "|" + childName)
        return nullptr;

    std::string* buffer = recall->GetBuffer();
    auto merged = std::make_unique<ChildCreateAction>(*this, buffer);
    // The content is copied into the merged action, so the recall's buffer is emptied. A null
    // buffer gives empty content, so the merged redo recalls defaults.
    if (buffer != nullptr)
        buffer->clear();
    return merged;
}

} // namespace Corvane
