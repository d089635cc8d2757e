/*
 * Tests how a stored sound writes itself to a sound library, loads rows back, and keeps its own
 * row and UUID apart from the row it was copied from. MemoryStore keeps the library in memory. It
 * registers itself as the store instance when built and keeps records in a map by row id. It puts
 * object files in a temporary folder named by UUID and logs the added and changed notifications.
 * Each test works on a TestSound watched by a NotificationLog and an IdentityLog. It writes or
 * loads, then compares the object's identity getters with the store's rows, files and event log.
 */
#include "ModelTesting.h"
#include "TempFolder.h"

#include "Object/DatabaseObject.h"
#include "Object/DynamicTypedObject.h"
#include "Object/Files/CodedStreamOutput.h"
#include "Object/Files/FileInfo.h"
#include "Object/Storable/Uuid.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

using namespace Corvane;
using namespace ModelTesting;
namespace fs = std::filesystem;
using Record = ZelmProtocolMessage::SoundDatabase::Record;

namespace
{

/** The sound database and library in memory: rows by id, stored-object files in a folder named by
    UUID, and a log of the notifications the library sends.
*/
class MemoryStore : public DatabaseObjectStore
{
public:
    explicit MemoryStore(const fs::path& filesFolder)
        : folder(filesFolder)
    {
        // Registering makes this the store that the object code under test reaches. The destructor
        // resets it to null, so nothing keeps using a store that has gone.
        SetInstance(this);
    }

    ~MemoryStore() override { SetInstance(nullptr); }

    bool ReadRecordByRowId(int64_t rowId, Record& record) override
    {
        auto found = rows.find(rowId);
        if (found == rows.end())
            return false;
        record = found->second;
        return true;
    }

    // Compares the given UUID with each row's stored UUID bytes. If nothing matches, rowId keeps
    // whatever the caller put in it. If several rows match, the highest id wins, because the map
    // is walked in ascending order.
    void FindRowIdForUuid(const Poco::UUID& uuid, int64_t& rowId) override
    {
        std::string bytes;
        Uuid::ToBytes(uuid, bytes);
        for (const auto& [id, row] : rows)
            if (row.info().uuid() == bytes)
                rowId = id;
    }

    // An id of 0 asks for a new row and takes the next free id, so the first insert becomes row 1.
    // A nonzero id creates or replaces exactly that row. With failWrites set it returns false
    // before changing any state, including lastInsertRowId.
    bool InsertOrReplaceRecord(const Record& record) override
    {
        if (failWrites)
            return false;
        Record row = record;
        if (row.id() == 0)
            row.set_id(nextRowId++);
        lastInsertRowId = row.id();
        rows[row.id()] = row;
        return true;
    }

    // Reports the id of the latest successful insert, and a replace counts as one.
    int64_t GetLastInsertRowId() override { return lastInsertRowId; }

    // An unknown row id yields a default Poco::UUID, which is the null UUID.
    Poco::UUID GetUuidForRowId(int64_t rowId) override
    {
        Poco::UUID uuid;
        auto found = rows.find(rowId);
        if (found != rows.end())
            Uuid::FromBytes(found->second.info().uuid(), uuid);
        return uuid;
    }

    // The file sits directly in folder under the UUID's text form. Changing folder later moves
    // where new files go.
    std::string GetObjectFilePath(const Poco::UUID& uuid) override
    {
        return (folder / uuid.toString()).string();
    }

    void AddListener(Listener* listener) override { listeners.insert(listener); }
    void RemoveListener(Listener* listener) override { listeners.erase(listener); }

    // Added rows are only logged, and listeners are not told of them.
    void NotifySoundsAdded(const RowIdSet& rowIds) override { Log("added", rowIds); }

    void NotifySoundsChanged(const RowIdSet& rowIds) override
    {
        Log("changed", rowIds);
        // The loop runs over a copy of the listener set, so a listener that adds or removes itself
        // inside SoundsChanged cannot invalidate it.
        for (Listener* listener : std::set<Listener*>(listeners))
            listener->SoundsChanged(rowIds);
    }

    /** A row written by someone else: its record only. */
    int64_t AddRow(const std::string& name, const Poco::UUID& uuid)
    {
        // Takes the next id just as an insert with id 0 would. It writes no object file and leaves
        // lastInsertRowId and the event log untouched, so loading such a row finds no file under
        // its UUID.
        Record row;
        row.set_id(nextRowId++);
        row.mutable_info()->set_name(name);
        Uuid::ToBytes(uuid, *row.mutable_info()->mutable_uuid());
        rows[row.id()] = row;
        return row.id();
    }

    fs::path folder;
    // Tests read and edit these records directly to imitate changes made in the library by someone
    // else.
    std::map<int64_t, Record> rows;
    // AddRow and InsertOrReplaceRecord both draw ids from this counter, so their rows cannot
    // collide.
    int64_t nextRowId = 1;
    int64_t lastInsertRowId = 0;
    bool failWrites = false;
    std::set<Listener*> listeners;
    // Holds entries such as "added 3" or "changed 3", one for each row id in each notified set.
    std::vector<std::string> events;

private:
    void Log(const std::string& what, const RowIdSet& rowIds)
    {
        // Writes one entry per row id, in the order RowIdSet::ForEach yields them.
        rowIds.ForEach([&](int64_t row) { events.push_back(what + " " + std::to_string(row)); });
    }
};

/** A stored sound: a note and a velocity, with a "Name" child, stored as NoteAndVelocity. */
class TestSound
    : public StorableServerObject<ZelmProtocolMessage::NoteAndVelocity, DatabaseObject<ServerObject>, false>
{
public:
    // isModified fixes what IsModified reports. The tests use true for an object that keeps its
    // own database row, and false for one that only records the row it wrote as copied-from.
    TestSound(EngineContext* engineContext, bool isModified)
        : StorableServerObject("Sound")
        , context(engineContext)
        , modified(isModified)
    {
        // The base keeps this Name child in step with the object info's name, as
        // TheNameChildAndTheInfoFollowEachOther checks.
        AddParameter(name, "Name", &GetNameStringParameterDescriptor(), Value(std::string()));
        AddParameter(note, "Note", &NoteDescriptor(), Value(60));
    }

    ObjectTree* GetObjectTree() override { return context; }
    bool IsModified() override { return modified; }
    const int32_t* GetDatabaseTypes() override
    {
        // The unmodified-write test expects the written row's data_type to equal the first entry
        // here.
        static const int32_t types[] = {3, 0};
        return types;
    }

    void WriteToMessage(ZelmProtocolMessage::NoteAndVelocity& message) override
    {
        // Only the note is written into the message. A loaded object gets its name from the row's
        // info instead, as the load test shows.
        note.CopyToIntParameterMessage(*message.mutable_note());
    }

    void ReadFromMessage(const ZelmProtocolMessage::NoteAndVelocity& message) override
    {
        note.CopyFromIntParameterMessage(message.note());
    }

    EngineContext* context;
    bool modified;
    StringParameter name;
    IntParameter note;
};

/** Counts the identity and info notifications. */
class IdentityLog : public Object::Listener
{
public:
    void ObjectInfoChanged(Object*) override { ++infoChanged; }
    // duringWrite separates identity changes made by WriteToDatabase from those made by loads and
    // UUID lookups, and the tests compare these strings.
    void ObjectDatabaseIdChanged(Object*, bool duringWrite) override
    {
        events.push_back(duringWrite ? "id changed in write" : "id changed");
    }

    int infoChanged = 0;
    std::vector<std::string> events;
};

class ClockProduct : public TestProduct
{
public:
    // Tests can switch this off to see that a rewrite without a valid clock leaves the stored
    // times alone.
    bool IsDateTimeValid(ObjectTree*) const override { return clockValid; }
    bool clockValid = true;
};

// Each test gets a fresh temp folder, a store over it, an engine context and an unmodified
// TestSound watched by both logs. The store and the context are declared before the sound, so both
// exist when the sound is built and still exist when it is destroyed.
struct DatabaseObjectTest : ::testing::Test
{
    DatabaseObjectTest()
    {
        log.Watch(sound);
        sound.AddListener(&identity);
    }

    // identity is declared last and so destroyed first. Removing it here, before any member is
    // destroyed, keeps sound from holding a pointer to a dead listener.
    ~DatabaseObjectTest() override { sound.RemoveListener(&identity); }

    // Random UUIDs keep rows added within one test from matching each other by accident.
    Poco::UUID Random() { return Poco::UUIDGenerator::defaultGenerator().createRandom(); }

    ObjectTesting::TempFolder folder;
    MemoryStore store{folder.path};
    std::unique_ptr<EngineContext> context = MakeEngineContext();
    TestSound sound{context.get(), false};
    NotificationLog log;
    IdentityLog identity;
};

} // namespace

// An unmodified object writes a new row with a fresh random UUID but does not adopt it. Only the
// copied-from pair points at the row, and its own row id and UUID stay empty. The store logs one
// "added" entry.
TEST_F(DatabaseObjectTest, AnUnmodifiedObjectBecomesACopyOfTheRowItWrote)
{
    sound.note.SetValue(Value(72), ServerObject::directChangeMode);
    const int64_t row = sound.WriteToDatabase(0, nullptr);
    ASSERT_NE(row, 0);

    EXPECT_EQ(sound.GetDatabaseRowId(), 0);
    EXPECT_TRUE(sound.GetDatabaseUuid().isNull());
    EXPECT_EQ(sound.GetCopiedFromDatabaseRowId(), row);
    EXPECT_EQ(sound.GetCopiedFromDatabaseUuid(), store.GetUuidForRowId(row));
    EXPECT_FALSE(store.GetUuidForRowId(row).isNull()) << "a new random UUID";
    EXPECT_EQ(store.rows[row].data_type(), 3);
    EXPECT_EQ(identity.events, std::vector<std::string>{"id changed in write"});
    EXPECT_EQ(store.events, std::vector<std::string>{"added " + std::to_string(row)});
    EXPECT_TRUE(fs::exists(store.GetObjectFilePath(store.GetUuidForRowId(row))));
    EXPECT_TRUE(sound.IsListening());
    EXPECT_EQ(sound.GetAccessState(), 0);

    // Seeded with other text to show that the call replaces it with the 16 UUID bytes of the
    // copied-from row.
    std::string bytes = "untouched";
    sound.GetCopiedFromUuidBytes(bytes);
    EXPECT_EQ(bytes.size(), 16u);
}

// A modified object adopts the row it writes. Rewriting that row keeps the same UUID and the
// stored creation time. With the product's clock reported invalid, last_modified stays at the
// first write's value, which the test expects to equal that write's creation time.
TEST_F(DatabaseObjectTest, AModifiedObjectKeepsItsRowAndRewritesIt)
{
    ClockProduct product;
    TestSound own(context.get(), true);
    const int64_t row = own.WriteToDatabase(0, nullptr);
    ASSERT_NE(row, 0);
    EXPECT_EQ(own.GetDatabaseRowId(), row);
    const Poco::UUID uuid = own.GetDatabaseUuid();
    EXPECT_FALSE(uuid.isNull());
    const uint64_t created = store.rows[row].info().created_unix_time();
    EXPECT_GT(created, 0u) << "the product's clock is valid";

    // Setting 5 in both the stored row and the object's info lets the test see that the rewrite
    // does not restamp the creation time.
    store.rows[row].mutable_info()->set_created_unix_time(5);
    own.GetObjectInfo()->set_created_unix_time(5);
    product.clockValid = false;
    // Cleared so that only the rewrite's notification is checked, and a replace reports "changed"
    // rather than "added".
    store.events.clear();
    EXPECT_EQ(own.WriteToDatabase(row, nullptr), row);
    EXPECT_EQ(own.GetDatabaseUuid(), uuid);
    EXPECT_EQ(store.rows[row].info().created_unix_time(), 5u) << "kept";
    EXPECT_EQ(store.rows[row].info().last_modified_unix_time(), created) << "untouched without a valid clock";
    EXPECT_EQ(store.events, std::vector<std::string>{"changed " + std::to_string(row)});
}

// A row id of 0 asks for a new row even from an object that already owns one. The object moves to
// the new row and a new UUID, and the first row keeps its UUID.
TEST_F(DatabaseObjectTest, WritingToNoRowMakesANewRowAlsoForAnObjectWithItsOwn)
{
    TestSound own(context.get(), true);
    const int64_t first = own.WriteToDatabase(0, nullptr);
    const Poco::UUID firstUuid = own.GetDatabaseUuid();
    ASSERT_NE(first, 0);

    const int64_t second = own.WriteToDatabase(0, nullptr);
    ASSERT_NE(second, 0);
    EXPECT_NE(second, first) << "a backup must not overwrite the row it was made from";
    EXPECT_EQ(store.rows.size(), 2u);
    EXPECT_EQ(Uuid::UuidOf(store.rows[first].info().uuid()), firstUuid) << "the first row is left as it was";
    EXPECT_NE(own.GetDatabaseUuid(), firstUuid);
    EXPECT_EQ(own.GetDatabaseRowId(), second);
}

// Passing the UUID of an existing row makes the write replace that row under the same UUID. The
// store then still holds one row and reports it as changed.
TEST_F(DatabaseObjectTest, WritingWithTheUuidOfAnExistingRowReplacesThatRow)
{
    const Poco::UUID existing = Random();
    const int64_t row = store.AddRow("Old", existing);
    TestSound own(context.get(), true);
    EXPECT_EQ(own.WriteToDatabase(0, &existing), row);
    EXPECT_EQ(own.GetDatabaseUuid(), existing);
    EXPECT_EQ(store.rows.size(), 1u);
    EXPECT_EQ(store.events, std::vector<std::string>{"changed " + std::to_string(row)});
}

// Loading a row into an unmodified object copies its note and the row's current name. The object's
// own identity stays empty and only the copied-from pair moves. Loading the same row again raises
// no identity notification, and loading with true makes the object take the row as its own.
TEST_F(DatabaseObjectTest, LoadingAnotherRowKeepsTheIdentityAndRecordsTheSource)
{
    TestSound source(context.get(), true);
    source.note.SetValue(Value(40), ServerObject::directChangeMode);
    source.name.SetValue(Value(std::string("Bass")), ServerObject::directChangeMode);
    const int64_t row = source.WriteToDatabase(0, nullptr);
    store.rows[row].mutable_info()->set_name("Deep Bass"); // renamed in the library since

    ASSERT_TRUE(sound.LoadFromDatabase(row, false));
    EXPECT_EQ(sound.note.GetValue().GetInt(), 40);
    EXPECT_STREQ(sound.name.GetValue().GetText(), "Deep Bass") << "the database's name wins";
    EXPECT_EQ(sound.GetDatabaseRowId(), 0);
    EXPECT_TRUE(sound.GetDatabaseUuid().isNull());
    EXPECT_EQ(sound.GetCopiedFromDatabaseRowId(), row);
    EXPECT_EQ(sound.GetCopiedFromDatabaseUuid(), source.GetDatabaseUuid());
    EXPECT_EQ(identity.events, std::vector<std::string>{"id changed"});

    ASSERT_TRUE(sound.LoadFromDatabase(row, false));
    EXPECT_EQ(identity.events.size(), 1u) << "the same row again changes no identity";

    ASSERT_TRUE(sound.LoadFromDatabase(row, true));
    EXPECT_EQ(sound.GetDatabaseRowId(), row) << "as itself";
    EXPECT_EQ(sound.GetDatabaseUuid(), source.GetDatabaseUuid());
}

// The row carries the item's UUID, but the only file is written under the collection's UUID, and
// it holds three stored sounds. The load succeeds with note 20, so it reads the sound from the
// collection file rather than from a file of the item's own.
TEST_F(DatabaseObjectTest, AFactoryItemIsReadFromItsCollectionFile)
{
    // Items 0 to 2 of a collection, with the notes 0, 10 and 20.
    const std::string itemBytes("Zelm\x00\x00\x00\x00\x08\x00\x00\x00\x02\x00\x00\x00", 16);
    std::string collectionBytes = itemBytes;
    // The collection's UUID is the item's UUID with its last four bytes replaced by 0xFF.
    collectionBytes.replace(12, 4, 4, '\xFF');
    Poco::UUID item;
    Poco::UUID collection;
    ASSERT_TRUE(Uuid::FromBytes(itemBytes, item));
    ASSERT_TRUE(Uuid::FromBytes(collectionBytes, collection));

    ZelmProtocolMessage::FileInfo header;
    header.set_zelm_file_version(1);
    FileInfo::AddPayloadInfo(header, sound.GetStorageTypeName(), 0, 3);
    CodedStreamOutput output;
    ASSERT_TRUE(output.Open(store.GetObjectFilePath(collection), 0, true, false));
    // The header goes first, then one blob per item in order, each being the buffer form of a
    // TestSound.
    FileInfo::WriteHeader(header, output);
    for (int32_t i = 0; i < 3; ++i)
    {
        TestSound itemSound(context.get(), false);
        itemSound.note.SetValue(Value(i * 10), ServerObject::directChangeMode);
        std::string buffer;
        ASSERT_TRUE(itemSound.WriteToBuffer(buffer));
        output.WriteBlob(buffer);
    }
    ASSERT_TRUE(output.Close());

    const int64_t row = store.AddRow("Factory Piano", item);
    ASSERT_TRUE(sound.LoadFromDatabase(row, false));
    EXPECT_EQ(sound.note.GetValue().GetInt(), 20);
    EXPECT_EQ(sound.GetCopiedFromDatabaseRowId(), row);
}

// Tries three rows that cannot be loaded: one without a file, one labelled by its set byte 6, and
// an id with no row at all. Each load, whether as a copy or as itself, must fail and leave the
// object's row, UUID, copied-from row, info name and access state unchanged.
TEST_F(DatabaseObjectTest, AFailedLoadLeavesTheIdentityAsItWas)
{
    TestSound own(context.get(), true);
    own.name.SetValue(Value(std::string("Mine")), ServerObject::directChangeMode);
    const int64_t ownRow = own.WriteToDatabase(0, nullptr);
    const Poco::UUID ownUuid = own.GetDatabaseUuid();

    const int64_t fileless = store.AddRow("No File", Random());
    Poco::UUID factoryLike;
    const std::string factoryBytes("Zelm\x00\x00\x01\x00\x00\x00\x00\x00\x02\x00\x00\x00", 16);
    Uuid::FromBytes(factoryBytes, factoryLike);
    const int64_t notFactory = store.AddRow("Byte 6 set", factoryLike);

    for (int64_t row : {fileless, notFactory, int64_t{999}})
    {
        EXPECT_FALSE(own.LoadFromDatabase(row, false)) << row;
        EXPECT_FALSE(own.LoadFromDatabase(row, true)) << row;
        EXPECT_EQ(own.GetDatabaseRowId(), ownRow);
        EXPECT_EQ(own.GetDatabaseUuid(), ownUuid);
        EXPECT_EQ(own.GetCopiedFromDatabaseRowId(), 0);
        EXPECT_EQ(own.GetObjectInfo()->name(), "Mine");
        EXPECT_EQ(own.GetAccessState(), 0);
    }
}

// When the store refuses the record, WriteToDatabase returns 0 and sends no notification. The
// object file's bytes are put back to the last good version, and the object keeps its row id.
TEST_F(DatabaseObjectTest, AFailedWriteReportsZeroAndKeepsTheLastGoodCopy)
{
    TestSound own(context.get(), true);
    own.note.SetValue(Value(50), ServerObject::directChangeMode);
    const int64_t row = own.WriteToDatabase(0, nullptr);
    const std::string path = store.GetObjectFilePath(own.GetDatabaseUuid());
    const std::string good = ObjectTesting::ReadFileBytes(path);
    store.events.clear();

    own.note.SetValue(Value(51), ServerObject::directChangeMode);
    store.failWrites = true;
    EXPECT_EQ(own.WriteToDatabase(row, nullptr), 0);
    EXPECT_TRUE(store.events.empty()) << "nobody is told of a write that failed";
    EXPECT_EQ(ObjectTesting::ReadFileBytes(path), good) << "the file matches the row again";
    EXPECT_EQ(own.GetDatabaseRowId(), row);

    // A file that cannot be replaced: the row is not touched and the old file stays.
    store.failWrites = false;
    TestSound fresh(context.get(), false);
    // The folder now lies below a path that is a plain file, so the object file cannot be created.
    // The write fails without adding a row, a copied-from pair or a UUID, and the earlier file
    // stays unchanged.
    store.folder = folder.path / "missing" / "deeper";
    fs::create_directories(folder.path / "missing");
    ObjectTesting::WriteFileBytes((folder.path / "missing" / "deeper").string(), "a file, not a folder");
    EXPECT_EQ(fresh.WriteToDatabase(0, nullptr), 0);
    EXPECT_EQ(store.rows.size(), 1u);
    EXPECT_EQ(fresh.GetCopiedFromDatabaseRowId(), 0);
    EXPECT_TRUE(fresh.GetDatabaseUuid().isNull());
    EXPECT_EQ(ObjectTesting::ReadFileBytes(path), good);
}

// Setting the Name child updates the info's name and fires one info notification, while other
// children leave the info alone. SetObjectInfo goes the other way: it renames the child but
// ignores the UUID in the info it is given.
TEST_F(DatabaseObjectTest, TheNameChildAndTheInfoFollowEachOther)
{
    const int before = identity.infoChanged;
    sound.name.SetValue(Value(std::string("Pad")), ServerObject::directChangeMode);
    EXPECT_EQ(sound.GetObjectInfo()->name(), "Pad");
    EXPECT_EQ(identity.infoChanged, before + 1);
    sound.note.SetValue(Value(30), ServerObject::directChangeMode);
    EXPECT_EQ(identity.infoChanged, before + 1) << "other children leave the info alone";

    TestSound own(context.get(), true);
    own.WriteToDatabase(0, nullptr);
    ZelmProtocolMessage::ObjectInfo info;
    info.set_name("Renamed");
    Uuid::ToBytes(Random(), *info.mutable_uuid());
    const Poco::UUID uuid = own.GetDatabaseUuid();
    own.SetObjectInfo(info);
    EXPECT_EQ(own.GetDatabaseUuid(), uuid) << "the UUID cannot be changed this way";
    EXPECT_STREQ(own.name.GetValue().GetText(), "Renamed");
}

// Valid UUID bytes make UpdateRowIdFromUuid find the row and set the copied-from pair, with one
// notification. Bytes 15 long, 17 long or empty clear the pair. Only the first of these notifies,
// because the later ones find the row already at 0.
TEST_F(DatabaseObjectTest, TheCopiedFromPairFollowsStoredUuids)
{
    const Poco::UUID source = Random();
    const int64_t row = store.AddRow("Source", source);
    std::string bytes;
    Uuid::ToBytes(source, bytes);

    sound.UpdateRowIdFromUuid(bytes);
    EXPECT_EQ(sound.GetCopiedFromDatabaseRowId(), row);
    EXPECT_EQ(identity.events, std::vector<std::string>{"id changed"});

    for (const std::string& broken : {bytes.substr(0, 15), bytes + "x", std::string()})
    {
        sound.UpdateRowIdFromUuid(broken);
        EXPECT_TRUE(sound.GetCopiedFromDatabaseUuid().isNull());
        EXPECT_EQ(sound.GetCopiedFromDatabaseRowId(), 0);
    }
    EXPECT_EQ(identity.events.size(), 2u) << "told only when the row changed";

    // For a UUID that has no row in the store, the output string is left as it was.
    sound.SetCopiedFromDatabaseUuid(Random());
    std::string written = "untouched";
    sound.GetCopiedFromUuidBytes(written);
    EXPECT_EQ(written, "untouched") << "no row for that UUID";
}

// A change notification for both rows reaches only the modified object, which takes the edited
// name from its row. sound is unmodified and holds its row only as copied-from, so it keeps its
// empty name.
TEST_F(DatabaseObjectTest, LibraryChangesReachOnlyModifiedListeningObjects)
{
    TestSound own(context.get(), true);
    const int64_t ownRow = own.WriteToDatabase(0, nullptr);
    const int64_t copyRow = sound.WriteToDatabase(0, nullptr);

    store.rows[ownRow].mutable_info()->set_name("Edited Elsewhere");
    store.rows[copyRow].mutable_info()->set_name("Also Edited");
    DatabaseObjectStore::RowIdSet changed;
    changed.AddRange(ownRow, ownRow + 1);
    changed.AddRange(copyRow, copyRow + 1);
    store.NotifySoundsChanged(changed);
    EXPECT_STREQ(own.name.GetValue().GetText(), "Edited Elsewhere");
    EXPECT_STREQ(sound.name.GetValue().GetText(), "") << "not modified";
}

// In undoable mode, CopyFromDatabase loads the row and records exactly one CopyFromDatabaseAction
// for that row in the open transaction. Undo restores note 72 and redo brings back 40.
TEST_F(DatabaseObjectTest, AnUndoableCopyFromTheDatabaseIsUndoneAndRedone)
{
    TestSound source(context.get(), true);
    source.note.SetValue(Value(40), ServerObject::directChangeMode);
    source.name.SetValue(Value(std::string("Bass")), ServerObject::directChangeMode);
    const int64_t row = source.WriteToDatabase(0, nullptr);

    TestRoot root(context.get());
    TestPerformance performance(context.get());
    TestSound own(context.get(), false);
    root.AddChild(&performance);
    performance.AddChild(&own);
    own.note.SetValue(Value(72), ServerObject::directChangeMode);
    UndoManager& manager = performance.undoManager;

    manager.BeginNewTransaction("Load");
    ASSERT_TRUE(own.CopyFromDatabase(row, ServerObject::undoableChangeMode));
    EXPECT_EQ(own.note.GetValue().GetInt(), 40);
    EXPECT_EQ(own.GetCopiedFromDatabaseRowId(), row);
    std::vector<UndoableAction*> actions;
    manager.GetActionsInCurrentTransaction(actions);
    ASSERT_EQ(actions.size(), 1u);
    auto* copy = dynamic_cast<CopyFromDatabaseAction*>(actions.front());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->GetRowId(), row);

    ASSERT_TRUE(manager.Undo());
    EXPECT_EQ(own.note.GetValue().GetInt(), 72);
    ASSERT_TRUE(manager.Redo());
    EXPECT_EQ(own.note.GetValue().GetInt(), 40);

    // A row that cannot be read is not recorded as done.
    manager.BeginNewTransaction("Load missing");
    // A row that cannot be read makes the call return false and leaves the note at 40.
    EXPECT_FALSE(own.CopyFromDatabase(999, ServerObject::undoableChangeMode));
    EXPECT_EQ(own.note.GetValue().GetInt(), 40);
}
