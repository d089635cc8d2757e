/*
 * Exercises the database selector descriptors against a test library. CreateAll fills a registry
 * with one selector per data type. The Int64 selector covers range, clipping, texts and a UUID
 * storage form, and the UUID selector shows the names of its rows. Library broadcasts become
 * descriptor changes. The fixture inserts a row with ID 248 before adding two records, so the
 * deleted record is row 250 and sets the maximum. The last two tests check a descriptor made
 * before the library exists, and one made while the library root is not yet initialized.
 */
#include "Database/Selector/DatabaseSelectorParameterDescriptor.h"

#include "Database/Selector/DatabaseUuidSelectorParameterDescriptor.h"
#include "SoundLibraryTesting.h"

#include <gtest/gtest.h>

using namespace SoundLibraryTesting;

namespace
{

// Builds a Value of Int64 kind, as the row-id selector expects.
Value Int64(int64_t number)
{
    Value value;
    value.SetInt64(number);
    return value;
}

// Builds a Value of Uuid kind, the storage form and the UUID selector's input.
Value UuidValue(const Poco::UUID& uuid)
{
    Value value;
    value.SetUuid(uuid);
    return value;
}

class DescriptorListener : public ParameterDescriptor::Listener
{
public:
    // Counts change notices, so tests can check how many broadcasts reached the descriptors.
    void DescriptorChanged(ParameterDescriptor*) override { ++changes; }
    int changes = 0;
};

TEST(DatabaseSelectorRegistry, OneSelectorPerDataType)
{
    // Before CreateAll every lookup returns null, including the out-of-range types 20, -1 and
    // INT32_MIN.
    EXPECT_EQ(DatabaseSelectorParameterDescriptor::GetForDataType(20), nullptr);
    EXPECT_EQ(DatabaseSelectorParameterDescriptor::GetForDataType(-1), nullptr);
    EXPECT_EQ(DatabaseUuidSelectorParameterDescriptor::GetForDataType(INT32_MIN), nullptr);
    DatabaseSelectorParameterDescriptor::CreateAll();
    DatabaseUuidSelectorParameterDescriptor::CreateAll();

    // After CreateAll each type from 0 to 19 has one selector of each kind, and repeated lookups
    // return the same pointer.
    DatabaseSelectorParameterDescriptor* program = DatabaseSelectorParameterDescriptor::GetForDataType(4);
    ASSERT_NE(program, nullptr);
    EXPECT_EQ(DatabaseSelectorParameterDescriptor::GetForDataType(4), program);
    EXPECT_STREQ(program->GetName(), "Program Selector");
    EXPECT_EQ(program->GetAssociatedDatabaseTypes()[0], 4);
    EXPECT_EQ(program->GetAssociatedDatabaseTypes()[1], 0);
    EXPECT_EQ(DatabaseSelectorParameterDescriptor::GetForDataType(0)->GetAssociatedDatabaseTypes()[0], 0);
    for (int32_t type = 0; type < 20; ++type)
    {
        // Among the types 0 to 19, only type 5 disallows undo.
        EXPECT_EQ(DatabaseSelectorParameterDescriptor::GetForDataType(type)->AllowUndo(), type != 5) << type;
        EXPECT_EQ(DatabaseUuidSelectorParameterDescriptor::GetForDataType(type)->AllowUndo(), type != 5)
            << type;
        EXPECT_EQ(DatabaseUuidSelectorParameterDescriptor::GetForDataType(type)->GetType(),
                  ParameterDescriptor::DatabaseUuidSelector);
    }
    EXPECT_STREQ(DatabaseUuidSelectorParameterDescriptor::GetForDataType(19)->GetName(), "Wave Table");
}

class DatabaseSelectorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        library = &root.Initialized();
        // Row 250 is the last one ever made.
        library->GetDatabase()->GetSession()->Execute("INSERT INTO SoundDatabase(ID, UUID) VALUES(248, 'x')");
        // Following the direct insert of 248, these records take rows 249 and 250.
        named = library->GetDatabase()->InsertOrReplaceRecord(MakeRecord(UserUuid(1), "Grand", 4));
        gone = library->GetDatabase()->InsertOrReplaceRecord(MakeRecord(UserUuid(2), "Gone", 4));
        library->GetDatabase()->DeleteRow(gone);
    }

    LibraryRoot root;
    SoundLibrary* library = nullptr;
    int64_t named = 0;
    int64_t gone = 0;
    DatabaseSelectorParameterDescriptor selector{"Test Selector", types, true};
    DatabaseUuidSelectorParameterDescriptor uuidSelector{"Test UUID Selector", types, true};
    // A static constexpr member is constant-initialized, so the selectors above can use it even
    // though it is declared after them. It has the same 4-then-0 shape as a registered selector's
    // list.
    static constexpr int32_t types[] = {4, 0};
};

TEST_F(DatabaseSelectorTest, RangeIsTheRowsMadeSoFar)
{
    ASSERT_EQ(gone, 250);
    // The maximum stays 250 after row 250 is deleted, so the range counts every row made, not the
    // rows that remain.
    EXPECT_EQ(selector.GetMaxValue().GetInt64(), 250);
    EXPECT_EQ(selector.GetMinValue().GetInt64(), 0);

    const std::pair<Value, int64_t> clips[] = {
        {Int64(300), 250}, {Int64(-3), 0}, {Int64(17), 17}, {Value("text"), 0}, {Value(7), 0}};
    for (const auto& [input, expected] : clips)
    {
        Value value = input;
        selector.ClipValue(value);
        EXPECT_EQ(value.GetKind(), Value::Int64);
        EXPECT_EQ(value.GetInt64(), expected);
    }
    Value number;
    number.SetFloat(3.5f);
    const std::pair<Value, bool> validity[] = {
        {Int64(250), true}, {Int64(251), false}, {Int64(-1), false}, {Int64(gone), true}, {number, true}};
    for (const auto& [value, valid] : validity)
        EXPECT_EQ(selector.IsValidValue(value), valid) << value.ToText();
}

TEST_F(DatabaseSelectorTest, TextsAndStoredForms)
{
    // 0 and non-number values read as "None", while a deleted row reads as an empty text.
    EXPECT_EQ(selector.ConvertValueToText(Int64(0)), "None");
    EXPECT_EQ(selector.ConvertValueToText(Value("x")), "None");
    EXPECT_EQ(selector.ConvertValueToText(Int64(named)), "Grand");
    EXPECT_EQ(selector.ConvertValueToText(Int64(gone)), "");
    EXPECT_EQ(selector.ConvertTextToValue("Grand").GetKind(), Value::Int32);

    // The storage form is the record's UUID. A deleted row or 0 stores a null UUID, and a UUID
    // with no row loads as 0.
    const Value stored = selector.ConvertValueToStorage(Int64(named));
    EXPECT_EQ(stored.GetUuid(), UserUuid(1));
    EXPECT_EQ(selector.ConvertValueFromStorage(stored).GetInt64(), named);
    EXPECT_TRUE(selector.ConvertValueToStorage(Int64(gone)).GetUuid().isNull());
    EXPECT_TRUE(selector.ConvertValueToStorage(Int64(0)).GetUuid().isNull());
    EXPECT_EQ(selector.ConvertValueFromStorage(UuidValue(UserUuid(9))).GetInt64(), 0);

    // Imported again under another row: the stored UUID finds the new row.
    library->GetDatabase()->DeleteRow(named);
    // The record comes back under a new row id, and the stored UUID finds that row. Storing row
    // ids directly would not.
    const int64_t again = library->GetDatabase()->InsertOrReplaceRecord(MakeRecord(UserUuid(1), "Grand", 4));
    EXPECT_NE(again, named);
    EXPECT_EQ(selector.ConvertValueFromStorage(stored).GetInt64(), again);
}

TEST_F(DatabaseSelectorTest, UuidSelectorShowsTheNameOfItsRow)
{
    EXPECT_EQ(uuidSelector.ConvertValueToText(UuidValue(UserUuid(1))), "Grand");
    // The UUID of the deleted record reads as "None", where the Int64 selector gives an empty text
    // for a deleted row.
    EXPECT_EQ(uuidSelector.ConvertValueToText(UuidValue(UserUuid(2))), "None");
    EXPECT_EQ(uuidSelector.ConvertValueToText(UuidValue(Poco::UUID::null())), "None");
    EXPECT_EQ(uuidSelector.ConvertValueToText(Int64(named)), "None");
    EXPECT_TRUE(uuidSelector.ConvertTextToValue("Grand").GetUuid().isNull());
    // Storage passes a UUID through as it is. Loading keeps an unknown UUID as a Uuid value but
    // turns a non-UUID value into a null UUID.
    EXPECT_EQ(uuidSelector.ConvertValueToStorage(UuidValue(UserUuid(2))).GetUuid(), UserUuid(2));
    EXPECT_TRUE(uuidSelector.ConvertValueFromStorage(Int64(5)).GetUuid().isNull());
    EXPECT_EQ(uuidSelector.ConvertValueFromStorage(UuidValue(UserUuid(3))).GetKind(), Value::Uuid);
}

TEST_F(DatabaseSelectorTest, LibraryChangesAreDescriptorChanges)
{
    DescriptorListener listener;
    selector.AddListener(&listener);
    uuidSelector.AddListener(&listener);
    library->BroadcastSoundsAdded(RowIdSet(1, 2));
    // One added broadcast reaches both descriptors, and each of the three later broadcasts adds
    // two more, making six.
    EXPECT_EQ(listener.changes, 2);
    library->BroadcastSoundsRemoved(RowIdSet(1, 2));
    library->BroadcastSoundsChanged(RowIdSet(1, 2));
    library->BroadcastSampleCollectionPreloadChanged(FactoryUuid(0, 1, 1, -1), true);
    EXPECT_EQ(listener.changes, 6);
    selector.RemoveListener(&listener);
    uuidSelector.RemoveListener(&listener);
}

TEST(DatabaseSelectorBeforeTheLibrary, StartsNoLibraryAndHearsTheOneMadeLater)
{
    ASSERT_EQ(SoundLibrary::GetExistingInstance(), nullptr);
    static constexpr int32_t types[] = {4, 0};
    DatabaseSelectorParameterDescriptor selector("Earlier Selector", types, true);
    // Making the descriptor must not create a library on its own.
    EXPECT_EQ(SoundLibrary::GetExistingInstance(), nullptr) << "a descriptor started a library";

    LibraryRoot root;
    SoundLibrary& library = root.Initialized();
    DescriptorListener listener;
    selector.AddListener(&listener);
    // The descriptor came before the library and still hears its broadcasts once a listener is
    // added.
    library.BroadcastSoundsAdded(RowIdSet(1, 2));
    EXPECT_EQ(listener.changes, 1);
    selector.RemoveListener(&listener);
}

TEST(DatabaseSelectorWithoutDatabase, AnswersAsForAnEmptyDatabase)
{
    // The root is never initialized, so the answers match an empty database: maximum 0, empty
    // texts and "None".
    LibraryRoot root;
    static constexpr int32_t types[] = {4, 0};
    DatabaseSelectorParameterDescriptor selector("Early Selector", types, true);
    EXPECT_EQ(selector.GetMaxValue().GetInt64(), 0);
    EXPECT_EQ(selector.ConvertValueToText(Int64(3)), "");
    EXPECT_EQ(selector.ConvertValueFromStorage(UuidValue(UserUuid(1))).GetInt64(), 0);
    DatabaseUuidSelectorParameterDescriptor uuidSelector("Early UUID Selector", types, true);
    EXPECT_EQ(uuidSelector.ConvertValueToText(UuidValue(UserUuid(1))), "None");
}

} // namespace
