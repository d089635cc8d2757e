/*
 * Checks how parameters and their modulations are written to and read from the protocol messages.
 * Serialized bytes are compared as hex text, so any change to field numbers or encoding shows up.
 * The fixture adds two int parameters to the test performance, one that takes modulations and one
 * that refuses them. Further tests add UUID, string and scaled-level parameters, and fill
 * modulation lists up to and beyond their limit of 31.
 */
#include "ParameterTesting.h"

#include "Parameter/Conversion/ParameterStorageConverter.h"
#include "Parameter/Objects/StringParameter.h"
#include "Parameter/ParameterValue.pb.h"
#include "Parameter/StringParameterDescriptor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <limits>

using namespace ParameterTesting;

namespace
{

// Writes each byte as two uppercase hex digits, high half first, with single spaces between bytes.
// An empty string gives empty text.
std::string Hex(const std::string& bytes)
{
    static const char* digits = "0123456789ABCDEF";
    std::string text;
    for (const unsigned char byte : bytes)
    {
        if (!text.empty())
            text += ' ';
        text += digits[byte >> 4];
        text += digits[byte & 0x0F];
    }
    return text;
}

// Serializes the message, failing the current test if serialization fails, and returns the bytes.
template <typename Message> std::string Bytes(const Message& message)
{
    std::string bytes;
    EXPECT_TRUE(message.SerializeToString(&bytes));
    return bytes;
}

// True only if the text, set as a StringParameter value, both serializes and parses back.
bool IsValidUtf8(const std::string& text)
{
    ZelmProtocolMessage::StringParameter message;
    message.set_value(text);
    std::string bytes;
    ZelmProtocolMessage::StringParameter parsed;
    return message.SerializeToString(&bytes) && parsed.ParseFromString(bytes);
}

// count copies of fill, then tail.
std::string Padded(size_t count, char fill, const char* tail)
{
    std::string text(count, fill);
    text.append(tail);
    return text;
}

class ParameterMessageTest : public ::testing::Test, public ParameterFixture
{
protected:
    ParameterMessageTest()
    {
        // Both parameters start at 0 and belong to the fixture's performance.
        performance.AddParameter(cutoff, "Cutoff", &CutoffDescriptor(), Value(0));
        performance.AddParameter(fixed, "Fixed", &FixedDescriptor(), Value(0));
    }

    IntParameter cutoff;
    IntParameter fixed;
};

} // namespace

TEST_F(ParameterMessageTest, IntegerAndSwitchFormsOnTheWire)
{
    struct Case
    {
        int32_t value;
        std::string intBytes;
        std::string boolBytes;
    };
    // A value of 1 writes the same switch bytes as -1, while its integer bytes differ.
    const Case cases[] = {
        {0, "12 00", "12 00"}, {-1, "08 01 12 00", "08 01 12 00"}, {1, "08 02 12 00", "08 01 12 00"}};

    for (const Case& c : cases)
    {
        cutoff.SetValue(Value(c.value), ServerObject::directChangeMode);
        ZelmProtocolMessage::IntParameter integer;
        cutoff.CopyToIntParameterMessage(integer);
        EXPECT_EQ(Hex(Bytes(integer)), c.intBytes) << c.value;
        ZelmProtocolMessage::BoolParameter toggle;
        cutoff.CopyToBoolParameterMessage(toggle);
        EXPECT_EQ(Hex(Bytes(toggle)), c.boolBytes) << c.value;
    }

    cutoff.SetValue(Value(0), ServerObject::directChangeMode);
    ZelmProtocolMessage::FloatParameter real;
    cutoff.CopyToFloatParameterMessage(real); // an integer stored form writes 0.0
    EXPECT_EQ(Hex(Bytes(real)), "12 00");
}

TEST_F(ParameterMessageTest, ReadingTakesTheStoredFormClippedAndIgnoresTheSwitchMode)
{
    ZelmProtocolMessage::IntParameter message;
    message.set_value(500);
    message.set_switch_modulation_mode(ZelmProtocolMessage::SWITCH_MODULATION_MODE_DIRECT_CONTROL);
    cutoff.CopyFromIntParameterMessage(message);
    // The stored 500 is clipped to the cutoff maximum of 63.
    EXPECT_EQ(cutoff.GetValue().ToInt(), 63);

    ZelmProtocolMessage::IntParameter written;
    cutoff.CopyToIntParameterMessage(written);
    EXPECT_EQ(Hex(Bytes(written)), "08 7E 12 00");

    ZelmProtocolMessage::BoolParameter on;
    on.set_value(true);
    fixed.CopyFromBoolParameterMessage(on);
    EXPECT_EQ(fixed.GetValue().ToInt(), 1);
}

TEST_F(ParameterMessageTest, UuidsTravelAsSixteenBytesInNetworkOrder)
{
    // Static, so it outlives every parameter of the test.
    static ObjectIdParameterDescriptor anyDescriptor("Test Reference");
    UuidParameter reference;
    performance.AddParameter(reference, "Reference", &anyDescriptor, Value());

    ZelmProtocolMessage::UuidParameter nil;
    reference.CopyToUuidParameterMessage(nil);
    // An unset UUID writes sixteen zero bytes.
    EXPECT_EQ(nil.value(), std::string(16, '\0'));

    const Poco::UUID uuid("6ba7b810-9dad-11d1-80b4-00c04fd430c8");
    Value stored;
    stored.SetUuid(uuid);
    reference.SetValue(stored, ServerObject::directChangeMode);
    ZelmProtocolMessage::UuidParameter message;
    reference.CopyToUuidParameterMessage(message);
    // The bytes follow the order of the UUID's text form.
    EXPECT_EQ(Hex(message.value()), "6B A7 B8 10 9D AD 11 D1 80 B4 00 C0 4F D4 30 C8");

    UuidParameter copy;
    performance.AddParameter(copy, "Copy", &anyDescriptor, Value());
    copy.CopyFromUuidParameterMessage(message);
    EXPECT_EQ(copy.GetValue().GetUuid(), uuid);

    // A value of the wrong length clears the UUID to nil. The good message is read again before
    // the next length is tried.
    for (const size_t length : {15u, 17u})
    {
        ZelmProtocolMessage::UuidParameter odd;
        odd.set_value(std::string(length, '\x11'));
        copy.CopyFromUuidParameterMessage(odd);
        EXPECT_TRUE(copy.GetValue().GetUuid().isNull()) << length;
        copy.CopyFromUuidParameterMessage(message);
    }
}

TEST_F(ParameterMessageTest, ThirtyOneModulationsRoundTrip)
{
    const int32_t sources[] = {4, 6, 124, 125, 243, 312, 313, 316, 0, 1, 2, 3};
    // Sources cycle through the twelve ids, intensities run from -120 upward in steps of 8, and
    // every third route also gets an intensity modulation source.
    for (int32_t i = 0; i < 31; ++i)
    {
        const int32_t source = sources[i % std::size(sources)];
        AddModulation(cutoff, source, i * 8 - 120, "route " + std::to_string(i), i % 3 == 0 ? 4 : 0);
    }
    ASSERT_EQ(cutoff.GetNumChildren(), 31);
    EXPECT_EQ(performance.GetModulationMatrix().GetNumChildren(), 31);
    EXPECT_EQ(cutoff.CreateChild(-1, 1, ServerObject::directChangeMode), 0); // a 32nd is refused

    ZelmProtocolMessage::IntParameter written;
    cutoff.CopyToIntParameterMessage(written);
    ASSERT_EQ(written.modulation_list().modulation_size(), 31);
    EXPECT_EQ(written.modulation_list().modulation(5).source().type(), 270); // "Poly Legato"
    // Entry 3 has intensity 3 x 8 - 120 = -96 and, since 3 is a multiple of 3, an intensity
    // modulation source.
    EXPECT_EQ(written.modulation_list().modulation(3).intensity().int_value(), 3 * 8 - 120);
    EXPECT_EQ(written.modulation_list().modulation(3).intensity_mod_source().type(), 277); // "Constant Max"

    // Read into a parameter of another performance, and written again the same.
    ParameterFixture other;
    IntParameter copy;
    other.performance.AddParameter(copy, "Cutoff", &CutoffDescriptor(), Value(0));
    std::string bytes = Bytes(written);
    ZelmProtocolMessage::IntParameter parsed;
    ASSERT_TRUE(parsed.ParseFromString(bytes));
    copy.CopyFromIntParameterMessage(parsed);
    EXPECT_EQ(copy.GetNumChildren(), 31);
    EXPECT_STREQ(copy.GetModulation(30)->GetName(), "30");

    ZelmProtocolMessage::IntParameter rewritten;
    copy.CopyToIntParameterMessage(rewritten);
    // Rewriting the copy must give identical bytes, so reading must keep every field that writing
    // uses.
    EXPECT_EQ(Hex(Bytes(rewritten)), Hex(bytes));
}

TEST_F(ParameterMessageTest, ALongerListLoadsItsFirstThirtyOneEntries)
{
    ZelmProtocolMessage::IntParameter message;
    // Forty entries with intensities 0 to 39, of which only the first 31 fit.
    for (int32_t i = 0; i < 40; ++i)
    {
        auto& entry = *message.mutable_modulation_list()->add_modulation();
        entry.mutable_source()->set_type(i + 1); // unipolar controllers 1 to 40
        entry.mutable_intensity()->set_int_value(i);
    }
    cutoff.CopyFromIntParameterMessage(message);
    ASSERT_EQ(cutoff.GetNumChildren(), 31);
    // Entry 30 keeps intensity 30, so the list was cut at its end and not sampled.
    EXPECT_EQ(cutoff.GetModulation(30)->GetSourceId(), 36);
    EXPECT_EQ(cutoff.GetModulation(30)->GetIntensityValue(), 30);

    // A message without a list removes them all.
    cutoff.CopyFromIntParameterMessage(ZelmProtocolMessage::IntParameter());
    EXPECT_EQ(cutoff.GetNumChildren(), 0);
    EXPECT_EQ(performance.GetModulationMatrix().GetNumChildren(), 0);
}

TEST_F(ParameterMessageTest, AParameterThatCannotBeModulatedWritesAnEmptyListAndIgnoresOne)
{
    // Without modulation the parameter refuses children.
    EXPECT_EQ(fixed.CreateChild(-1, 1, ServerObject::directChangeMode), 0);

    ZelmProtocolMessage::IntParameter message;
    message.set_value(3);
    message.mutable_modulation_list()->add_modulation()->mutable_source()->set_type(4);
    // The value is read, but the modulation list is ignored.
    fixed.CopyFromIntParameterMessage(message);
    EXPECT_EQ(fixed.GetValue().ToInt(), 3);
    EXPECT_EQ(fixed.GetNumChildren(), 0);

    ZelmProtocolMessage::IntParameter written;
    fixed.CopyToIntParameterMessage(written);
    // The list field is present even though it is empty.
    EXPECT_TRUE(written.has_modulation_list());
    EXPECT_EQ(written.modulation_list().modulation_size(), 0);
}

TEST_F(ParameterMessageTest, OneModulationOnTheWire)
{
    Modulation& modulation = AddModulation(cutoff, 0, 0);
    ZelmProtocolMessage::Modulation message;
    modulation.WriteToMessage(message);
    // A modulation with source 0 and intensity 0 still writes bytes, while freshly built messages
    // serialize to no bytes at all.
    EXPECT_EQ(Hex(Bytes(message)), "0A 00 12 02 10 00 1A 00");
    EXPECT_EQ(Bytes(ZelmProtocolMessage::Modulation()), "");
    EXPECT_EQ(Bytes(ZelmProtocolMessage::ModulationList()), "");
}

TEST_F(ParameterMessageTest, OutputIndexesFallBackToTheirSecondField)
{
    Modulation& modulation = AddModulation(cutoff, 0, 0);
    struct Case
    {
        int32_t outputIndex;
        int32_t fallback;
    };
    // The output index is given either inside the source or in the message's own field, and both
    // ways select output 2.
    for (const Case c : {Case{2, 0}, Case{0, 2}})
    {
        ZelmProtocolMessage::Modulation message;
        message.mutable_source()->set_type(313); // the performance vector envelope, outputs 446 to 449
        message.mutable_source()->set_output_index(c.outputIndex);
        message.set_source_output_index(c.fallback);
        // The selector is reset to 0 first, so each pass must set the id itself.
        modulation.GetSourceSelector().SetValue(Value(0), ServerObject::directChangeMode);
        modulation.GetSourceSelector().ReadFromMessage(message.source(), message.source_output_index());
        EXPECT_EQ(modulation.GetSourceId(), 448); // output 2, "Y+"

        ZelmProtocolMessage::ModulationSource written;
        modulation.GetSourceSelector().WriteToMessage(written);
        EXPECT_EQ(written.type(), 313);
        // In both passes, writing puts the output index inside the source.
        EXPECT_EQ(written.output_index(), 2);
    }

    ZelmProtocolMessage::Modulation unipolar;
    unipolar.mutable_source()->set_type(3);
    unipolar.set_source_output_index(0);
    modulation.ReadFromMessage(unipolar);
    EXPECT_EQ(modulation.GetSourceId(), 8);
}

TEST_F(ParameterMessageTest, TextsAreCutAtACharacterBoundary)
{
    // 255 ASCII bytes and a two-byte character: the limit of 256 falls inside it.
    const std::string straddling = Padded(255, 'a', "\xC3\xA9");
    Modulation& modulation = AddModulation(cutoff, 0, 0, straddling);
    const std::string kept = modulation.GetNotesParameter().GetValue().GetText();
    // The cut keeps whole characters and drops both bytes of the straddling one.
    EXPECT_EQ(kept, std::string(255, 'a'));
    EXPECT_TRUE(IsValidUtf8(kept));

    ZelmProtocolMessage::Modulation long_note;
    long_note.set_notes(std::string(300, 'n'));
    modulation.ReadFromMessage(long_note);
    // Notes read from a message are cut to the same 256-byte limit.
    EXPECT_EQ(modulation.GetNotesParameter().GetValue().GetText(), std::string(256, 'n'));

    static NameStringParameterDescriptor names("Test Name String");
    StringParameter name;
    performance.AddParameter(name, "Name", &names, Value(std::string()));
    name.SetValue(Value(Padded(254, 'x', "\xE2\x82\xAC")), ServerObject::directChangeMode); // euro sign
    ZelmProtocolMessage::StringParameter message;
    name.CopyToStringParameterMessage(message);
    // 254 ASCII bytes plus the three-byte character run past the name limit, and the whole
    // character is dropped rather than split.
    EXPECT_EQ(message.value(), std::string(254, 'x'));
    std::string bytes;
    // Serializing succeeds because the kept text is plain ASCII.
    EXPECT_TRUE(message.SerializeToString(&bytes));
}

TEST_F(ParameterMessageTest, StoredFloatsOutsideNumbersReadAsTheRangeEnds)
{
    // Stored floats are scaled by 10 into the range -850..60, so 3.0 reads as 30 and -12.25 as
    // -123.
    static IntegerParameterDescriptor tenths("Test Level Tenths", -850, 60, false, true, nullptr,
                                             &ScaledFloatParameterStorageConverter<10>::GetInstance());
    IntParameter level;
    performance.AddParameter(level, "Level", &tenths, Value(-100));

    struct Case
    {
        float stored;
        int32_t expected;
    };
    // NaN reads as 0, and the infinities and 1e30 read as the nearest range end.
    const Case cases[] = {{std::numeric_limits<float>::quiet_NaN(), 0},
                          {std::numeric_limits<float>::infinity(), 60},
                          {-std::numeric_limits<float>::infinity(), -850},
                          {1e30f, 60},
                          {-12.25f, -123},
                          {3.0f, 30}};
    for (const Case& c : cases)
    {
        ZelmProtocolMessage::FloatParameter message;
        message.set_value(c.stored);
        level.CopyFromFloatParameterMessage(message);
        EXPECT_EQ(level.GetValue().ToInt(), c.expected) << c.stored;
    }

    ZelmProtocolMessage::FloatParameter written;
    level.CopyToFloatParameterMessage(written);
    // The last value read, 30, is written back as 3.0.
    EXPECT_FLOAT_EQ(written.value(), 3.0f);
}
