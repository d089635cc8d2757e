/*
 * Stores the parent of a child action as its object tree and full path, and deletes runs of
 * children as one edit of that parent.
 */
#include "Object/Undo/ChildActionBase.h"

#include "Object/ServerObject.h"

namespace Corvane
{

// Takes the tree and path from the parent pointer, so the action keeps no pointer to the parent
// object.
ChildActionBase::ChildActionBase(ServerObject* parent, int32_t firstIndex, int32_t numChildren)
    : ChildActionBase(parent->GetObjectTree(), parent->GetFullPath(), firstIndex, numChildren)
{
}

ChildActionBase::ChildActionBase(ObjectTree* objectTree, std::string path, int32_t firstIndex,
                                 int32_t numChildren)
    : context(objectTree)
    , parentPath(std::move(path))
    , index(firstIndex)
    , count(numChildren)
{
}

bool ChildActionBase::DeleteChildren(ServerObject& parent, int32_t first)
{
    bool deleted = false;
    // DeleteChild's result leaves the edit through the captured flag.
    parent.PerformEdit([&]
                       { deleted = parent.DeleteChild(first, count, ServerObject::automationChangeMode); });
    return deleted;
}

} // namespace Corvane
