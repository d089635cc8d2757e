/*
 * Checks the shared descriptors held by SharedDescriptors. Each percent scale comes as a
 * modulatable twin and a fixed twin that match in everything except id and modulation. Percent
 * values are integers in whole, tenth or hundredth units, while storage holds the real percent as
 * a float. MIDI channels, velocities, keys, key signatures, text limits, pans and switches keep
 * their ranges, text forms and types.
 */
#include "Parameter/Static/SharedDescriptors.h"

#include "Parameter/ModulationIntensityParameterDescriptor.h"

#include <gtest/gtest.h>

using namespace Corvane;

TEST(SharedDescriptorsTest, PercentPairsDifferOnlyInModulation)
{
    SharedDescriptors& shared = SharedDescriptors::Get();
    const std::pair<const ParameterDescriptor*, const ParameterDescriptor*> pairs[] = {
        {&shared.percentSigned, &shared.percentSignedFixed},
        {&shared.percentUnsigned, &shared.percentUnsignedFixed},
        {&shared.percentTenthsSigned, &shared.percentTenthsSignedFixed},
        {&shared.percentTenthsUnsigned, &shared.percentTenthsUnsignedFixed},
        {&shared.percentHundredthsSigned, &shared.percentHundredthsSignedFixed},
        {&shared.percentHundredthsUnsigned, &shared.percentHundredthsUnsignedFixed},
    };
    for (const auto& [modulatable, fixed] : pairs)
    {
        EXPECT_STREQ(modulatable->GetName(), fixed->GetName());
        // The twins share a name, so only the id tells them apart.
        EXPECT_NE(modulatable->GetID(), fixed->GetID());
        EXPECT_EQ(modulatable->GetMinInt(), fixed->GetMinInt()) << fixed->GetName();
        EXPECT_EQ(modulatable->GetMaxInt(), fixed->GetMaxInt()) << fixed->GetName();
        EXPECT_EQ(modulatable->GetRelativeStepSize(), fixed->GetRelativeStepSize()) << fixed->GetName();
        EXPECT_EQ(modulatable->ConvertValueToText(modulatable->GetMinValue()),
                  fixed->ConvertValueToText(fixed->GetMinValue()));
        EXPECT_TRUE(modulatable->IsLinearNumeric());
        EXPECT_TRUE(fixed->IsLinearNumeric());
        // ASSERT ends the test here if the twin cannot modulate, before
        // GetModulationIntensityDescriptor is dereferenced on the next line.
        ASSERT_TRUE(modulatable->CanModulate()) << fixed->GetName();
        EXPECT_FALSE(fixed->CanModulate()) << fixed->GetName();
        EXPECT_EQ(std::string(modulatable->GetModulationIntensityDescriptor()->GetName()),
                  std::string(fixed->GetName()) + " Modulation Intensity");
    }
}

TEST(SharedDescriptorsTest, PercentScalesStoreTheRealPercent)
{
    SharedDescriptors& shared = SharedDescriptors::Get();
    struct Case
    {
        const ParameterDescriptor& descriptor;
        const char* text;
        int32_t value;
        float stored;
        int32_t step;
    };
    // Worked row: percentTenthsUnsigned reads "55.5" as 555 tenths and stores 55.5f. Its relative
    // step of 10 is one whole percent.
    const Case cases[] = {
        {shared.percentSigned, "-55", -55, -55.0f, 10},
        {shared.percentTenthsUnsigned, "55.5", 555, 55.5f, 10},
        {shared.percentTenthsSigned, "-55.5", -555, -55.5f, 10},
        {shared.percentHundredthsUnsigned, "55.55", 5555, 55.55f, 100},
        {shared.percentHundredthsSigned, "-100.00", -10000, -100.0f, 100},
    };
    for (const Case& row : cases)
    {
        const Value value = row.descriptor.ConvertTextToValue(row.text);
        EXPECT_EQ(value, Value(row.value)) << row.text;
        // FLOAT_EQ is used because values such as 55.55 have no exact float form.
        EXPECT_FLOAT_EQ(row.descriptor.ConvertValueToStorage(value).GetFloat(), row.stored) << row.text;
        // Storing and reading back must return the same integer. Any rounding in the storage form
        // must not move it by a unit.
        EXPECT_EQ(row.descriptor.ConvertValueFromStorage(row.descriptor.ConvertValueToStorage(value)), value)
            << row.text;
        EXPECT_EQ(row.descriptor.GetRelativeStepSize(), row.step) << row.text;
    }
    // Signed scales show a plus sign and unsigned scales do not: 555 shows as "+55.5" and 5555 as
    // "55.55".
    EXPECT_EQ(shared.percentTenthsSigned.ConvertValueToText(Value(555)), "+55.5");
    EXPECT_EQ(shared.percentHundredthsUnsigned.ConvertValueToText(Value(5555)), "55.55");
}

TEST(SharedDescriptorsTest, ProgressItemsShareTheFixedPercentUnsigned)
{
    // The addresses are compared, so both must be the very same object, not two equal ones.
    EXPECT_EQ(&PercentParameterDescriptor::GetPercentUnsigned(),
              &SharedDescriptors::Get().percentUnsignedFixed);
}

TEST(SharedDescriptorsTest, MidiChannelsAndVelocities)
{
    SharedDescriptors& shared = SharedDescriptors::Get();
    // Only the nullable channel admits -1, and the plain channel clips -1 up to 0.
    EXPECT_EQ(shared.nullableMidiChannel.GetMinInt(), -1);
    EXPECT_EQ(shared.midiChannel.GetMinInt(), 0);
    Value none(-1);
    shared.midiChannel.ClipValue(none);
    EXPECT_EQ(none, Value(0));
    // Channels show one-based: value 0 shows as "1", and the text "16" reads as 15.
    EXPECT_EQ(shared.midiChannel.ConvertValueToText(Value(0)), "1");
    EXPECT_EQ(shared.nullableMidiChannel.ConvertTextToValue("16"), Value(15));
    // The two channel parameters use different text converters.
    EXPECT_NE(&shared.midiChannel.GetTextConverter(), &shared.nullableMidiChannel.GetTextConverter());

    for (const VelocityParameterDescriptor* velocity : {&shared.velocity, &shared.velocityFixed})
    {
        EXPECT_EQ(velocity->GetMinInt(), 1);
        EXPECT_EQ(velocity->GetMaxInt(), 127);
        // Velocities run from 1 to 127 and are not linear numeric.
        EXPECT_FALSE(velocity->IsLinearNumeric());
    }
    EXPECT_TRUE(shared.velocity.CanModulate());
    EXPECT_FALSE(shared.velocityFixed.CanModulate());
    EXPECT_TRUE(shared.standardMidiKey.CanModulate());
    EXPECT_FALSE(shared.standardMidiKeyFixed.CanModulate());
    EXPECT_EQ(shared.standardMidiKeyFixed.ConvertValueToText(Value(60)), "C4");
}

TEST(SharedDescriptorsTest, KeySignatureReadsTheNoteName)
{
    const ParameterDescriptor& key = SharedDescriptors::Get().keySignature;
    // As the cases show, surrounding spaces and letter case are ignored and a trailing '#' raises
    // the note by one. " db " reads the same as "D". An unknown letter such as "H" and an empty
    // text both give 0.
    const std::pair<const char*, int32_t> cases[] = {{" db ", 2}, {"D", 2},  {"c#", 1}, {"H", 0},
                                                     {"", 0},     {"B", 11}, {"f#", 6}};
    for (const auto& [text, value] : cases)
        EXPECT_EQ(key.ConvertTextToValue(text), Value(value)) << '"' << text << '"';
    EXPECT_EQ(key.ConvertValueToText(Value(10)), "A#");
}

TEST(SharedDescriptorsTest, TextsKeepTheirLengthLimits)
{
    SharedDescriptors& shared = SharedDescriptors::Get();
    EXPECT_EQ(shared.nameString.GetMaxTextLength(), 256);
    EXPECT_EQ(shared.soundListNotes.GetMaxTextLength(), 1024);
    EXPECT_EQ(shared.nameString.GetType(), ParameterDescriptor::String);
    EXPECT_EQ(shared.objectId.GetType(), ParameterDescriptor::ObjectAlias);
    Value longName(std::string(300, 'x'));
    shared.nameString.ClipValue(longName);
    // A 300-character name is cut to the 256-character limit.
    EXPECT_EQ(std::string(longName.GetText()).size(), 256u);
}

TEST(SharedDescriptorsTest, PansAndSwitches)
{
    SharedDescriptors& shared = SharedDescriptors::Get();
    EXPECT_TRUE(shared.pan.CanModulate());
    EXPECT_FALSE(shared.panFixed.CanModulate());
    EXPECT_EQ(shared.pan.GetRelativeStepSize(), 10);
    // A fixed pan of -40 stores as the plain float -40.0.
    EXPECT_EQ(shared.panFixed.ConvertValueToStorage(Value(-40)).GetFloat(), -40.0f);
    EXPECT_EQ(shared.boolModulatable.GetType(), ParameterDescriptor::Toggle);
    EXPECT_TRUE(shared.boolModulatable.CanModulate());
    EXPECT_FALSE(shared.boolFixed.CanModulate());
    // Value 1 of the fixed switch shows as "On".
    EXPECT_EQ(shared.boolFixed.ConvertValueToText(Value(1)), "On");
}
