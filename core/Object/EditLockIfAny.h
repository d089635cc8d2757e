#pragma once

#include "Object/ObjectTree.h"

#include <optional>

namespace Corvane
{

/** Holds the edit lock of an engine root for its lifetime, when there is a root: code that also runs
    outside any engine (tests, tools) locks nothing there.
*/
class EditLockIfAny
{
public:
    explicit EditLockIfAny(ObjectTree* context)
    {
        if (context != nullptr)
            editLock.emplace(*context);
    }

private:
    std::optional<ObjectTree::EditLock> editLock;

    EditLockIfAny(const EditLockIfAny&) = delete;
    EditLockIfAny& operator=(const EditLockIfAny&) = delete;
};

} // namespace Corvane
