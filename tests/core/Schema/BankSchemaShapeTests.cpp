// What the bank schemas fix beyond their wire encodings: declaration orders, retired fields that still
// parse, and the field names whose capitals are part of the schema.

#include "SchemaInventory.h"
#include "DescriptorShape.h"
#include "WireBytes.h"

#include "Bank/AssignableMacroModifier.pb.h"
#include "Bank/InstrumentTrack.pb.h"
#include "Bank/PCM/MultiSampleSet.pb.h"
#include "Bank/Performance.pb.h"
#include "Bank/Scale.pb.h"
#include "Bank/TrackCommon.pb.h"
#include "Bank/VoiceAssignmentSettings.pb.h"
#include "Engine/SystemPreferences.pb.h"
#include "MIDI/ProgramChordProcessor.pb.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

using namespace ZelmProtocolMessage;
using google::protobuf::Descriptor;
using google::protobuf::DescriptorPool;
using google::protobuf::EnumDescriptor;
using google::protobuf::FileDescriptor;
using SchemaTest::Bytes;
using SchemaTest::CollectDeprecated;
using SchemaTest::DeclaredFieldNumbers;
using SchemaTest::DeclaredValueNumbers;
using SchemaTest::Wire;


TEST(BankSchemaShape, DeclarationOrdersThatDifferFromNumberOrder)
{
    // Pairs a message descriptor with its field numbers as the schema declares them.
    struct Case
    {
        const Descriptor* message;
        std::vector<int> declared;
    };
    const Case cases[] = {
        {TrackCommon::descriptor(), {1, 2, 3, 4, 5, 6, 7, 9, 10, 11, 12, 20, 8, 13, 14}},
        {VoiceAssignmentSettings::descriptor(),
         {1, 2, 3, 11, 21, 22, 31, 32, 35, 34, 36, 37, 33, 41, 42, 51, 52}},
        {MultiSampleSet::VelocityZone::descriptor(), {1, 12, 3, 8, 4, 5, 6, 9}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DeclaredFieldNumbers(*c.message), c.declared) << c.message->full_name();

    // Enum values follow the same rule: 3 is declared second, ahead of 1 and 2.
    EXPECT_EQ(DeclaredValueNumbers(*AssignableMacroModifier::Type_descriptor()),
              (std::vector<int>{0, 3, 1, 2}));
}

TEST(BankSchemaShape, RetiredFieldsAreMarkedDeprecated)
{
    // Every bank file of the inventory, so that a retired field added or dropped anywhere shows.
    std::set<std::string> deprecated;
    for (const SchemaTest::SchemaFileRow& row : SchemaTest::SchemaInventory())
    {
        // rfind(prefix, 0) can only match at position 0, so this is a starts-with test. It skips
        // the API/ and SubRate/ files.
        if (row.file.rfind("API/", 0) == 0 || row.file.rfind("SubRate/", 0) == 0)
            continue;
        const FileDescriptor* file = DescriptorPool::generated_pool()->FindFileByName(row.file);
        // ASSERT ends the test when an inventory path is missing from the generated pool, so that
        // a missing file is not mistaken for an empty set of retired fields.
        ASSERT_NE(file, nullptr) << row.file;
        for (int i = 0; i < file->message_type_count(); ++i)
            CollectDeprecated(*file->message_type(i), deprecated);
    }
    const std::set<std::string> expected = {
        "ZelmProtocolMessage.TrackCommon.deprecated",
        "ZelmProtocolMessage.TrackCommon.key_zone_deprecated",
        "ZelmProtocolMessage.VoiceAssignmentSettings.deprecated_field",
        "ZelmProtocolMessage.VoiceAssignmentSettings.chord_mode_on",
        "ZelmProtocolMessage.Scale.name",
        "ZelmProtocolMessage.ProgramChordProcessor.note",
        "ZelmProtocolMessage.SystemPreferences.preload_collection_uuid",
        "ZelmProtocolMessage.SystemPreferences.usb_gadget_mode",
        "ZelmProtocolMessage.DebugSettings.adjust_settings_for_product",
    };
    // Comparing whole sets fails both when a new field gets the mark and when a listed field loses
    // it or is removed. The names are full names of the form package.Message.field.
    EXPECT_EQ(deprecated, expected);
}

TEST(BankSchemaShape, DeprecatedFieldsStillParseAndWriteBack)
{
    struct Case
    {
        const google::protobuf::Message* prototype;
        std::string wire;
    };
    const Case cases[] = {
        {&Scale::default_instance(), Bytes({0x0A, 0x03, 'O', 'l', 'd', 0x12, 0x00})},
        {&SystemPreferences::default_instance(),
         Bytes({0xA2, 0x01, 0x02, 0x01, 0x02, 0xA2, 0x01, 0x00, 0xC2, 0x01, 0x02, 0x08, 0x02})},
        {&DebugSettings::default_instance(), Bytes({0x28, 0x01})},
        {&ProgramChordProcessor::default_instance(), Bytes({0x0A, 0x00, 0x0A, 0x00})},
        {&VoiceAssignmentSettings::default_instance(),
         Bytes({0x8A, 0x02, 0x02, 0x08, 0x02, 0xD2, 0x02, 0x02, 0x08, 0x01})},
    };
    for (const Case& c : cases)
    {
        // New() gives an empty message of the prototype's concrete type, so one loop covers five
        // different messages.
        std::unique_ptr<google::protobuf::Message> parsed(c.prototype->New());
        ASSERT_TRUE(parsed->ParseFromString(c.wire)) << c.prototype->GetTypeName();
        // Every byte landed in a declared field, none among the unknown ones.
        EXPECT_EQ(parsed->GetReflection()->GetUnknownFields(*parsed).field_count(), 0)
            << c.prototype->GetTypeName();
        // Writing back must reproduce the input byte for byte. SystemPreferences, for example,
        // keeps its two entries of field 20 (two-byte tag 0xA2 0x01) ahead of field 24 (0xC2
        // 0x01).
        EXPECT_EQ(Wire(*parsed), c.wire) << c.prototype->GetTypeName();
    }

    SystemPreferences preferences;
    ASSERT_TRUE(preferences.ParseFromString(cases[1].wire));
    const auto* reflection = preferences.GetReflection();
    // Reflection reaches fields 20 and 24 by number, which avoids the deprecated generated
    // accessors.
    EXPECT_EQ(reflection->FieldSize(preferences, SystemPreferences::descriptor()->FindFieldByNumber(20)), 2);
    EXPECT_TRUE(reflection->HasField(preferences, SystemPreferences::descriptor()->FindFieldByNumber(24)));
}

TEST(BankSchemaShape, FieldNamesKeepTheirCapitals)
{
    EXPECT_NE(InstrumentTrack::descriptor()->FindFieldByName("Program"), nullptr);
    EXPECT_EQ(InstrumentTrack::descriptor()->FindFieldByName("Program")->message_type(),
              Program::descriptor());
    EXPECT_NE(Performance::descriptor()->FindFieldByName("audio_Input_channel"), nullptr);
    // Descriptor lookup by name is exact, so the all-lowercase spelling finds no field.
    EXPECT_EQ(Performance::descriptor()->FindFieldByName("audio_input_channel"), nullptr);
}

TEST(BankSchemaShape, StorageVersions)
{
    EXPECT_EQ(Performance::CURRENT_VERSION, 2);
    EXPECT_EQ(Performance::INITIAL_VERSION, 0);
    EXPECT_EQ(Program::CURRENT_VERSION, 2);
    EXPECT_EQ(MultiSampleSet::CURRENT_VERSION, 1);
    // Version 1 is not declared, so the numbers go from INITIAL_VERSION 0 directly to
    // CURRENT_VERSION 2.
    EXPECT_FALSE(Performance::Version_IsValid(1));
}
