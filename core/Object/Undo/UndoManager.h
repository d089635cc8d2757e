#pragma once

#include "Object/Undo/UndoManagerBase.h"
#include "Object/Undo/UndoableAction.h"

#include <Poco/Timestamp.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Corvane
{

/** Records undoable actions in named, time-stamped transactions and undoes and redoes them.

    Perform runs an action and adds it to the open transaction (merging it with the previous action
    where the two allow), or opens a new one after BeginNewTransaction, Undo or Redo. The history is
    held within a budget of units: the oldest transactions go (and the manager becomes dirty) once
    the total exceeds it, except a minimum number that is always kept.

    An action that fails invalidates the history: every transaction goes and the manager becomes
    dirty; the failing Perform, Undo or Redo returns false.

    A performance owns a manager; every other object ends at the process-wide default manager, whose
    budget of one unit keeps nothing. A manager has no lock: its users call it from the thread that
    edits the model. The registry of live managers lets the undo service check a pointer it is given.
*/
class UndoManager : public UndoManagerBase
{
public:
    /** A budget below 2 becomes 1; a minimum below 1 becomes 0. */
    UndoManager(int32_t maximumUnits, int32_t minimumTransactions);
    ~UndoManager() override;

    /** The actions of one step of the history. */
    struct Transaction
    {
        std::vector<std::unique_ptr<UndoableAction>> actions;
        std::string name;
        Poco::Timestamp time;

        int32_t GetTotalUnits() const;
    };

    void ClearUndoHistory() override;
    bool Perform(std::unique_ptr<UndoableAction> action, const std::string& transactionName) override;
    bool IsPerformingAction() override;
    void BeginNewTransaction(const std::string& name) override;
    bool CanUndo() override;
    std::string GetUndoDescription() override;
    bool Undo() override;
    bool UndoCurrentTransactionOnly() override;
    bool CanRedo() override;
    std::string GetRedoDescription() override;
    bool Redo() override;
    void ClearFutureTransactions() override;
    bool IsDirty() override;
    void SetDirty() override;

    //==============================================================================
    /** The time of the transaction to undo, or now when there is none. */
    Poco::Timestamp GetTimeOfUndoTransaction();

    /** The time of the transaction to redo, or time 0 when there is none. */
    Poco::Timestamp GetTimeOfRedoTransaction();

    Transaction* GetUndoTransaction();
    Transaction* GetRedoTransaction();

    /** Appends the actions of the transaction to undo; nothing while a new transaction is pending. */
    void GetActionsInCurrentTransaction(std::vector<UndoableAction*>& actions);
    int32_t GetNumActionsInCurrentTransaction();

    int32_t GetTotalUnits() const { return totalUnits; }
    int32_t GetNumTransactions() const { return static_cast<int32_t>(transactions.size()); }

    /** Names the next transaction without opening it. */
    void SetTransactionName(const std::string& name);

    void SetMaxUnits(int32_t maximumUnits, int32_t minimumTransactions);

    /** Deletes the whole history and tells the listeners; the dirty flag is cleared when asked. */
    void DropAllTransactions(bool clearDirtyFlag);

    /** True for a manager that exists (the default one included). */
    static bool IsLiveManager(const UndoManagerBase* manager);

    /** The process-wide manager of objects that have no manager of their own. */
    static UndoManager& GetDefaultManager();

private:
    struct DefaultManagerTag
    {
    };
    explicit UndoManager(DefaultManagerTag);

    void RemoveTransaction(size_t index);

    /** Undoes (backwards) or redoes a transaction's actions and moves the position on success. */
    bool Replay(Transaction* transaction, bool backwards);

    std::vector<std::unique_ptr<Transaction>> transactions;
    std::string pendingName;
    int32_t totalUnits = 0;
    int32_t maxUnits = 1;
    int32_t minTransactions = 0;
    int32_t position = 0;
    bool newTransactionPending = true;
    bool undoing = false;
    std::atomic<int32_t> performDepth{0};
    bool dirty = false;
    const bool registered;

    UndoManager(const UndoManager&) = delete;
    UndoManager& operator=(const UndoManager&) = delete;
};

} // namespace Corvane
