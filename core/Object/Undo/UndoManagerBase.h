#pragma once

#include "Object/ChangeBroadcaster.h"

#include <memory>
#include <string>

namespace Corvane
{

class UndoableAction;

/** The interface of an undo history: implemented here by UndoManager and remotely by the client's
    proxy. Interested parties follow it as ChangeListeners.
*/
class UndoManagerBase : public ChangeBroadcaster
{
public:
    ~UndoManagerBase() override;

    virtual void ClearUndoHistory() = 0;

    /** Performs the action and records it; false (the action dropped) when it failed or was refused.
        The base refuses every action.
    */
    virtual bool Perform(std::unique_ptr<UndoableAction> action, const std::string& transactionName);

    /** True while Perform runs; any thread. */
    virtual bool IsPerformingAction();

    virtual void BeginNewTransaction(const std::string& name) = 0;
    virtual bool CanUndo() = 0;
    virtual std::string GetUndoDescription() = 0;
    virtual bool Undo() = 0;
    virtual bool UndoCurrentTransactionOnly() = 0;
    virtual bool CanRedo() = 0;
    virtual std::string GetRedoDescription() = 0;
    virtual bool Redo() = 0;
    virtual void ClearFutureTransactions() = 0;
    virtual bool IsDirty() = 0;
    virtual void SetDirty() = 0;
};

} // namespace Corvane
