/*
 * Tests how the type UUIDs of stored effects and voice model patches are found, including records
 * whose type is named only by an undeclared field number. StoredWith builds such a message by
 * adding unknown fields and then reparsing its bytes, so the fields look as they would after a
 * read from storage. EffectNumberOf and VoiceModelNumberOf map a UUID back to the factory number
 * from 0 to 99 it was made from, or to -1. The tests cover the lookups over unknown fields, the
 * legacy tables for effects and voice models, and the rule that a declared type UUID wins when
 * present.
 */
#include "Object/Storable/StoredTypeUuids.h"

#include "Object/Storable/UnknownFields.h"
#include "Object/Storable/Uuid.h"
#include "SubRate/Fx/Effect.pb.h"
#include "SubRate/VoiceModels/VoiceModelPatch.pb.h"

#include <google/protobuf/unknown_field_set.h>
#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

using namespace Corvane;

namespace
{

/** An undeclared field as a record of the earlier layout stored it. */
struct UndeclaredField
{
    int number;
    std::optional<std::string> payload; // none: a varint
};

/** The message as it reads back from its stored bytes, with the fields undeclared. */
template <typename Message>
Message StoredWith(const std::vector<UndeclaredField>& fields, const std::string& typeUuid = "")
{
    Message message;
    message.set_type_uuid(typeUuid);
    // Fields added to the unknown set are written out as they are; each varint carries the value
    // 7.
    google::protobuf::UnknownFieldSet* unknown = message.GetReflection()->MutableUnknownFields(&message);
    for (const UndeclaredField& field : fields)
        if (field.payload.has_value())
            unknown->AddLengthDelimited(field.number, *field.payload);
        else
            unknown->AddVarint(field.number, 7);
    Message parsed;
    // Parsing the serialized bytes into a new message puts the undeclared fields into its unknown
    // set in stored order, just as a read from storage does.
    EXPECT_TRUE(parsed.ParseFromString(message.SerializeAsString()));
    return parsed;
}

int32_t EffectNumberOf(const Poco::UUID& uuid)
{
    // Tries the factory numbers 0 to 99; a UUID made from any other number, or one that is not a
    // factory effect UUID, gives -1.
    for (int32_t number = 0; number < 100; ++number)
        if (Uuid::BytesOf(uuid) == Uuid::MakeFactoryEffectUuid(number))
            return number;
    return -1;
}

int32_t VoiceModelNumberOf(const Poco::UUID& uuid)
{
    for (int32_t number = 0; number < 100; ++number)
        if (Uuid::BytesOf(uuid) == Uuid::MakeFactorySynthEngineUuid(number))
            return number;
    return -1;
}

} // namespace

TEST(UnknownFields, LookupsTakeTheFirstMatchingFieldInStoredOrder)
{
    const auto message =
        StoredWith<ZelmProtocolMessage::Effect>({{40, "forty"}, {30, std::nullopt}, {31, "a"}, {32, "b"}});
    const auto above30 = [](int number) { return number > 30; };
    const auto below30 = [](int number) { return number < 30; };
    const auto is30 = [](int number) { return number == 30; };

    // The lookups return the first unknown field whose number passes the predicate, in stored
    // order: 40 comes before 31 and 32, so above30 finds forty.
    ASSERT_NE(FindUnknownField(message, above30), nullptr);
    EXPECT_EQ(GetUnknownFieldNumber(message, above30), 40);
    EXPECT_EQ(GetUnknownFieldText(message, above30), "forty");

    EXPECT_EQ(FindUnknownField(message, below30), nullptr);
    EXPECT_EQ(GetUnknownFieldNumber(message, below30), -1);
    EXPECT_EQ(GetUnknownFieldText(message, below30), "");

    // A varint has no text.
    EXPECT_EQ(GetUnknownFieldNumber(message, is30), 30);
    EXPECT_EQ(GetUnknownFieldText(message, is30), "");

    // Declared fields are not among them.
    ZelmProtocolMessage::Effect declared;
    declared.set_name("name");
    declared.set_data("data");
    // Even a predicate that accepts every number finds nothing here, because name and data are
    // declared fields.
    EXPECT_EQ(GetUnknownFieldNumber(declared, [](int) { return true; }), -1);
}

TEST(StoredTypeUuids, LegacyEffectTableCoversEveryNumberOnce)
{
    std::set<int32_t> numbers;
    // Fields 1 to 4 are declared.
    for (int field = 5; field < 120; ++field)
    {
        SCOPED_TRACE(field);
        const auto message = StoredWith<ZelmProtocolMessage::Effect>({{field, "payload"}});
        const int32_t number = EffectNumberOf(GetLegacyEffectTypeUuid(message));
        // The listed fields are 10 to 97 without 85, which makes 87 fields; each names a different
        // effect number from 0 to 87, with 79 left out.
        const bool listed = field >= 10 && field <= 97 && field != 85;
        EXPECT_EQ(GetLegacyEffectData(message), listed ? "payload" : "");
        if (listed)
            EXPECT_TRUE(numbers.insert(number).second) << number;
        else
            EXPECT_EQ(number, 0);
    }
    EXPECT_EQ(numbers.size(), 87u);
    EXPECT_EQ(*numbers.begin(), 0);
    EXPECT_EQ(*numbers.rbegin(), 87);
    EXPECT_EQ(numbers.count(79), 0u);

    // The table is not in field order; for example, field 97 gives 12 while field 86 gives 87.
    const std::vector<std::pair<int, int32_t>> samples = {{10, 0},  {24, 1},  {97, 12},
                                                          {40, 78}, {47, 80}, {86, 87}};
    for (const auto& [field, number] : samples)
    {
        const auto message = StoredWith<ZelmProtocolMessage::Effect>({{field, "x"}});
        EXPECT_EQ(EffectNumberOf(GetLegacyEffectTypeUuid(message)), number) << field;
    }
}

TEST(StoredTypeUuids, LegacyEffectFromUndeclaredFields)
{
    struct Case
    {
        const char* name;
        std::vector<UndeclaredField> fields;
        int32_t number;
        std::string data;
    };
    // Unlisted fields are skipped, and the first listed field decides even when it is a varint,
    // which leaves the data empty. An unlisted field at 536870911, the largest protobuf field
    // number, does not hide field 10.
    const Case cases[] = {
        {"none", {}, 0, ""},
        {"unlisted before listed", {{85, "skip"}, {24, "chorus"}}, 1, "chorus"},
        {"first listed decides", {{5, "low"}, {25, "first"}, {24, "second"}}, 2, "first"},
        {"listed varint", {{24, std::nullopt}, {25, "later"}}, 1, ""},
        {"largest field number", {{536870911, "far"}, {10, "ten"}}, 0, "ten"},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.name);
        const auto message = StoredWith<ZelmProtocolMessage::Effect>(test.fields);
        EXPECT_EQ(EffectNumberOf(GetLegacyEffectTypeUuid(message)), test.number);
        EXPECT_EQ(GetLegacyEffectData(message), test.data);
    }
}

TEST(StoredTypeUuids, LegacyVoiceModelFromUndeclaredFields)
{
    // Numbers 6, 7 and 10 are named by no field; every field from 4 to 29 that is not listed gives
    // 0.
    const std::vector<std::pair<int, int32_t>> listed = {{10, 1}, {11, 2}, {12, 3}, {13, 4},
                                                         {14, 5}, {15, 8}, {16, 9}, {19, 11}};
    // Fields 1 to 3 are declared.
    for (int field = 4; field < 30; ++field)
    {
        SCOPED_TRACE(field);
        int32_t expected = 0;
        for (const auto& [key, number] : listed)
            if (key == field)
                expected = number;
        const auto message = StoredWith<ZelmProtocolMessage::VoiceModelPatch>({{field, "patch"}});
        EXPECT_EQ(VoiceModelNumberOf(GetLegacyVoiceModelTypeUuid(message)), expected);
        // With no declared type UUID, GetVoiceModelTypeUuid falls back to the legacy table and
        // agrees with it.
        EXPECT_EQ(VoiceModelNumberOf(GetVoiceModelTypeUuid(message)), expected);
        EXPECT_EQ(GetLegacyVoiceModelData(message), expected != 0 ? "patch" : "");
    }

    const auto mixed =
        StoredWith<ZelmProtocolMessage::VoiceModelPatch>({{99, "x"}, {12, std::nullopt}, {10, "ten"}});
    EXPECT_EQ(VoiceModelNumberOf(GetLegacyVoiceModelTypeUuid(mixed)), 3);
    EXPECT_EQ(GetLegacyVoiceModelData(mixed), "");
    EXPECT_EQ(VoiceModelNumberOf(GetLegacyVoiceModelTypeUuid(ZelmProtocolMessage::VoiceModelPatch())), 0);
}

TEST(StoredTypeUuids, VoiceModelTypeUuidPrefersTheDeclaredField)
{
    using Patch = ZelmProtocolMessage::VoiceModelPatch;
    const std::string model8 = Uuid::MakeFactorySynthEngineUuid(8);
    const std::vector<UndeclaredField> legacyField = {{10, "x"}};
    // The declared UUID for model 8 wins over legacy field 10, which would name model 1.
    EXPECT_EQ(VoiceModelNumberOf(GetVoiceModelTypeUuid(StoredWith<Patch>(legacyField, model8))), 8);
    // Bytes that are no UUID give the nil UUID, whatever undeclared fields say.
    EXPECT_TRUE(GetVoiceModelTypeUuid(StoredWith<Patch>(legacyField, "short")).isNull());
    // A valid UUID with one byte appended is no longer 16 bytes long, so it also gives the nil
    // UUID.
    EXPECT_TRUE(GetVoiceModelTypeUuid(StoredWith<Patch>({}, model8 + "x")).isNull());
}

TEST(StoredTypeUuids, EffectAlgorithmUuidPrefersTheDeclaredField)
{
    using Effect = ZelmProtocolMessage::Effect;
    const std::string reverb = Uuid::MakeFactoryEffectUuid(63);
    const std::vector<UndeclaredField> delayField = {{24, "x"}}; // names effect 1
    // The declared number 63 beats the undeclared field; without a declared UUID the field gives
    // effect 1, and with neither the result is effect 0.
    EXPECT_EQ(EffectNumberOf(GetEffectAlgorithmUuid(StoredWith<Effect>(delayField, reverb))), 63);
    EXPECT_EQ(EffectNumberOf(GetEffectAlgorithmUuid(StoredWith<Effect>(delayField))), 1);
    EXPECT_EQ(EffectNumberOf(GetEffectAlgorithmUuid(StoredWith<Effect>({}))), 0);
    // Bytes that are no UUID give the nil UUID, whatever undeclared fields say.
    EXPECT_TRUE(GetEffectAlgorithmUuid(StoredWith<Effect>(delayField, "short")).isNull());
    EXPECT_TRUE(GetEffectAlgorithmUuid(StoredWith<Effect>({}, reverb + "x")).isNull());
}
