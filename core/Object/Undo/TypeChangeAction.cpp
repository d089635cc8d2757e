/*
 * Implements the slot type change: before the Type parameter changes, it keeps the stored form of
 * the slot, or of the slot's nearest storable ancestor, and undo reads that form back. Perform
 * takes the snapshot only when none is held. Undo drops the snapshot, so a redo after an undo
 * keeps a fresh one. Merging moves the earlier action's snapshot into the merged action, so that
 * action undoes to the state before the first change.
 */
#include "Object/Undo/TypeChangeAction.h"

#include "Object/ServerObject.h"

namespace Corvane
{

// A null slot leaves the typed path empty, and the snapshot is first looked for at the slot
// itself.
TypeChangeAction::TypeChangeAction(ServerObject* typeParameter, ServerObject* typedObject, const Value& value)
    : ValueChangeAction(typeParameter, value)
    , typedObjectPath(typedObject != nullptr ? typedObject->GetFullPath() : std::string())
    , snapshotPath(typedObjectPath)
{
}

TypeChangeAction::TypeChangeAction(TypeChangeAction& earlier, const TypeChangeAction& later)
    : ValueChangeAction(earlier, later)
    , typedObjectPath(std::move(earlier.typedObjectPath))
    , snapshotPath(std::move(earlier.snapshotPath))
    , snapshot(std::move(earlier.snapshot))
{
    // Emptied so that the earlier action, which the undo manager pops and drops once merged, no
    // longer holds the kept form.
    earlier.typedObjectPath.clear();
    earlier.snapshotPath.clear();
    earlier.snapshot.clear();
}

bool TypeChangeAction::TakeSnapshot()
{
    ServerObject* object = FindObject(context, snapshotPath);
    if (object == nullptr)
        return false;

    bool written = false;
    CallLocked(context, [&] { written = object->WriteToBuffer(snapshot); });
    if (written)
        return true;

    // A slot that does not store itself is kept with the nearest ancestor that does.
    ServerObject* parent = object->GetParentObject();
    auto* ancestor = parent != nullptr ? static_cast<ServerObject*>(parent->FindStorableAncestor()) : nullptr;
    if (ancestor != nullptr)
    {
        // Cleared because the slot's failed write may have left part of a form in it.
        snapshot.clear();
        CallLocked(context, [&] { written = ancestor->WriteToBuffer(snapshot); });
        if (written)
        {
            // From here on, undo reads the form into the ancestor, and later snapshots also start
            // from the ancestor.
            snapshotPath = ancestor->GetFullPath();
            return true;
        }
    }
    snapshot.clear();
    return false;
}

bool TypeChangeAction::Perform()
{
    // Without a way back the slot keeps its type.
    if (snapshot.empty() && !TakeSnapshot())
        return false;

    return EditObject(context, typedObjectPath,
                      [this](ServerObject& typedObject)
                      {
                          if (!ValueChangeAction::Perform())
                              return false;
                          // A kind without stored defaults keeps the values it was built with.
                          if (Object* newChild = typedObject.FindChild("Object"))
                              newChild->RecallDefaultSettings();
                          return true;
                      });
}

bool TypeChangeAction::Undo()
{
    ServerObject* object = FindObject(context, snapshotPath);
    if (object == nullptr)
        return false;

    bool result = false;
    object->PerformEdit([&] { result = object->ReadFromBuffer(snapshot); });
    snapshot.clear();
    return result;
}

std::unique_ptr<UndoableAction> TypeChangeAction::CreateCoalescedAction(UndoableAction* nextAction)
{
    const auto* next = dynamic_cast<const TypeChangeAction*>(nextAction);
    if (next == nullptr || next->GetPath() != GetPath())
        return nullptr;
    return std::make_unique<TypeChangeAction>(*this, *next);
}

} // namespace Corvane
