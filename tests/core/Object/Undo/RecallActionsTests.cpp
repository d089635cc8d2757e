/*
 * Tests the undoable recall actions: copying an object from a database row, reading it from a
 * buffer and recalling default settings. A recall first takes a snapshot of the object's stored
 * form; Undo writes the snapshot back, and Redo recalls again while keeping the snapshot it first
 * took. StoredNote can be made to fail writing its stored form, showing that a recall whose
 * snapshot cannot be taken changes nothing and records no undo step. The fixture builds a sound
 * library over a temporary folder and a root, performance and note tree, and uses the
 * performance's undo manager.
 */
#include "ModelTesting.h"
#include "TempFolder.h"

#include "Database/SoundLibrary/SoundLibrary.h"
#include "Object/DatabaseObject.h"
#include "Object/Files/FileSystem.h"
#include "Object/Undo/RecallActions.h"

#include <gtest/gtest.h>

#include <functional>

using namespace ModelTesting;

namespace
{

/** A chord note kept in the sound database. Its stored form can be made unwritable, as a form too
    large to serialise would be.
*/
class StoredNote : public DatabaseObject<TestNote>
{
public:
    explicit StoredNote(const char* name)
        : DatabaseObject(name)
    {
    }

    const int32_t* GetDatabaseTypes() override
    {
        // Static, so the returned pointer stays valid after the call.
        static const int32_t types[] = {3, 0};
        return types;
    }

    bool WriteToBuffer(std::string& buffer) override
    {
        // Leaves partial content in the buffer and still returns false, so callers must go by the
        // result, not by whether the buffer was filled.
        if (unwritable)
            buffer = "partial";
        return !unwritable && DatabaseObject::WriteToBuffer(buffer);
    }

    void Set(int32_t noteValue, int32_t velocityValue)
    {
        // Direct changes are not recorded with the undo manager, which lets tests set up state
        // without adding undo steps.
        note.SetValue(Value(noteValue), directChangeMode);
        velocity.SetValue(Value(velocityValue), directChangeMode);
    }

    std::string Stored()
    {
        std::string buffer;
        // Calls the base writer, so the content can be read even while the note is unwritable.
        DatabaseObject::WriteToBuffer(buffer);
        return buffer;
    }

    bool unwritable = false;
};

/** A real sound library in a temporary storage root, and a note in a performance's tree. */
class RecallActionsTest : public ::testing::Test
{
protected:
    RecallActionsTest()
    {
        // The tree is linked in the body, after all members are built.
        root.AddChild(&performance);
        performance.AddChild(&own);
    }

    /** A row holding a note of 40 with velocity 90. */
    int64_t StoreSource()
    {
        StoredNote source("Source");
        source.Set(40, 90);
        return source.WriteToDatabase(0, nullptr);
    }

    template <typename Action> Action* OnlyAction()
    {
        std::vector<UndoableAction*> actions;
        manager.GetActionsInCurrentTransaction(actions);
        // Null when the transaction holds anything other than exactly one action of the asked
        // type.
        return actions.size() == 1 ? dynamic_cast<Action*>(actions.front()) : nullptr;
    }

    /** The library over the root, started first and deleted after the objects that listen to it. */
    struct Library
    {
        explicit Library(const std::filesystem::path& root)
        {
            if (!FileSystem::GetInstance()->Initialize(root, false))
                throw std::runtime_error("cannot make the storage root");
            SoundLibrary::GetInstance()->Initialize();
        }
        // Deletes the library the constructor started; as the earlier member it is destroyed after
        // the context and the tree objects.
        ~Library() { delete SoundLibrary::GetExistingInstance(); }
    };

    ObjectTesting::TempFolder folder;
    // Declared before the context and the objects so the library exists before they are built.
    Library library{folder.path};
    std::unique_ptr<EngineContext> context = MakeEngineContext();
    TestRoot root{context.get()};
    TestPerformance performance{context.get()};
    StoredNote own{"Note"};
    UndoManager& manager = performance.undoManager;
};

} // namespace

TEST_F(RecallActionsTest, ADatabaseCopyIsUndoneExactlyAndRedoneFromTheSameSnapshot)
{
    const int64_t row = StoreSource();
    ASSERT_GT(row, 0);
    own.Set(72, 110);
    const std::string before = own.Stored();

    manager.BeginNewTransaction("Load");
    ASSERT_TRUE(own.CopyFromDatabase(row, ServerObject::undoableChangeMode));
    EXPECT_EQ(own.note.GetValue().ToInt(), 40);
    EXPECT_EQ(own.velocity.GetValue().ToInt(), 90);
    auto* copy = OnlyAction<CopyFromDatabaseAction>();
    ASSERT_NE(copy, nullptr);
    // The snapshot is the content from before the copy: note 72, velocity 90 becoming 110.
    EXPECT_EQ(copy->GetSnapshot(), before);
    EXPECT_TRUE(copy->GetRecallResult());

    ASSERT_TRUE(manager.Undo());
    EXPECT_EQ(own.Stored(), before);

    // A change that is not recorded: a snapshot taken again would keep it.
    own.Set(73, 111);
    // Redo copies the row again (note 40) but keeps the first snapshot, so the next Undo returns
    // to 72/110, not to 73/111.
    ASSERT_TRUE(manager.Redo());
    EXPECT_EQ(own.note.GetValue().ToInt(), 40);
    EXPECT_EQ(copy->GetSnapshot(), before);
    ASSERT_TRUE(manager.Undo());
    EXPECT_EQ(own.Stored(), before);
}

TEST_F(RecallActionsTest, NothingIsRecalledWhenTheSnapshotCannotBeTaken)
{
    const int64_t row = StoreSource();
    StoredNote model("Model");
    model.Set(20, 30);
    const std::string content = model.Stored();

    struct Case
    {
        const char* name;
        std::function<bool()> recall;
        // When false, the writable pass only checks that the failing attempt changed nothing.
        bool recallsOnceWritable; // no stored defaults here
    };
    const Case cases[] = {
        {"copy from the database",
         [&] { return own.CopyFromDatabase(row, ServerObject::undoableChangeMode); }, true},
        {"read from a buffer", [&] { return own.ReadFromBufferUndoable(content); }, true},
        {"recall defaults", [&] { return own.RecallDefaultSettingsUndoable(); }, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        own.unwritable = false;
        own.Set(72, 110);
        const std::string before = own.Stored();
        const int64_t copiedFrom = own.GetCopiedFromDatabaseRowId();

        own.unwritable = true;
        manager.BeginNewTransaction(c.name);
        // The snapshot cannot be taken, so the recall is refused before anything changes.
        EXPECT_FALSE(c.recall());
        EXPECT_EQ(own.Stored(), before) << "the old content is kept";
        EXPECT_EQ(own.GetCopiedFromDatabaseRowId(), copiedFrom);
        // No undo step is recorded for the refused recall.
        EXPECT_FALSE(manager.CanUndo());

        // Once the form can be written the same recall goes through.
        own.unwritable = false;
        manager.BeginNewTransaction(c.name);
        if (c.recallsOnceWritable)
        {
            ASSERT_TRUE(c.recall());
            ASSERT_TRUE(manager.Undo());
            EXPECT_EQ(own.Stored(), before);
        }
    }
}

TEST_F(RecallActionsTest, AFailedRecallIsReportedWithItsSnapshotTaken)
{
    own.Set(72, 110);
    const std::string before = own.Stored();
    CopyFromDatabaseAction missing(&own, 999);
    // Row 999 holds no note, so Perform fails, yet the snapshot was taken and the content is
    // unchanged.
    EXPECT_FALSE(missing.Perform());
    EXPECT_FALSE(missing.GetRecallResult());
    EXPECT_EQ(missing.GetSnapshot(), before);
    EXPECT_EQ(own.Stored(), before);
}

TEST_F(RecallActionsTest, UndoAfterTheObjectWasDeletedFailsAndChangesNothing)
{
    const int64_t row = StoreSource();
    own.Set(72, 110);
    manager.BeginNewTransaction("Load");
    ASSERT_TRUE(own.CopyFromDatabase(row, ServerObject::undoableChangeMode));
    // Detaches the note from the performance after the copy; its Undo then fails.
    performance.DetachChildren(performance.IndexOfChild(&own), 1, false);

    EXPECT_FALSE(manager.Undo());
    // The failed Undo leaves the copied value in place.
    EXPECT_EQ(own.note.GetValue().ToInt(), 40);

    // Nor does a new action find it.
    CopyFromDatabaseAction again(&own, row);
    EXPECT_FALSE(again.Perform());
    // An action made for the detached note takes no snapshot.
    EXPECT_TRUE(again.GetSnapshot().empty());
}
