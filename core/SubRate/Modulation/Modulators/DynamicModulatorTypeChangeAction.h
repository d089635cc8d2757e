#pragma once

#include "Object/Undo/TypeChangeAction.h"

#include <cstdint>
#include <memory>

namespace Corvane
{

class SelectorSnapshot;

/** The undoable change of a modulator slot's "Type". The new kind may lack outputs that selectors
    point at, and those selectors are switched off; so before the change the action keeps every
    routing that refers to the slot, and after undoing the change it points them back.

    The slot itself comes back as TypeChangeAction brings it back: from its stored form. Consecutive
    changes of one slot merge as theirs do, keeping the routings from before the first change.
*/
class DynamicModulatorTypeChangeAction : public TypeChangeAction
{
public:
    DynamicModulatorTypeChangeAction(ServerObject* typeParameter, ServerObject* slot, const Value& newValue);

    /** The earlier action's kept form and routings with the later action's new type. */
    DynamicModulatorTypeChangeAction(DynamicModulatorTypeChangeAction& earlier,
                                     const DynamicModulatorTypeChangeAction& later);

    ~DynamicModulatorTypeChangeAction() override;

    /** Keeps the routings (unless kept already), then changes the type; fails without a slot. */
    bool Perform() override;

    /** Undoes the type change, then restores the kept routings and drops them; false when either
        fails.
    */
    bool Undo() override;

    int32_t GetSizeInUnits() override;

    std::unique_ptr<UndoableAction> CreateCoalescedAction(UndoableAction* nextAction) override;

    /** The routings kept for the undo; null when none are kept. */
    const SelectorSnapshot* GetCapturedRoutings() const { return capture.get(); }

    static constexpr int32_t sizeInUnits = 10;

private:
    std::unique_ptr<SelectorSnapshot> capture;
    bool captured = false;
};

} // namespace Corvane
