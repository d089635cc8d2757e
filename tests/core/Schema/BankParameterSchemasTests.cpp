// Wire encodings of the parameter messages, ranges, pan and the enumerations that travel inside them.

#include "WireBytes.h"

#include "Bank/AudioInputChannel.pb.h"
#include "Bank/KeyVelocityMap.pb.h"
#include "Bank/Performance.pb.h"
#include "Bank/Track.pb.h"
#include "Database/SoundList.pb.h"
#include "Engine/SystemPreferences.pb.h"
#include "Parameter/Descriptors/BPMParameter/BPMParameterDescriptors.pb.h"
#include "Parameter/Descriptors/Gain.pb.h"
#include "Parameter/ParameterValue.pb.h"
#include "Parameter/SlopedDiscreteRange.pb.h"
#include "Storage/NoteLength.pb.h"
#include "Storage/Pan.pb.h"

#include <gtest/gtest.h>

#include <memory>

using namespace ZelmProtocolMessage;
using SchemaTest::Bytes;
using SchemaTest::Wire;

// A proto3 scalar at zero is not written, so an IntParameter holding 0 writes only its empty
// modulation list: tag 0x12 (field 2, length-delimited) and length 0. That submessage is what
// separates a stored zero from an untouched message, whose encoding is empty.
TEST(BankParameterValue, StoredZeroIsTellableFromAbsentByTheModulationList)
{
    IntParameter intZero;
    intZero.mutable_modulation_list();
    EXPECT_EQ(Wire(intZero), Bytes({0x12, 0x00}));

    IntParameter intMinusOne;
    intMinusOne.set_value(-1); // zigzag
    // Zigzag maps -1 to 1, so the value is tag 0x08 (field 1, varint) followed by 0x01. A plain
    // int32 -1 takes ten bytes instead, as the midi channel test at the end of this file shows.
    EXPECT_EQ(Wire(intMinusOne), Bytes({0x08, 0x01}));

    BoolParameter boolean;
    // A default BoolParameter holds false and writes nothing; true adds field 1 as the varint 1.
    EXPECT_EQ(Wire(boolean), "");
    boolean.set_value(true);
    EXPECT_EQ(Wire(boolean), Bytes({0x08, 0x01}));

    FloatParameter floatZero;
    floatZero.set_value(0.0f);
    floatZero.mutable_modulation_list();
    // Setting 0.0f explicitly changes nothing: the float is still not written, and the bytes match
    // the integer case above.
    EXPECT_EQ(Wire(floatZero), Bytes({0x12, 0x00}));
    floatZero.set_value(50.0f);
    // 50.0f is the single-precision pattern 0x42480000, written little-endian after tag 0x0D
    // (field 1, fixed32). The modulation list follows it because fields are written in number
    // order.
    EXPECT_EQ(Wire(floatZero), Bytes({0x0D, 0x00, 0x00, 0x48, 0x42, 0x12, 0x00}));

    UuidParameter nil;
    nil.set_value(std::string(16, '\0'));
    // Sixteen zero bytes make a non-empty bytes value, so they are written in full: tag 0x0A,
    // length 0x10 (16), then the bytes.
    EXPECT_EQ(Wire(nil), Bytes({0x0A, 0x10}) + std::string(16, '\0'));
}

TEST(BankParameterValue, SwitchModulationModeIsCarriedAsAPlainField)
{
    IntParameter parsed;
    // Tag 0x18 is field 3 as a varint, so 0x02 is read directly into switch_modulation_mode with
    // no wrapper message around it.
    ASSERT_TRUE(parsed.ParseFromString(Bytes({0x18, 0x02})));
    EXPECT_EQ(parsed.switch_modulation_mode(), SWITCH_MODULATION_MODE_DIRECT_CONTROL);

    // The mode at its zero value is never on the wire.
    parsed.set_switch_modulation_mode(SWITCH_MODULATION_MODE_MOMENTARY);
    // The message is empty after MOMENTARY is set, so MOMENTARY must stay the enumeration's number
    // 0 for this expectation to hold.
    EXPECT_EQ(Wire(parsed), "");
}

TEST(BankParameterValue, UuidOfAnyLengthParsesAsBytes)
{
    // The lengths 0, 15 and 17 surround the 16 bytes of a UUID. The field is bytes, so neither
    // writing nor parsing checks the length, and each length survives the round trip; the streamed
    // length labels a failure.
    for (int length : {0, 15, 17})
    {
        UuidParameter written;
        written.set_value(std::string(static_cast<size_t>(length), '\x7F'));
        UuidParameter parsed;
        ASSERT_TRUE(parsed.ParseFromString(Wire(written))) << length;
        EXPECT_EQ(parsed.value().size(), static_cast<size_t>(length));
    }
}

TEST(BankParameterValue, GenericParameterHoldsAValueOfAnyKind)
{
    Parameter parameter;
    parameter.mutable_value()->set_float_value(0.0f);
    parameter.mutable_modulation_list();
    // The value is a nested message (field 1, 5 bytes) holding the float member at field 4 (tag
    // 0x25). This member is written even at 0.0f, so it carries presence, unlike FloatParameter's
    // plain value above.
    EXPECT_EQ(Wire(parameter), Bytes({0x0A, 0x05, 0x25, 0x00, 0x00, 0x00, 0x00, 0x12, 0x00}));
}

TEST(BankParameterValue, TextThatIsNotUtf8FailsTheParse)
{
    // 0xC3 starts a two-byte UTF-8 sequence, but 0x28 is not a continuation byte, so the pair is
    // invalid.
    const std::string bad = Bytes({0xC3, 0x28});
    const std::string textField = Bytes({0x0A, 0x02}) + bad; // field 1, length-delimited

    StringParameter text;
    // The same bytes land in field 1, which is a string in each of these four types, so the UTF-8
    // check fails the whole parse rather than just that one field.
    EXPECT_FALSE(text.ParseFromString(textField));
    Performance performance;
    EXPECT_FALSE(performance.ParseFromString(textField));
    Track track;
    EXPECT_FALSE(track.ParseFromString(textField));
    SoundList list;
    EXPECT_FALSE(list.ParseFromString(textField));

    // Bytes fields take anything.
    UuidParameter uuid;
    EXPECT_TRUE(uuid.ParseFromString(textField));
}

TEST(BankSlopedDiscreteRange, AllSevenSubMessagesAreWrittenInNumberOrder)
{
    SlopedDiscreteRange zone;
    zone.mutable_range();
    zone.mutable_min_slope();
    zone.mutable_max_slope();
    zone.mutable_min_curve_type();
    zone.mutable_max_curve_type();
    zone.mutable_min_slope_start(); // a track's zone writes its disabled fade starts too
    zone.mutable_max_slope_start();
    // Each empty submessage costs two bytes: a tag for fields 1 to 7 with wire type 2 (0x0A up to
    // 0x3A), then length 0.
    EXPECT_EQ(Wire(zone),
              Bytes({0x0A, 0x00, 0x12, 0x00, 0x1A, 0x00, 0x22, 0x00, 0x2A, 0x00, 0x32, 0x00, 0x3A, 0x00}));

    SlopedDiscreteRange keys;
    keys.mutable_range()->mutable_min()->set_value(36);
    keys.mutable_range()->mutable_max()->set_value(60);
    keys.mutable_min_slope()->set_value(3);
    keys.mutable_min_curve_type()->set_value(SlopedDiscreteRange::CURVE_EXPONENTIAL);
    // Traced: range (0x0A, 8 bytes) holds min 36, zigzagged to 72 (0x48), and max 60, zigzagged to
    // 120 (0x78). min_slope (0x12) holds 3, written as 6. min_curve_type (0x22, field 4) holds the
    // enum unzigzagged, so CURVE_EXPONENTIAL is written as 2.
    EXPECT_EQ(Wire(keys), Bytes({0x0A, 0x08, 0x0A, 0x02, 0x08, 0x48, 0x12, 0x02, 0x08, 0x78, 0x12, 0x02, 0x08,
                                 0x06, 0x22, 0x02, 0x08, 0x02}));
}

TEST(BankPan, OutputStageWithoutRandomPanWritesOnlyThePan)
{
    Pan pan;
    pan.mutable_pan_signed_percent()->mutable_modulation_list();
    // pan_signed_percent is field 2 (0x12), and its 2-byte body is the empty modulation list.
    // random is absent, so nothing else is written.
    EXPECT_EQ(Wire(pan), Bytes({0x12, 0x02, 0x12, 0x00}));

    pan.mutable_random()->set_value(true);
    // random is field 1, so its BoolParameter comes before the pan on the wire even though it was
    // set later.
    EXPECT_EQ(Wire(pan), Bytes({0x0A, 0x02, 0x08, 0x01, 0x12, 0x02, 0x12, 0x00}));
}

TEST(BankEnumerations, StoredNumbersAreTheSchemaNumbers)
{
    // Note lengths: OFF keeps its late number although it is declared last; 12 is a gap.
    EXPECT_EQ(NOTE_LENGTH_OFF, 20);
    EXPECT_FALSE(NoteLength_IsValid(12));
    EXPECT_FALSE(NoteLength_IsValid(26));
    const auto* noteLength = NoteLength_descriptor();
    // Descriptor values are indexed in declaration order, so index value_count() - 1 is the entry
    // declared last, which this pins to OFF.
    EXPECT_EQ(noteLength->value(noteLength->value_count() - 1)->number(), NOTE_LENGTH_OFF);
    EXPECT_EQ(noteLength->value_count(), 25);

    EXPECT_EQ(TEMPO_RESOLUTION_TRIPLET_QUARTER, 7);
    EXPECT_EQ(BPMParameter::SYNC_SWITCH_BPM, 2);

    // The stored dB value of silence is a negative enum number.
    EXPECT_EQ(Gain::MINUS_INFINITY_THRESHOLD_DB, -1000);
    // Enum numbers are int32, so a negative constant is a valid value and can be stored like any
    // other.
    EXPECT_TRUE(Gain::GainConstants_IsValid(-1000));
}

TEST(BankEmptyMessages, ZeroValuesAndNoSubMessagesAreZeroBytes)
{
    AudioInputChannel channel;
    channel.set_midi_channel(0);
    // A midi channel of 0 and an empty port name are proto3 zero values, so this instance writes
    // nothing, just like the default instances.
    channel.set_target_port_name("");

    const google::protobuf::MessageLite* const messages[] = {
        &BPMParameter::default_instance(),
        &Gain::default_instance(),
        &Performance::default_instance(),
        &Track::default_instance(),
        &SystemPreferences::default_instance(),
        &KeyVelocityMap::default_instance(),
        &channel,
    };
    for (const auto* message : messages)
    {
        EXPECT_EQ(Wire(*message), "") << message->GetTypeName();
        // New() makes an empty message of the same concrete type, owned here by the unique_ptr.
        // Parsing zero bytes must succeed, so an empty payload is an acceptable stored form of
        // each of these types.
        std::unique_ptr<google::protobuf::MessageLite> parsed(message->New());
        EXPECT_TRUE(parsed->ParseFromString("")) << message->GetTypeName();
    }
}

TEST(BankAudioChannel, NegativeMidiChannelIsATenByteVarint)
{
    AudioInputChannel channel;
    channel.set_midi_channel(-1);
    // midi_channel is a plain int32 (field 2, tag 0x10). A negative value is sign-extended to 64
    // bits, so its varint takes ten bytes: nine 0xFF and a final 0x01.
    EXPECT_EQ(Wire(channel), Bytes({0x10, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01}));

    AudioInputChannel parsed;
    ASSERT_TRUE(parsed.ParseFromString(Wire(channel)));
    // Parsing truncates the 64-bit varint back to 32 bits, which restores -1.
    EXPECT_EQ(parsed.midi_channel(), -1);
}
