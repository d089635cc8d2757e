/*
 * Checks how effect algorithm numbers turn into names. The first test fixes names for selected
 * numbers and requires Unknown for gaps and for numbers outside 0 to 99; every other number below
 * 100 must have a distinct name. The second test writes an effect message holding a single unknown
 * field and parses it back. It then checks that the identifier derived from that message is a
 * factory effect identifier whose item number names the algorithm that the legacy field maps to.
 */
#include "Parameter/Descriptors/Effect/EffectAlgorithmManager.h"

#include "Object/Storable/StoredTypeUuids.h"
#include "Object/Storable/Uuid.h"
#include "SubRate/Fx/Effect.pb.h"

#include <google/protobuf/unknown_field_set.h>
#include <gtest/gtest.h>

#include <set>
#include <string>

using namespace Corvane;

TEST(EffectAlgorithmNames, NumbersNameTheirAlgorithmsAndTheRestAreUnknown)
{
    struct Case
    {
        int32_t number;
        const char* name;
    };
    const Case cases[] = {
        {0, "Off"},
        {1, "Reversible Looper"},
        {15, "BV-7 Vibrato/Chorus"},
        {38, "L/C/R Delay"},
        {42, "Mic Model + Pre-amp"},
        {59, "Pitch Shift Mod."},
        {63, "Reverb"},
        {78, "Tube Pre-amp"},
        {79, "Unknown"},
        {80, "Vibrato"},
        {91, "Space"},
        {92, "Unknown"},
        {96, "Unknown"},
        {97, "Orange Phase V2"},
        {99, "Vintage Distortion"},
        {100, "Unknown"},
        {-1, "Unknown"},
        {2147483647, "Unknown"},
    };
    for (const Case& row : cases)
    {
        SCOPED_TRACE(row.number);
        EXPECT_STREQ(EffectAlgorithmManager::GetEffectAlgorithmName(row.number), row.name);
    }

    // Every named number has a name of its own.
    std::set<std::string> names;
    int32_t unknown = 0;
    // Exactly six numbers below 100 are unnamed, and no name repeats among the rest.
    for (int32_t number = 0; number < 100; ++number)
    {
        const std::string name = EffectAlgorithmManager::GetEffectAlgorithmName(number);
        if (name == "Unknown")
            ++unknown;
        else
            EXPECT_TRUE(names.insert(name).second) << name;
    }
    EXPECT_EQ(unknown, 6);
}

TEST(EffectAlgorithmNames, AStoredEffectWithoutIdentifierIsNamedThroughTheLegacyTable)
{
    // Field 32 of the earlier layout held the reverb (number 63), field 10 the bypass; 85 named none.
    struct Case
    {
        int field;
        const char* name;
    };
    const Case cases[] = {{32, "Reverb"}, {10, "Off"}, {86, "Wave Shaper"}, {47, "Vibrato"}, {85, "Off"}};
    for (const Case& row : cases)
    {
        SCOPED_TRACE(row.field);
        ZelmProtocolMessage::Effect written;
        // The message carries only the legacy field, as an unknown length-delimited field, so the
        // identifier has to come from the field number alone.
        written.GetReflection()->MutableUnknownFields(&written)->AddLengthDelimited(row.field, "data");
        ZelmProtocolMessage::Effect stored;
        ASSERT_TRUE(stored.ParseFromString(written.SerializeAsString()));

        const std::string bytes = Uuid::BytesOf(GetEffectAlgorithmUuid(stored));
        ASSERT_TRUE(Uuid::HasFactoryKind(bytes, Uuid::FactoryKind::effect));
        EXPECT_STREQ(
            EffectAlgorithmManager::GetEffectAlgorithmName(static_cast<int32_t>(Uuid::GetFactoryItem(bytes))),
            row.name);
    }
}
