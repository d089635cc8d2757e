/*
 * Shared helpers that let actions reach their model objects by path on every call. FindObject
 * resolves a path through the root's directory, EditObject wraps a change in the object's own
 * edit, and CallLocked runs code while the engine queue is held.
 */
#include "Object/Undo/UndoableAction.h"

#include "Object/ObjectDirectory.h"
#include "Object/ObjectTree.h"
#include "Object/ServerObject.h"
#include "Object/Threads/EngineThread.h"

namespace Corvane
{

UndoableAction::~UndoableAction() = default;

int32_t UndoableAction::GetSizeInUnits()
{
    return defaultSizeInUnits;
}

std::unique_ptr<UndoableAction> UndoableAction::CreateCoalescedAction(UndoableAction*)
{
    return nullptr;
}

ServerObject* UndoableAction::FindObject(ObjectTree* context, const std::string& path)
{
    // A null root, or a root without a directory, finds nothing.
    ObjectDirectory* directory = context != nullptr ? context->GetObjectDirectory() : nullptr;
    if (directory == nullptr)
        return nullptr;
    // The counted reference is dropped at once: server objects live as long as their owners keep
    // them, and the action runs under the edit lock.
    const boost::intrusive_ptr<Object> found = directory->FindObjectByPath(path);
    // Also null when the object at the path is not a ServerObject.
    return dynamic_cast<ServerObject*>(found.get());
}

bool UndoableAction::EditObject(ObjectTree* context, const std::string& path,
                                const std::function<bool(ServerObject& object)>& edit)
{
    ServerObject* object = FindObject(context, path);
    if (object == nullptr)
        return false;

    // Stays false unless the edit runs and answers true.
    bool result = false;
    object->PerformEdit([&] { result = edit(*object); });
    return result;
}

void UndoableAction::CallLocked(ObjectTree* context, const std::function<void()>& function)
{
    EngineThread* queue = context != nullptr ? context->GetEngineThread() : nullptr;
    if (queue != nullptr)
        queue->CallLocked(function);
    else
        function();
}

} // namespace Corvane
