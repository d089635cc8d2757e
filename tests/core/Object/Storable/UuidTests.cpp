/*
 * Checks how factory UUIDs are built from a kind and a number, and how their group, item and kind
 * name are read back from the 16 bytes. UuidBytes turns a list of byte values into a string, so
 * the expected layouts can be written out in full.
 */
#include "Object/Storable/Uuid.h"

#include <gtest/gtest.h>

using namespace Corvane;

namespace
{

std::string UuidBytes(std::initializer_list<int> values)
{
    std::string bytes;
    for (int v : values)
        bytes += static_cast<char>(v);
    return bytes;
}

TEST(FactoryUuidTest, SynthEngineAndEffectIdentifiers)
{
    const std::string engine = Uuid::MakeFactorySynthEngineUuid(5);
    EXPECT_EQ(engine, UuidBytes({0x5A, 0x65, 0x6C, 0x6D, 0, 0, 0, 0, 0, 7, 0, 0, 5, 0, 0, 0}));
    Poco::UUID uuid;
    ASSERT_TRUE(Uuid::FromBytes(engine, uuid));
    EXPECT_EQ(uuid.toString(), "5a656c6d-0000-0000-0007-000005000000");
    EXPECT_TRUE(Uuid::IsFactoryUuid(uuid));
    EXPECT_TRUE(Uuid::IsFactorySynthEngineUuid(engine, 5));
    EXPECT_FALSE(Uuid::IsFactorySynthEngineUuid(engine, 6));
    EXPECT_FALSE(Uuid::IsFactoryEffectUuid(engine, 5));
    EXPECT_EQ(Uuid::GetFactoryKindName(engine), "Synth Engine");

    std::string otherTag = engine;
    otherTag[0] = 'X';
    EXPECT_TRUE(Uuid::IsFactorySynthEngineUuid(otherTag, 5)); // the tag is not examined
    // IsFactoryUuid, unlike the kind-specific check above, rejects the changed first byte.
    EXPECT_FALSE(Uuid::IsFactoryUuid(otherTag));

    const std::string effect = Uuid::MakeFactoryEffectUuid(-1);
    // Effect number -1 matches 0xFFFFFFFF, so the number is compared as an unsigned 32-bit value.
    EXPECT_TRUE(Uuid::IsFactoryEffectUuid(effect, 0xFFFFFFFF));
    EXPECT_EQ(Uuid::GetFactoryKindName(effect), "Effect");
}

TEST(FactoryUuidTest, FactoryMarkerAndKindNames)
{
    std::string bytes = UuidBytes({'Z', 'e', 'l', 'm', 2, 0, 0, 0, 0, 1, 0x34, 0x12, 0xFF, 0xFF, 0xFF, 0xFF});
    // The group is read from bytes 10 and 11 in little-endian order, and all-ones in bytes 12 to
    // 15 is the whole-collection item.
    EXPECT_EQ(Uuid::GetFactoryGroup(bytes), 0x1234);
    EXPECT_EQ(Uuid::GetFactoryItem(bytes), Uuid::wholeCollectionItem);
    EXPECT_EQ(Uuid::GetFactoryKindName(bytes), "Sample Library");
    // Zeroing byte 12 makes the item a single one, and the kind name changes from library to
    // sample.
    bytes[12] = 0;
    EXPECT_EQ(Uuid::GetFactoryKindName(bytes), "Sample");
    bytes[6] = 0x10; // a generated UUID's version
    EXPECT_FALSE(Uuid::IsFactoryUuid(bytes));
    EXPECT_FALSE(Uuid::IsFactoryUuid(std::string("Zelm")));
    EXPECT_FALSE(Uuid::IsFactoryUuid(Poco::UUID::null()));
    // A value in byte 9 that matches no known kind gives Unknown.
    bytes[9] = 9;
    EXPECT_EQ(Uuid::GetFactoryKindName(bytes), "Unknown");
    EXPECT_EQ(Uuid::GetFactoryKindName(""), "Unknown");
}

} // namespace
