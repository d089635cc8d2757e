/*
 * Keeps a list of transactions and a position: entries before the position are undone from the
 * back, and entries from the position on are redone. Perform appends to the transaction just
 * before the position or inserts a new one there, then drops every redo entry and trims the oldest
 * entries to the unit budget. Replay walks one transaction backwards or forwards, blocks recording
 * meanwhile, and makes the next Perform open a new transaction. A process-wide set of registered
 * managers, guarded by a recursive mutex, answers whether a pointer still names a manager; the
 * default manager stays outside that set.
 */
#include "Object/Undo/UndoManager.h"

#include "Object/Threads/TimeCounters.h"

#include <algorithm>
#include <mutex>
#include <set>

namespace Corvane
{

namespace
{

std::recursive_mutex& UndoRegistryMutex()
{
    static std::recursive_mutex registryMutex;
    return registryMutex;
}

std::set<const UndoManagerBase*>& LiveManagers()
{
    static std::set<const UndoManagerBase*> managers;
    return managers;
}

} // namespace

int32_t UndoManager::Transaction::GetTotalUnits() const
{
    int32_t units = 0;
    for (const auto& action : actions)
        units += action->GetSizeInUnits();
    return units;
}

//==============================================================================
UndoManager::UndoManager(int32_t maximumUnits, int32_t minimumTransactions)
    : registered(true)
{
    SetMaxUnits(maximumUnits, minimumTransactions);
    // Registered only after the limits are set; the destructor removes it under the same mutex.
    std::lock_guard lock(UndoRegistryMutex());
    LiveManagers().insert(this);
}

UndoManager::UndoManager(DefaultManagerTag)
    : registered(false)
{
    // This gives a budget of one unit, so after each Perform the trimming removes the only
    // transaction once its actions weigh 2 or more, such as the default 10.
    SetMaxUnits(0, 0);
}

UndoManager::~UndoManager()
{
    if (registered)
    {
        std::lock_guard lock(UndoRegistryMutex());
        LiveManagers().erase(this);
    }
}

UndoManager& UndoManager::GetDefaultManager()
{
    static UndoManager defaultManager{DefaultManagerTag{}};
    return defaultManager;
}

bool UndoManager::IsLiveManager(const UndoManagerBase* manager)
{
    if (manager == nullptr)
        return false;
    // The default manager is never in the set, so it is matched directly.
    if (manager == &GetDefaultManager())
        return true;
    std::lock_guard lock(UndoRegistryMutex());
    return LiveManagers().count(manager) != 0;
}

void UndoManager::SetMaxUnits(int32_t maximumUnits, int32_t minimumTransactions)
{
    // Example: SetMaxUnits(0, -2) gives a budget of 1 unit and no kept minimum.
    maxUnits = maximumUnits < 2 ? 1 : maximumUnits;
    minTransactions = minimumTransactions < 1 ? 0 : minimumTransactions;
}

//==============================================================================
void UndoManager::RemoveTransaction(size_t index)
{
    totalUnits -= transactions[index]->GetTotalUnits();
    transactions.erase(transactions.begin() + static_cast<std::ptrdiff_t>(index));
}

bool UndoManager::Perform(std::unique_ptr<UndoableAction> action, const std::string& transactionName)
{
    // Counted before any early return, so IsPerformingAction reads true even while a refused
    // action is being dropped; the guard lowers the count on every exit.
    performDepth.fetch_add(1);
    struct DepthGuard
    {
        std::atomic<int32_t>& depth;
        ~DepthGuard() { depth.fetch_sub(1); }
    } guard{performDepth};

    if (action == nullptr)
        return false;
    // Edits made by the actions of an undo or redo are not recorded again.
    if (undoing)
        return false;

    if (!transactionName.empty())
        pendingName = transactionName;

    // On failure the action is dropped along with every transaction, and the manager stays dirty
    // even though nothing is left to undo.
    if (!action->Perform())
    {
        dirty = true;
        DropAllTransactions(false);
        return false;
    }
    const TimeCounters::Scope recording(TimeCounters::undoRecord);

    Transaction* transaction = newTransactionPending ? nullptr : GetUndoTransaction();
    if (transaction != nullptr)
    {
        if (!transaction->actions.empty())
        {
            UndoableAction* last = transaction->actions.back().get();
            // The merged action takes the place of the last one: the last one's units leave the
            // total here, and the merged action's units are added below.
            if (auto merged = last->CreateCoalescedAction(action.get()))
            {
                totalUnits -= last->GetSizeInUnits();
                transaction->actions.pop_back();
                action = std::move(merged);
            }
        }
    }
    else
    {
        auto opened = std::make_unique<Transaction>();
        opened->name = pendingName;
        opened->time.update();
        transaction = opened.get();
        // Inserted at the position, so any redo entries after it are removed by
        // ClearFutureTransactions below.
        transactions.insert(transactions.begin() + position, std::move(opened));
        ++position;
    }

    totalUnits += action->GetSizeInUnits();
    transaction->actions.push_back(std::move(action));
    newTransactionPending = false;
    ClearFutureTransactions();
    return true;
}

bool UndoManager::IsPerformingAction()
{
    return performDepth.load() > 0;
}

void UndoManager::BeginNewTransaction(const std::string& name)
{
    newTransactionPending = true;
    pendingName = name;
}

void UndoManager::SetTransactionName(const std::string& name)
{
    pendingName = name;
}

void UndoManager::ClearFutureTransactions()
{
    // First drops every transaction from the position on, which is the redo side.
    while (transactions.size() > static_cast<size_t>(position))
        RemoveTransaction(transactions.size() - 1);

    if (position > 0)
    {
        // Then drops the oldest transactions until the budget holds. For example, a budget of 25
        // with three transactions of 10 units each removes the first one and stops at 20. The
        // minimum count is never cut into.
        while (totalUnits > maxUnits && transactions.size() > static_cast<size_t>(minTransactions))
        {
            RemoveTransaction(0);
            --position;
            dirty = true;
            if (position == 0)
                break;
        }
    }
    SendChangeMessage();
}

bool UndoManager::CanUndo()
{
    return position > 0 && static_cast<size_t>(position - 1) < transactions.size();
}

bool UndoManager::CanRedo()
{
    return position >= 0 && static_cast<size_t>(position) < transactions.size();
}

UndoManager::Transaction* UndoManager::GetUndoTransaction()
{
    return CanUndo() ? transactions[static_cast<size_t>(position - 1)].get() : nullptr;
}

UndoManager::Transaction* UndoManager::GetRedoTransaction()
{
    return CanRedo() ? transactions[static_cast<size_t>(position)].get() : nullptr;
}

std::string UndoManager::GetUndoDescription()
{
    const Transaction* transaction = GetUndoTransaction();
    return transaction != nullptr ? transaction->name : std::string();
}

std::string UndoManager::GetRedoDescription()
{
    const Transaction* transaction = GetRedoTransaction();
    return transaction != nullptr ? transaction->name : std::string();
}

bool UndoManager::Undo()
{
    return Replay(GetUndoTransaction(), true);
}

bool UndoManager::Redo()
{
    return Replay(GetRedoTransaction(), false);
}

bool UndoManager::Replay(Transaction* transaction, bool backwards)
{
    if (transaction == nullptr)
        return false;

    // Saved and restored so that a replay nested inside another leaves the flag as it found it.
    const bool wasUndoing = undoing;
    undoing = true;

    const size_t count = transaction->actions.size();
    bool succeeded = true;
    for (size_t i = 0; i < count; ++i)
    {
        // Undo runs the actions last to first; redo runs them first to last.
        UndoableAction& action = *transaction->actions[backwards ? count - 1 - i : i];
        if (!(backwards ? action.Undo() : action.Perform()))
        {
            // A broken step invalidates the whole history, the transaction included.
            dirty = true;
            DropAllTransactions(false);
            succeeded = false;
            break;
        }
    }
    // The position moves only when every action succeeded; after a failure it is already 0.
    if (succeeded)
        position += backwards ? -1 : 1;

    pendingName.clear();
    // The next Perform opens a new transaction rather than adding to, or merging with, the one
    // just replayed.
    newTransactionPending = true;
    SendChangeMessage();
    undoing = wasUndoing;
    return succeeded;
}

bool UndoManager::UndoCurrentTransactionOnly()
{
    // Undoes only while the transaction before the position is still open for recording; after
    // BeginNewTransaction, Undo or Redo it refuses.
    return newTransactionPending ? false : Undo();
}

void UndoManager::DropAllTransactions(bool clearDirtyFlag)
{
    transactions.clear();
    totalUnits = 0;
    position = 0;
    if (clearDirtyFlag)
        dirty = false;
    SendChangeMessage();
}

void UndoManager::ClearUndoHistory()
{
    DropAllTransactions(true);
}

bool UndoManager::IsDirty()
{
    // Reports dirty whenever there is anything to undo, even when the flag has been cleared.
    return dirty || CanUndo();
}

void UndoManager::SetDirty()
{
    dirty = true;
}

Poco::Timestamp UndoManager::GetTimeOfUndoTransaction()
{
    const Transaction* transaction = GetUndoTransaction();
    // A default Poco::Timestamp holds the current time, whereas Timestamp(0) below is the epoch.
    return transaction != nullptr ? transaction->time : Poco::Timestamp();
}

Poco::Timestamp UndoManager::GetTimeOfRedoTransaction()
{
    const Transaction* transaction = GetRedoTransaction();
    return transaction != nullptr ? transaction->time : Poco::Timestamp(0);
}

void UndoManager::GetActionsInCurrentTransaction(std::vector<UndoableAction*>& actions)
{
    // A pending new transaction means the one before the position is closed, so none counts as
    // current.
    if (newTransactionPending)
        return;
    if (Transaction* transaction = GetUndoTransaction())
        for (auto& action : transaction->actions)
            actions.push_back(action.get());
}

int32_t UndoManager::GetNumActionsInCurrentTransaction()
{
    if (newTransactionPending)
        return 0;
    const Transaction* transaction = GetUndoTransaction();
    return transaction != nullptr ? static_cast<int32_t>(transaction->actions.size()) : 0;
}

} // namespace Corvane
