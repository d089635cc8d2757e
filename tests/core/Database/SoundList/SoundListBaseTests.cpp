/*
 * Tests SoundListBase through TestSoundList, which keeps its items in a deque and writes and reads
 * them with the base's common-field helpers. An item holds a database row id as an Int64 value. It
 * is written to a message as that row's record UUID and read back as whichever row now holds that
 * UUID. SetUp inserts two records under the UUIDs from UserUuid(12) and UserUuid(13), giving the
 * row ids twelve and thirteen that every test builds on. The tests also check the list's buffer
 * round trip, how recall listeners are notified, system lists, rejected bytes and
 * SaveState/RestoreState.
 */
#include "Database/SoundList/SoundListBase.h"

#include "Database/SoundList/SoundListItemParameterDescriptor.h"
#include "SoundLibraryTesting.h"

#include <gtest/gtest.h>

#include <deque>

using namespace SoundLibraryTesting;

namespace
{

/** A product's list: the common fields and its items in order. */
class TestSoundList : public SoundListBase
{
public:
    TestSoundList()
        : SoundListBase("Sound List")
    {
    }

    // Appends an item and stores the row id as its value. The id must name an existing row for
    // WriteToMessage to write a real UUID; a row that has gone is written as the null UUID.
    void AddItem(int64_t rowId)
    {
        items.emplace_back("Item");
        Value value;
        value.SetInt64(rowId);
        items.back().SetValue(value, ServerObject::directChangeMode);
    }

    // Reads each item's Int64 value in deque order, so the tests can check both the order and any
    // repeated rows.
    std::vector<int64_t> RowIds()
    {
        std::vector<int64_t> ids;
        for (Item& item : items)
            ids.push_back(item.GetValue().GetInt64());
        return ids;
    }

    // Common fields go first, then one repeated item entry for each item, in order, so
    // ReadFromMessage rebuilds the same sequence.
    void WriteToMessage(ZelmProtocolMessage::SoundList& message) override
    {
        WriteCommonFields(message);
        for (Item& item : items)
            item.WriteToMessage(*message.add_item());
    }

    void ReadFromMessage(const ZelmProtocolMessage::SoundList& message) override
    {
        ReadCommonFields(message);
        // Clearing first makes a read replace the items rather than append to them.
        items.clear();
        for (const auto& stored : message.item())
        {
            items.emplace_back("Item");
            items.back().ReadFromMessage(stored);
        }
    }

    std::string Name() { return GetNameParameter().GetValue().ToText(); }
    std::string Notes() { return GetNotesParameter().GetValue().ToText(); }

    // A deque's emplace_back does not move the items already stored, so items.back() reaches the
    // new item right after it is added.
    std::deque<Item> items;
};

// Counts recall notifications. A successful ReadFromBuffer must give exactly one start and one
// completion, and a failed one must give none.
class RecallCounter : public Object::Listener
{
public:
    void ObjectRecallStarted(Object*) override { ++started; }
    void ObjectRecallCompleted(Object*) override { ++completed; }
    int started = 0;
    int completed = 0;
};

class SoundListTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        library = &root.Initialized();
        library->GetDatabase()->GetSession()->Execute("INSERT INTO SoundDatabase(ID, UUID) VALUES(11, 'x')");
        // The database types 4 and 5 are the two the item descriptor lists. The first test asserts
        // that this insert returned row id 12.
        twelve = library->GetDatabase()->InsertOrReplaceRecord(MakeRecord(UserUuid(12), "Twelve", 4));
        thirteen = library->GetDatabase()->InsertOrReplaceRecord(MakeRecord(UserUuid(13), "Thirteen", 5));
    }

    // Builds an item message with only its uuid bytes set, so reads can be fed UUIDs of any
    // length.
    ZelmProtocolMessage::SoundList_Item Stored(const std::string& uuidBytes)
    {
        ZelmProtocolMessage::SoundList_Item message;
        message.set_uuid(uuidBytes);
        return message;
    }

    LibraryRoot root;
    SoundLibrary* library = nullptr;
    int64_t twelve = 0;
    int64_t thirteen = 0;
};

// An item with no value reads as 0. Written, it carries its row's UUID; read back, that UUID
// resolves to the row that holds it now.
TEST_F(SoundListTest, ItemsAreStoredByUuidAndReadBackAsRows)
{
    ASSERT_EQ(twelve, 12);
    SoundListBase::Item item("Item");
    EXPECT_STREQ(item.GetParameterDescriptor()->GetName(), "Sound List Item");
    const int32_t* types = item.GetParameterDescriptor()->GetAssociatedDatabaseTypes();
    EXPECT_EQ(std::vector<int32_t>(types, types + 3), (std::vector<int32_t>{4, 5, 0}));
    EXPECT_EQ(item.GetValue().GetInt64(), 0);

    Value value;
    value.SetInt64(twelve);
    item.SetValue(value, ServerObject::directChangeMode);
    ZelmProtocolMessage::SoundList_Item message;
    item.WriteToMessage(message);
    EXPECT_EQ(UuidFromBytes(message.uuid()), UserUuid(12));

    SoundListBase::Item read("Read");
    read.ReadFromMessage(message);
    EXPECT_EQ(read.GetValue().GetInt64(), twelve);

    // Imported again under another row: the same UUID now names that row.
    library->GetDatabase()->DeleteRow(twelve);
    const int64_t again =
        library->GetDatabase()->InsertOrReplaceRecord(MakeRecord(UserUuid(12), "Twelve", 4));
    // The same message now resolves to the reinserted row's id, whatever that id is.
    read.ReadFromMessage(message);
    EXPECT_EQ(read.GetValue().GetInt64(), again);

    // The old row is gone: it writes the null UUID.
    item.WriteToMessage(message);
    EXPECT_EQ(message.uuid(), std::string(16, '\0'));
}

// UUIDs of the wrong length (15, 17 or 0 bytes) leave the item's value unchanged. The 16-byte null
// UUID sets it to 0, and so do 16 bytes that match no record.
TEST_F(SoundListTest, MalformedItemUuids)
{
    SoundListBase::Item item("Item");
    Value value;
    value.SetInt64(thirteen);
    item.SetValue(value, ServerObject::directChangeMode);
    for (const std::string& bytes : {std::string(15, 'a'), std::string(17, 'a'), std::string()})
    {
        item.ReadFromMessage(Stored(bytes));
        EXPECT_EQ(item.GetValue().GetInt64(), thirteen) << bytes.size();
    }
    item.ReadFromMessage(Stored(std::string(16, '\0')));
    EXPECT_EQ(item.GetValue().GetInt64(), 0);
    item.ReadFromMessage(Stored(std::string(16, 'q'))); // no such row
    EXPECT_EQ(item.GetValue().GetInt64(), 0);
}

// The stored form keeps the name, the notes, the item order and repeated rows. The whole read
// gives one recall start and one completion, not one per item.
TEST_F(SoundListTest, ListRoundTripThroughItsStoredForm)
{
    TestSoundList list;
    EXPECT_EQ(list.GetDatabaseTypes()[0], ZelmProtocolMessage::SoundDatabase::DATA_TYPE_SOUND_LIST);
    list.GetNameParameter().SetValue(Value(std::string("Live set")), ServerObject::directChangeMode);
    list.GetNotesParameter().SetValue(Value(std::string("Encore")), ServerObject::directChangeMode);
    list.AddItem(thirteen);
    list.AddItem(twelve);
    list.AddItem(thirteen);
    std::string buffer;
    ASSERT_TRUE(list.WriteToBuffer(buffer));

    TestSoundList read;
    RecallCounter recalls;
    read.AddListener(&recalls);
    ASSERT_TRUE(read.ReadFromBuffer(buffer));
    EXPECT_EQ(read.Name(), "Live set");
    EXPECT_EQ(read.Notes(), "Encore");
    EXPECT_EQ(read.RowIds(), (std::vector<int64_t>{thirteen, twelve, thirteen}));
    EXPECT_EQ(recalls.started, 1);
    EXPECT_EQ(recalls.completed, 1);
    read.RemoveListener(&recalls);
}

// A system list keeps its own name and its system flag against an incoming message. It still takes
// the message's note, and it writes no copied-from UUID.
TEST_F(SoundListTest, SystemListKeepsItsName)
{
    ZelmProtocolMessage::SoundList message;
    message.set_name("Renamed");
    message.set_note("New note");
    message.set_is_system(false);
    TestSoundList system;
    system.SetSystem(true);
    system.GetNameParameter().SetValue(Value(std::string("Favourites")), ServerObject::directChangeMode);
    system.ReadFromMessage(message);
    EXPECT_EQ(system.Name(), "Favourites");
    EXPECT_EQ(system.Notes(), "New note");
    EXPECT_TRUE(system.IsSystem());

    ZelmProtocolMessage::SoundList written;
    system.WriteToMessage(written);
    EXPECT_TRUE(written.is_system());
    EXPECT_TRUE(written.copied_from_uuid().empty());
}

// Each rejected buffer must leave the name and the items as they were and must not start a recall.
// So a failed ReadFromBuffer changes nothing the test can see.
TEST_F(SoundListTest, BytesThatAreNoListChangeNothing)
{
    TestSoundList list;
    list.GetNameParameter().SetValue(Value(std::string("Kept")), ServerObject::directChangeMode);
    list.AddItem(twelve);
    std::string good;
    ASSERT_TRUE(list.WriteToBuffer(good));
    RecallCounter recalls;
    list.AddListener(&recalls);
    const std::vector<std::string> hostile = {
        std::string("\xFF\xFF\xFF", 3),         // a truncated varint
        std::string("\x22\xFF\xFF\xFF\x7F", 5), // an item far longer than the bytes
        good.substr(0, good.size() - 1),        // cut short
        std::string("\x0A\x05"
                    "ab",
                    4), // a name shorter than its length
    };
    for (const std::string& bytes : hostile)
        EXPECT_FALSE(list.ReadFromBuffer(bytes));
    EXPECT_EQ(recalls.started, 0);
    EXPECT_EQ(list.Name(), "Kept");
    EXPECT_EQ(list.RowIds(), (std::vector<int64_t>{twelve}));
    list.RemoveListener(&recalls);
}

// Restoring with nothing saved does nothing. A restore returns the saved name and items once; a
// second restore leaves the later change ("Later") in place.
TEST_F(SoundListTest, SavedStateRestoresOnce)
{
    TestSoundList list;
    list.RestoreState(); // nothing saved: nothing happens
    list.GetNameParameter().SetValue(Value(std::string("Before")), ServerObject::directChangeMode);
    list.AddItem(twelve);
    list.SaveState();
    list.GetNameParameter().SetValue(Value(std::string("After")), ServerObject::directChangeMode);
    list.AddItem(thirteen);
    list.RestoreState();
    EXPECT_EQ(list.Name(), "Before");
    EXPECT_EQ(list.RowIds(), (std::vector<int64_t>{twelve}));
    list.GetNameParameter().SetValue(Value(std::string("Later")), ServerObject::directChangeMode);
    list.RestoreState();
    EXPECT_EQ(list.Name(), "Later");
}

} // namespace
