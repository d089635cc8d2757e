#pragma once

#include "Object/Undo/ValueChangeAction.h"

#include <memory>
#include <string>

namespace Corvane
{

class ServerObject;

/** Changes the type of a typed slot (a DynamicTypedObject) so that undo brings back the old kind
    with its content, not just the old type with a fresh child.

    The first perform keeps the slot's stored form, or that of its nearest storable ancestor when
    the slot does not store itself; then the type changes and the new child starts from its default
    settings. Undo reads the kept form back and drops it, so a redo keeps a new one. The form comes
    first: when it cannot be kept, the type does not change and the perform fails.

    Consecutive changes of one slot's type merge into one action that returns to the state before
    the first of them.
*/
class TypeChangeAction : public ValueChangeAction
{
public:
    /** For the slot's "Type" parameter, the slot and the new type. */
    TypeChangeAction(ServerObject* typeParameter, ServerObject* typedObject, const Value& newValue);

    /** The earlier action's old type and kept form with the later action's new type; the earlier
        action is left without them.
    */
    TypeChangeAction(TypeChangeAction& earlier, const TypeChangeAction& later);

    bool Perform() override;
    bool Undo() override;

    /** Merges with a following type change of the same slot. */
    std::unique_ptr<UndoableAction> CreateCoalescedAction(UndoableAction* nextAction) override;

    const std::string& GetTypedObjectPath() const { return typedObjectPath; }
    const std::string& GetSnapshotPath() const { return snapshotPath; }
    const std::string& GetSnapshot() const { return snapshot; }

private:
    bool TakeSnapshot();

    std::string typedObjectPath;
    std::string snapshotPath;
    std::string snapshot;
};

} // namespace Corvane
