#pragma once

#include "Object/Undo/UndoableAction.h"

#include <string>

namespace Corvane
{

class ObjectTree;
class ServerObject;

/** What the child actions share: the parent, remembered by its engine root and full path, and the run
    of children they create or delete.
*/
class ChildActionBase : public UndoableAction
{
protected:
    ChildActionBase(ServerObject* parent, int32_t index, int32_t count);
    ChildActionBase(ObjectTree* context, std::string parentPath, int32_t index, int32_t count);

    /** Deletes count children of the parent from first on, as one edit of the parent. */
    bool DeleteChildren(ServerObject& parent, int32_t first);

    ObjectTree* context;
    std::string parentPath;
    int32_t index;
    int32_t count;
};

} // namespace Corvane
