/*
 * Tests the undo manager on its own, using scripted actions that log each perform and undo into a
 * shared Script and can be made to fail or to merge by key. Each scripted action reports the same
 * unit size, so the fixture's 1000-unit budget holds exactly 100 of them, which the trimming test
 * relies on. The cases cover trimming by budget and by minimum count, merging within a
 * transaction, naming and timing, dropping the redo branch, and refusing actions performed during
 * an undo. They also cover failure handling with its listener calls and the registry of live
 * managers.
 */
#include "Object/Undo/UndoManager.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using Corvane::ChangeBroadcaster;
using Corvane::ChangeListener;
using Corvane::UndoableAction;
using Corvane::UndoManager;

namespace
{

/** The shared state of scripted actions: what they did, in order, and what they answer. */
struct Script
{
    std::vector<std::string> done;
    bool failPerform = false;
    bool failUndo = false;
    // The size every action reports; at 10, the fixture's budget of 1000 holds 100 actions.
    int32_t units = 10;
};

/** An action that logs "do name" and "undo name" and merges with a following action of the same
    merge key.
*/
class ScriptedAction : public UndoableAction
{
public:
    ScriptedAction(Script& actionScript, std::string actionName, std::string key = {})
        : script(actionScript)
        , name(std::move(actionName))
        , mergeKey(std::move(key))
    {
    }

    bool Perform() override
    {
        // The call is logged before the result is returned, so a failing perform or undo still
        // appears in done.
        script.done.push_back("do " + name);
        return !script.failPerform;
    }

    bool Undo() override
    {
        script.done.push_back("undo " + name);
        return !script.failUndo;
    }

    int32_t GetSizeInUnits() override { return script.units; }

    std::unique_ptr<UndoableAction> CreateCoalescedAction(UndoableAction* next) override
    {
        auto* other = dynamic_cast<ScriptedAction*>(next);
        // An empty key never merges; otherwise only a ScriptedAction with the same key does.
        if (mergeKey.empty() || other == nullptr || other->mergeKey != mergeKey)
            return nullptr;
        // The merged action joins both names, as in "x1+x2", and reports one action's size.
        return std::make_unique<ScriptedAction>(script, name + "+" + other->name, mergeKey);
    }

    Script& script;
    std::string name;
    std::string mergeKey;
};

class CountingListener : public ChangeListener
{
public:
    // Counts callbacks, so tests can check how many change notifications each step sends.
    void ChangeListenerCallback(ChangeBroadcaster*) override { ++calls; }
    int calls = 0;
};

class UndoManagerTest : public ::testing::Test
{
protected:
    bool Do(const std::string& name, const std::string& transaction = {}, const std::string& key = {})
    {
        // Performs a scripted action with an optional transaction name and merge key, returning
        // the manager's result.
        return manager.Perform(std::make_unique<ScriptedAction>(script, name, key), transaction);
    }

    Script script;
    // A budget of 1000 units with a minimum of 0; the second argument is how many transactions
    // stay even over budget, as the minimum test shows.
    UndoManager manager{1000, 0};
};

} // namespace

TEST_F(UndoManagerTest, TheBudgetDropsTheOldestTransactions)
{
    // 101 transactions of 10 units each.
    for (int i = 1; i <= 101; ++i)
    {
        const std::string number = std::to_string(i);
        manager.BeginNewTransaction(std::string("t").append(number));
        ASSERT_TRUE(Do(std::string("a").append(number)));
    }

    // 1010 units exceed 1000: the first transaction went.
    EXPECT_EQ(manager.GetNumTransactions(), 100);
    EXPECT_EQ(manager.GetTotalUnits(), 1000);
    // 99 undos reach t2, the oldest kept; one more empties the undo side.
    for (int i = 0; i < 99; ++i)
        ASSERT_TRUE(manager.Undo());
    EXPECT_EQ(manager.GetUndoDescription(), "t2");
    ASSERT_TRUE(manager.Undo());
    EXPECT_FALSE(manager.CanUndo());
    EXPECT_FALSE(manager.Undo());
    EXPECT_TRUE(manager.IsDirty()); // history was lost
}

TEST_F(UndoManagerTest, AMinimumOfTransactionsIsKeptOverBudget)
{
    // A budget of 15 with a minimum of 2: after three 10-unit transactions, two stay, at 20 units
    // over budget.
    UndoManager small(15, 2);
    for (const char* name : {"a", "b", "c"})
    {
        small.BeginNewTransaction(name);
        small.Perform(std::make_unique<ScriptedAction>(script, name), {});
    }
    EXPECT_EQ(small.GetNumTransactions(), 2);
    EXPECT_EQ(small.GetTotalUnits(), 20);
}

TEST_F(UndoManagerTest, AHistoryWithinBudgetStaysClean)
{
    // Performed without BeginNewTransaction, yet it can still be undone and redone.
    Do("a");
    ASSERT_TRUE(manager.Undo());
    EXPECT_FALSE(manager.IsDirty());
    EXPECT_TRUE(manager.CanRedo());
}

TEST(UndoManagerDefault, KeepsNothingAndBecomesDirty)
{
    Script script;
    UndoManager& defaultManager = UndoManager::GetDefaultManager();
    // The default manager is shared across tests, so it is cleared first.
    defaultManager.ClearUndoHistory();

    EXPECT_TRUE(defaultManager.Perform(std::make_unique<ScriptedAction>(script, "a"), {}));
    EXPECT_EQ(script.done, std::vector<std::string>{"do a"});
    // It performs the action but keeps none of it, and stays dirty until its history is cleared.
    EXPECT_FALSE(defaultManager.CanUndo());
    EXPECT_TRUE(defaultManager.IsDirty());
    defaultManager.ClearUndoHistory();
    EXPECT_FALSE(defaultManager.IsDirty());
}

TEST_F(UndoManagerTest, ActionsOfOneTransactionMergeAndUndoTogether)
{
    // x1 opens the "Move" transaction; x2 shares its key and merges into it, while y has no key
    // and stays separate.
    Do("x1", "Move", "x");
    Do("x2", {}, "x");
    Do("y");
    EXPECT_EQ(manager.GetNumTransactions(), 1);
    EXPECT_EQ(manager.GetNumActionsInCurrentTransaction(), 2);
    // Two actions at 10 units each: the merged one counts once.
    EXPECT_EQ(manager.GetTotalUnits(), 20);

    std::vector<UndoableAction*> actions;
    manager.GetActionsInCurrentTransaction(actions);
    ASSERT_EQ(actions.size(), 2u);
    EXPECT_EQ(static_cast<ScriptedAction*>(actions[0])->name, "x1+x2");

    script.done.clear();
    ASSERT_TRUE(manager.Undo());
    // Undo runs the transaction's actions in reverse order, redo in forward order.
    EXPECT_EQ(script.done, (std::vector<std::string>{"undo y", "undo x1+x2"}));
    EXPECT_EQ(manager.GetNumActionsInCurrentTransaction(), 0);

    script.done.clear();
    ASSERT_TRUE(manager.Redo());
    EXPECT_EQ(script.done, (std::vector<std::string>{"do x1+x2", "do y"}));
}

TEST_F(UndoManagerTest, TransactionsAreNamedAndTimed)
{
    // With nothing to redo, the redo time is zero; the undo time is expected no earlier than a
    // stamp taken after the manager was built.
    EXPECT_EQ(manager.GetTimeOfRedoTransaction(), Poco::Timestamp(0));
    const Poco::Timestamp before;
    EXPECT_GE(manager.GetTimeOfUndoTransaction(), before);

    Do("a", "Change Tempo");
    manager.BeginNewTransaction("Add Track");
    Do("b");
    // The empty name given here is replaced by SetTransactionName before the action is performed.
    manager.BeginNewTransaction("");
    manager.SetTransactionName("Rename");
    Do("c");

    EXPECT_EQ(manager.GetUndoDescription(), "Rename");
    ASSERT_TRUE(manager.Undo());
    EXPECT_EQ(manager.GetRedoDescription(), "Rename");
    EXPECT_EQ(manager.GetUndoDescription(), "Add Track");
    ASSERT_TRUE(manager.Undo());
    EXPECT_EQ(manager.GetUndoDescription(), "Change Tempo");
    EXPECT_GE(manager.GetTimeOfUndoTransaction(), before);
    // The earliest remaining undo transaction is no later than the redo one.
    EXPECT_LE(manager.GetTimeOfUndoTransaction(), manager.GetTimeOfRedoTransaction());
}

TEST_F(UndoManagerTest, APerformAfterUndoDropsWhatCouldBeRedone)
{
    Do("a");
    manager.BeginNewTransaction("second");
    Do("b");
    ASSERT_TRUE(manager.Undo());
    ASSERT_TRUE(manager.CanRedo());

    // Performing after an undo discards the undone b, leaving a and c at 20 units.
    Do("c");
    EXPECT_FALSE(manager.CanRedo());
    EXPECT_EQ(manager.GetNumTransactions(), 2);
    EXPECT_EQ(manager.GetTotalUnits(), 20);
}

TEST_F(UndoManagerTest, ActionsRunByUndoAreNotRecorded)
{
    class ReentrantAction : public ScriptedAction
    {
    public:
        ReentrantAction(Script& actionScript, UndoManager& undoManager)
            : ScriptedAction(actionScript, "outer")
            , manager(undoManager)
        {
        }

        bool Undo() override
        {
            // A perform during the manager's undo returns false and does not run the nested
            // action.
            nestedResult = manager.Perform(std::make_unique<ScriptedAction>(script, "nested"), {});
            return true;
        }

        UndoManager& manager;
        bool nestedResult = true;
    };

    auto action = std::make_unique<ReentrantAction>(script, manager);
    ReentrantAction* outer = action.get();
    manager.Perform(std::move(action), {});
    ASSERT_TRUE(manager.Undo());

    EXPECT_FALSE(outer->nestedResult);
    // The overriding Undo logs nothing, so the only entry is the original perform.
    EXPECT_EQ(script.done, std::vector<std::string>{"do outer"});
    EXPECT_TRUE(manager.CanRedo());
}

TEST_F(UndoManagerTest, FailingActionsDropTheHistoryAndReportFailure)
{
    CountingListener listener;
    manager.AddChangeListener(&listener);
    // Registered twice, the listener still gets one call per change, as the count of 2 after two
    // performs shows.
    manager.AddChangeListener(&listener);

    Do("a");
    manager.BeginNewTransaction("b");
    Do("b");
    EXPECT_EQ(listener.calls, 2);

    script.failUndo = true;
    EXPECT_FALSE(manager.Undo());
    EXPECT_FALSE(manager.CanUndo());
    EXPECT_FALSE(manager.CanRedo());
    EXPECT_TRUE(manager.IsDirty());
    EXPECT_EQ(listener.calls, 4); // the history dropped, then the end of the undo

    script.failUndo = false;
    Do("c");
    ASSERT_TRUE(manager.Undo());
    script.failPerform = true;
    EXPECT_FALSE(manager.Redo());
    EXPECT_FALSE(manager.CanRedo());

    EXPECT_FALSE(Do("d"));
    EXPECT_FALSE(manager.CanUndo());
    // A null action is refused.
    EXPECT_FALSE(manager.Perform(nullptr, {}));

    manager.RemoveChangeListener(&listener);
    manager.ClearUndoHistory();
    // Tally: 2 performs, 2 for the failed undo, 1 for c, 1 for its undo, 2 for the failed redo and
    // 1 for the failed d make 9, so the null perform sends none and the clear comes after removal.
    EXPECT_EQ(listener.calls, 9); // two per failed undo or redo, one per other change
    EXPECT_FALSE(manager.IsDirty());
}

TEST_F(UndoManagerTest, OnlyAnOpenTransactionCanBeUndoneAlone)
{
    Do("a");
    manager.BeginNewTransaction("next");
    // A new transaction with nothing in it yet cannot be undone alone.
    EXPECT_FALSE(manager.UndoCurrentTransactionOnly());
    Do("b");
    EXPECT_TRUE(manager.UndoCurrentTransactionOnly());
    // Only b is undone; a, from the earlier transaction, stays.
    EXPECT_EQ(script.done.back(), "undo b");
}

TEST(UndoManagerRegistry, KnowsLiveManagersOnly)
{
    EXPECT_TRUE(UndoManager::IsLiveManager(&UndoManager::GetDefaultManager()));
    auto manager = std::make_unique<UndoManager>(100, 0);
    const Corvane::UndoManagerBase* address = manager.get();
    // A manager counts as live from construction until destruction; null never does.
    EXPECT_TRUE(UndoManager::IsLiveManager(address));
    manager.reset();
    EXPECT_FALSE(UndoManager::IsLiveManager(address));
    EXPECT_FALSE(UndoManager::IsLiveManager(nullptr));
}
