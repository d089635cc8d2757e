#pragma once

#include "Object/ObjectTree.h"

#include <optional>

namespace Corvane
{

/** Holds the shared side of an engine root's edit lock for its lifetime, unless the calling thread
    holds a side of it already or there is no root: for code that only reads the model and is reached
    both by threads that hold nothing and by holders, which must not ask for the lock again.
*/
class EditReadLockUnlessHeld
{
public:
    explicit EditReadLockUnlessHeld(ObjectTree* context)
    {
        if (context == nullptr)
            return;
        ObjectTree& tree = *context;
        if (!tree.IsEditLockHeldByCurrentThread())
            readLock.emplace(tree);
    }

private:
    std::optional<ObjectTree::EditReadLock> readLock;

    EditReadLockUnlessHeld(const EditReadLockUnlessHeld&) = delete;
    EditReadLockUnlessHeld& operator=(const EditReadLockUnlessHeld&) = delete;
};

} // namespace Corvane
