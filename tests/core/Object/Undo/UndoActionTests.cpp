/*
 * Exercises the child create, child delete and value change undo actions against a performance
 * that holds a group of test notes. Creations and deletions are recorded through the group's
 * CreateChild and DeleteChild in undoable mode. The tests then walk the manager's undo and redo to
 * check counts, positions and note values. A chord whose notes cannot store themselves shows
 * deletions being kept through the chord's snapshot, and its one-shot write hook lets a test act
 * in the middle of that snapshot. Further cases cover actions that cannot be recorded, that fail
 * after their parent is renamed, that delete nothing, and that merge.
 */
#include "ModelTesting.h"

#include "MIDI/ChordWithTrigger.pb.h"
#include "Object/Undo/ChildCreateAction.h"
#include "Object/Undo/ChildDeleteAction.h"
#include "Object/Undo/ValueChangeAction.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>
#include <utility>

using namespace ModelTesting;

namespace
{

/** A chord note that does not store itself. */
class PlainNote : public ServerObject
{
public:
    explicit PlainNote(const char* noteName)
        : ServerObject(noteName)
    {
        // The only content of a plain note; the chord copies it into and out of its message.
        AddParameter(note, "Note", &NoteDescriptor(), Value(60));
    }

    IntParameter note;
};

using PlainNoteGroup = DynamicSizeObjectGroup<PlainNote, 8>;

/** A chord whose notes are plain objects: only the chord as a whole can be stored. */
class TestChord : public StorableServerObject<ZelmProtocolMessage::ChordWithTrigger, ServerObject, false>
{
public:
    explicit TestChord(const char* chordName)
        : StorableServerObject(chordName)
    {
        // Adding the group as a child makes the chord the storable ancestor of its notes.
        AddChild(&notes);
    }

    void WriteToMessage(ZelmProtocolMessage::ChordWithTrigger& message) override
    {
        // std::exchange empties the hook before calling it, so it runs in just the next write, and
        // a write begun from inside the hook does not run it again.
        if (auto hook = std::exchange(whileWriting, nullptr))
            hook();
        // Writes one entry per note in group order, which ReadFromMessage relies on to put each
        // value back at the same index.
        for (int32_t i = 0; i < notes.GetNumChildren(); ++i)
            static_cast<PlainNote*>(notes.GetChild(i))
                ->note.CopyToIntParameterMessage(*message.add_notes()->mutable_note());
    }

    void ReadFromMessage(const ZelmProtocolMessage::ChordWithTrigger& message) override
    {
        // Resizes the group to the message first, so the loop below reads exactly one entry into
        // each note.
        notes.SetNumChildren(message.notes_size());
        for (int32_t i = 0; i < notes.GetNumChildren(); ++i)
            static_cast<PlainNote*>(notes.GetChild(i))
                ->note.CopyFromIntParameterMessage(message.notes(i).note());
    }

    PlainNoteGroup notes{"Notes"};

    /** Runs once, in the next write of the chord. */
    std::function<void()> whileWriting;
};

class UndoActionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Builds the tree before each test; the note group starts empty, as the first created
        // child lands at index 0.
        root.AddChild(&performance);
        performance.AddChild(&notes);
    }

    // The group's children are TestNote objects, and every test reads values through this cast.
    TestNote& Note(int32_t index) { return *static_cast<TestNote*>(notes.GetChild(index)); }

    std::vector<int32_t> NoteValues()
    {
        std::vector<int32_t> values;
        for (int32_t i = 0; i < notes.GetNumChildren(); ++i)
            values.push_back(Note(i).note.GetValue().ToInt());
        return values;
    }

    void SetNoteValues(const std::vector<int32_t>& values)
    {
        // Resizes first, then sets each value directly, so the setup is not recorded as undoable.
        notes.SetNumChildren(static_cast<int32_t>(values.size()));
        for (size_t i = 0; i < values.size(); ++i)
            Note(static_cast<int32_t>(i)).note.SetValue(Value(values[i]), ServerObject::directChangeMode);
    }

    template <typename Action> Action* OnlyAction()
    {
        std::vector<UndoableAction*> actions;
        manager.GetActionsInCurrentTransaction(actions);
        // Null unless the transaction holds exactly one action of the asked type, so one check
        // covers both count and kind.
        return actions.size() == 1 ? dynamic_cast<Action*>(actions.front()) : nullptr;
    }

    // Declared before root and performance, which are built with its pointer.
    std::unique_ptr<EngineContext> context = MakeEngineContext();
    TestRoot root{context.get()};
    TestPerformance performance{context.get()};
    TestNoteGroup notes{"Notes"};
    UndoManager& manager = performance.undoManager;
};

} // namespace

TEST_F(UndoActionTest, CreationRemembersWhatTheParentCouldCreate)
{
    SetNoteValues({0, 1, 2, 3, 4, 5});
    manager.BeginNewTransaction("Add notes");

    // With six notes the group makes only two of the three asked for; the action records that
    // count of 2, and the redo below reaches eight notes.
    EXPECT_EQ(notes.CreateChild(-1, 3, ServerObject::undoableChangeMode), 2);
    auto* action = OnlyAction<ChildCreateAction>();
    ASSERT_NE(action, nullptr);
    EXPECT_EQ(action->GetCount(), 2);
    // The recorded name is "6", the index the first new note takes after the six existing ones.
    EXPECT_EQ(action->GetChildName(), "6");

    ASSERT_TRUE(manager.Undo());
    EXPECT_EQ(NoteValues(), (std::vector<int32_t>{0, 1, 2, 3, 4, 5}));
    ASSERT_TRUE(manager.Redo());
    EXPECT_EQ(notes.GetNumChildren(), 8);
}

TEST_F(UndoActionTest, CreatingOneChildAndReadingIntoItBecomeOneAction)
{
    TestNote model("model");
    model.note.SetValue(Value(72), ServerObject::directChangeMode);
    std::string content;
    ASSERT_TRUE(model.WriteToBuffer(content));

    manager.BeginNewTransaction("Paste");
    ASSERT_EQ(notes.CreateChild(-1, 1, ServerObject::undoableChangeMode), 1);
    // Reading into the single child just created folds into the creation, so one ChildCreateAction
    // carries the read content.
    ASSERT_TRUE(Note(0).ReadFromBufferUndoable(content));
    auto* merged = OnlyAction<ChildCreateAction>();
    ASSERT_NE(merged, nullptr);
    EXPECT_EQ(merged->GetContent(), content);

    ASSERT_TRUE(manager.Undo());
    EXPECT_EQ(notes.GetNumChildren(), 0);
    ASSERT_TRUE(manager.Redo());
    // Redo recreates the child with the stored content, so its note is 72 rather than the default.
    EXPECT_EQ(NoteValues(), std::vector<int32_t>{72});

    // Two created children do not merge with a read into the first.
    manager.BeginNewTransaction("Paste two");
    ASSERT_EQ(notes.CreateChild(-1, 2, ServerObject::undoableChangeMode), 2);
    // The redo left one note, so Note(1) is the first of the two new children.
    ASSERT_TRUE(Note(1).ReadFromBufferUndoable(content));
    EXPECT_EQ(manager.GetNumActionsInCurrentTransaction(), 2);
}

TEST_F(UndoActionTest, DeletionKeepsTheChildrenAndUndoRestoresThem)
{
    SetNoteValues({10, 11, 12, 13});
    manager.BeginNewTransaction("Delete");
    // Deletes indices 1 and 2 from [10, 11, 12, 13], leaving [10, 13].
    EXPECT_TRUE(notes.DeleteChild(1, 2, ServerObject::undoableChangeMode));
    EXPECT_EQ(NoteValues(), (std::vector<int32_t>{10, 13}));

    ASSERT_TRUE(manager.Undo());
    EXPECT_EQ(NoteValues(), (std::vector<int32_t>{10, 11, 12, 13}));
    ASSERT_TRUE(manager.Redo());
    EXPECT_EQ(NoteValues(), (std::vector<int32_t>{10, 13}));
}

TEST_F(UndoActionTest, ADeletionReachingBeyondTheEndKeepsTheChildrenThatExist)
{
    SetNoteValues({20, 21, 22});
    manager.BeginNewTransaction("Delete the rest");
    // Asks for five notes from index 1 of three: the two that exist are deleted and kept, and the
    // call still succeeds.
    EXPECT_TRUE(notes.DeleteChild(1, 5, ServerObject::undoableChangeMode));
    EXPECT_EQ(NoteValues(), std::vector<int32_t>{20});

    ASSERT_TRUE(manager.Undo());
    EXPECT_EQ(NoteValues(), (std::vector<int32_t>{20, 21, 22}));
}

TEST_F(UndoActionTest, UndoOfADeletionBeyondTheEndAppends)
{
    SetNoteValues({0, 1, 2, 3, 4, 5});
    manager.BeginNewTransaction("Delete last two");
    ASSERT_TRUE(notes.DeleteChild(4, 2, ServerObject::undoableChangeMode));
    // After the recorded deletion leaves [0, 1, 2, 3], a direct deletion leaves [3]; undo's index
    // 4 is now past the end, so the kept notes 4 and 5 are appended.
    notes.DeleteChild(0, 3, ServerObject::directChangeMode); // not recorded

    ASSERT_TRUE(manager.Undo());
    EXPECT_EQ(NoteValues(), (std::vector<int32_t>{3, 4, 5}));
}

TEST_F(UndoActionTest, ChildrenThatCannotBeStoredAreKeptThroughTheirStorableAncestor)
{
    TestChord chord("Chord");
    performance.AddChild(&chord);
    chord.notes.SetNumChildren(3);
    for (int32_t i = 0; i < 3; ++i)
        static_cast<PlainNote*>(chord.notes.GetChild(i))
            ->note.SetValue(Value(40 + i), ServerObject::directChangeMode);

    manager.BeginNewTransaction("Delete note");
    // The deleted plain note cannot be kept by itself, so the action keeps the chord's snapshot
    // and path.
    ASSERT_TRUE(chord.notes.DeleteChild(1, 1, ServerObject::undoableChangeMode));
    auto* action = OnlyAction<ChildDeleteAction>();
    ASSERT_NE(action, nullptr);
    EXPECT_EQ(action->GetAncestorPath(), "|Performance|Chord");
    EXPECT_EQ(chord.notes.GetNumChildren(), 2);

    ASSERT_TRUE(manager.Undo());
    ASSERT_EQ(chord.notes.GetNumChildren(), 3);
    // The restored chord has the deleted note's 41 back at index 1.
    EXPECT_EQ(static_cast<PlainNote*>(chord.notes.GetChild(1))->note.GetValue().ToInt(), 41);
    performance.DetachChildren(performance.IndexOfChild(&chord), 1, false);
}

TEST_F(UndoActionTest, AKeptAncestorIsWrittenWhileTheEngineCallQueueIsHeld)
{
    // The ancestor's snapshot is taken as the other actions' snapshots are, holding the engine call
    // queue: a call that another thread hands to the engine meanwhile runs only after it.
    ObjectTesting::EngineStyleThread engine(*context);
    // A thread acting as the engine, taking calls from the engine call queue.
    engine.StartBlocks();
    TestChord chord("Chord");
    performance.AddChild(&chord);
    chord.notes.SetNumChildren(2);

    NotificationLog log;
    std::thread caller;
    ObjectTesting::Gate engineCallRan;
    // Runs inside the chord's snapshot write: it starts a thread that hands a call to the engine,
    // then waits before logging its own entry.
    chord.whileWriting = [&]
    {
        caller = std::thread(
            [&]
            {
                context->GetEngineCallQueue()->CallOnEngineThread([&] { log.Add("engine call"); });
                engineCallRan.Open();
            });
        // Long enough for the engine to take a call that is not held back; a held one runs after.
        engineCallRan.OpensWithin(std::chrono::milliseconds(200));
        log.Add("snapshot written");
    };
    manager.BeginNewTransaction("Delete note");
    EXPECT_TRUE(chord.notes.DeleteChild(1, 1, ServerObject::undoableChangeMode));
    // The caller thread was started inside the hook, so it is joined before the log is read.
    caller.join();
    // The snapshot entry comes first: the engine call ran only after the write had finished.
    EXPECT_EQ(log.Entries(), (std::vector<std::string>{"snapshot written", "engine call"}));
    performance.DetachChildren(performance.IndexOfChild(&chord), 1, false);
}

TEST_F(UndoActionTest, ADeletionThatCannotBeUndoneDoesNotHappen)
{
    // Neither the notes nor any ancestor store themselves.
    PlainNoteGroup loose("Loose");
    performance.AddChild(&loose);
    loose.SetNumChildren(2);

    // With no storable ancestor, the deletion is refused and both notes stay.
    EXPECT_FALSE(loose.DeleteChild(0, 1, ServerObject::undoableChangeMode));
    EXPECT_EQ(loose.GetNumChildren(), 2);
    EXPECT_FALSE(manager.CanUndo());
    performance.DetachChildren(performance.IndexOfChild(&loose), 1, false);
}

TEST_F(UndoActionTest, AnEmptyDeletionSucceedsWithoutTouchingTheModel)
{
    SetNoteValues({1, 2});
    // Built directly rather than through the manager; a count of zero leaves the model untouched
    // both ways.
    ChildDeleteAction action(&notes, 0, 0);
    EXPECT_TRUE(action.Perform());
    EXPECT_TRUE(action.Undo());
    EXPECT_EQ(NoteValues(), (std::vector<int32_t>{1, 2}));
}

TEST_F(UndoActionTest, UndoFailsAndSaysSoWhenItsObjectIsGone)
{
    manager.BeginNewTransaction("Add");
    ASSERT_EQ(notes.CreateChild(-1, 1, ServerObject::undoableChangeMode), 1);
    notes.SetName("Renamed");

    // After the rename the undo cannot find its group: it fails, the child stays, and the history
    // is dropped and marked dirty.
    EXPECT_FALSE(manager.Undo());
    EXPECT_EQ(notes.GetNumChildren(), 1);
    EXPECT_FALSE(manager.CanUndo());
    EXPECT_TRUE(manager.IsDirty());
    notes.SetName("Notes");
}

TEST_F(UndoActionTest, ValueChangesMergeOnlyForTheSamePath)
{
    IntParameter level, level2;
    performance.AddParameter(level, "Level", &NoteDescriptor(), Value(1));
    performance.AddParameter(level2, "Level2", &NoteDescriptor(), Value(1));

    // Built, not performed: both actions on level start from its value 1.
    ValueChangeAction first(&level, Value(2));
    ValueChangeAction second(&level, Value(3));
    ValueChangeAction other(&level2, Value(4));

    // Merging keeps first's old value 1 and takes second's new value 3.
    auto merged = first.CreateCoalescedAction(&second);
    ASSERT_NE(merged, nullptr);
    auto* mergedValue = static_cast<ValueChangeAction*>(merged.get());
    EXPECT_EQ(mergedValue->GetOldValue().ToInt(), 1);
    EXPECT_EQ(mergedValue->GetNewValue().ToInt(), 3);
    // Actions on different parameters never merge, in either order.
    EXPECT_EQ(first.CreateCoalescedAction(&other), nullptr);
    EXPECT_EQ(other.CreateCoalescedAction(&first), nullptr);

    // Level and Level2 were added one after the other, so a count of two from Level's index
    // detaches both.
    performance.DetachChildren(performance.IndexOfChild(&level), 2, false);
}

TEST_F(UndoActionTest, UndoAndRedoWalkValueAndChildEditsOfALiveModel)
{
    AudioDriverThread driver(*context);
    driver.StartBlocks();
    performance.AddToEngineCounter(1);

    manager.BeginNewTransaction("Add note");
    ASSERT_EQ(notes.CreateChild(-1, 2, ServerObject::undoableChangeMode), 2);
    manager.BeginNewTransaction("Set note");
    // Both settings of note 0 merge into one action from 60 to 62.
    Note(0).note.SetValue(Value(61), ServerObject::undoableChangeMode);
    Note(0).note.SetValue(Value(62), ServerObject::undoableChangeMode);
    EXPECT_EQ(manager.GetNumActionsInCurrentTransaction(), 1); // merged
    manager.BeginNewTransaction("Delete note");
    ASSERT_TRUE(notes.DeleteChild(1, 1, ServerObject::undoableChangeMode));
    EXPECT_EQ(NoteValues(), std::vector<int32_t>{62});

    // Undo walks back: the deleted note returns (62, 60), then the value returns to 60, then the
    // creation is removed.
    ASSERT_TRUE(manager.Undo());
    EXPECT_EQ(NoteValues(), (std::vector<int32_t>{62, 60}));
    ASSERT_TRUE(manager.Undo());
    EXPECT_EQ(NoteValues(), (std::vector<int32_t>{60, 60}));
    ASSERT_TRUE(manager.Undo());
    EXPECT_EQ(notes.GetNumChildren(), 0);

    // Three redos replay the creation, the value change and the deletion, in that order.
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(manager.Redo());
    EXPECT_EQ(NoteValues(), std::vector<int32_t>{62});

    driver.Stop(-1);
    performance.AddToEngineCounter(-1);
}
