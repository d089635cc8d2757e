/*
 * Checks how MultiSampleSelectorParameterDescriptor names a UUID. A user multisample shows the
 * name of its library row. Every other input checked here shows "(Missing multisample)": a UUID
 * without a row, a factory id, a byte-7-tagged id, the nil UUID and a non-UUID value. The fixture
 * adds one user record of type 2 and gives the descriptor a test zone built on an engine context.
 */
#include "Database/Selector/MultiSampleSelectorParameterDescriptor.h"

#include "EngineStyleThread.h"
#include "ModelTesting.h"
#include "SoundLibraryTesting.h"

#include <gtest/gtest.h>

using namespace SoundLibraryTesting;

namespace
{

Value MultiSampleValue(const Poco::UUID& uuid)
{
    Value value;
    value.SetUuid(uuid);
    return value;
}

/** A zone of an engine without open sample banks, over a library with one user multisample. */
class MultiSampleSelectorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SoundLibrary& library = root.Initialized();
        library.GetDatabase()->InsertOrReplaceRecord(MakeRecord(UserUuid(1), "My Strings", 2));
    }

    LibraryRoot root;
    std::unique_ptr<EngineContext> context = ObjectTesting::MakeEngineContext();
    ModelTesting::TestRoot zone{context.get()};
};

} // namespace

TEST_F(MultiSampleSelectorTest, NamesUserMultisamplesByTheirRowAndMissingOnesPlainly)
{
    MultiSampleSelectorParameterDescriptor selector(&zone);
    EXPECT_STREQ(selector.GetName(), "MultiSampleSelectorParameterDescriptor");
    EXPECT_EQ(selector.GetAssociatedDatabaseTypes()[0], 2);

    struct Case
    {
        const char* what;
        Poco::UUID uuid;
        const char* text;
    };
    // A factory id whose byte 6 or 7 is set is a user one.
    Poco::UUID taggedUser = FactoryUuid(0, 2, 1, 5);
    std::string bytes;
    // Copies the factory UUID's bytes, sets byte 7 to 1 and rebuilds it. No row exists for the
    // result.
    Uuid::ToBytes(taggedUser, bytes);
    bytes[7] = 1;
    taggedUser = UuidFromBytes(bytes);

    const Case cases[] = {
        {"a user multisample", UserUuid(1), "My Strings"},
        {"a user multisample without a row", UserUuid(2), "(Missing multisample)"},
        {"a factory multisample whose bank is not open", FactoryUuid(0, 2, 1, 5), "(Missing multisample)"},
        {"a maker-tagged id with byte 7 set", taggedUser, "(Missing multisample)"},
        {"the nil UUID", Poco::UUID::null(), "(Missing multisample)"},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.what);
        EXPECT_EQ(selector.ConvertValueToText(MultiSampleValue(test.uuid)), test.text);
    }
    EXPECT_EQ(selector.ConvertValueToText(Value(3)), "(Missing multisample)");

    // Without an owning zone a factory id names nothing either.
    MultiSampleSelectorParameterDescriptor unowned(nullptr);
    EXPECT_EQ(unowned.ConvertValueToText(MultiSampleValue(FactoryUuid(0, 2, 1, 5))), "(Missing multisample)");
    EXPECT_EQ(unowned.ConvertValueToText(MultiSampleValue(UserUuid(1))), "My Strings");
}
