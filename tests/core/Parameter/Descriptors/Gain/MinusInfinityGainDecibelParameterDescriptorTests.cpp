/*
 * Checks a gain descriptor whose lowest step means silence. It holds tenths of a decibel from
 * -85.0 up to its maximum, and -850 shows as -Inf and stores as -1000 dB. The tests cover range,
 * text in both directions, storage in both directions, the modulation intensity and the control
 * tapers of two instances. They also cover turning a modulated parameter into linear gain, both as
 * one value and as per-voice lanes.
 */
#include "Parameter/Descriptors/Gain/MinusInfinityGainDecibelParameterDescriptor.h"

#include "ParameterTesting.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace ParameterTesting;

namespace
{

// A +6 dB maximum with modulation enabled, created once on first use and shared by every test.
MinusInfinityGainDecibelParameterDescriptor& TrackVolume()
{
    static MinusInfinityGainDecibelParameterDescriptor descriptor("Test Track Volume", 6.0f, true);
    return descriptor;
}

// A 0 dB maximum without modulation, so it has no intensity descriptor.
MinusInfinityGainDecibelParameterDescriptor& Level()
{
    static MinusInfinityGainDecibelParameterDescriptor descriptor("Test Level", 0.0f, false);
    return descriptor;
}

// Wraps decibels as a float value, the form the descriptor stores.
Value Stored(float decibels)
{
    Value value;
    value.SetFloat(decibels);
    return value;
}

} // namespace

TEST(MinusInfinityGainDecibelParameterDescriptor, RangeAndTexts)
{
    const MinusInfinityGainDecibelParameterDescriptor& volume = TrackVolume();
    EXPECT_EQ(volume.GetMinInt(), -850);
    EXPECT_EQ(volume.GetMaxInt(), 60);
    EXPECT_EQ(volume.GetUnitText(), "dB");
    EXPECT_EQ(volume.GetRelativeStepSize(), 10);
    // Modulated values may reach -1000 tenths, below the -850 shown minimum.
    EXPECT_EQ(volume.GetModulatedMin(), -1000);

    struct Text
    {
        int32_t tenths;
        const char* text;
    };
    // Everything at or below -850 shows as -Inf; -849 is the first finite text, -84.9.
    for (const Text& row : std::vector<Text>{
             {-850, "-Inf"}, {-900, "-Inf"}, {60, "+6.0"}, {0, "0.0"}, {-125, "-12.5"}, {-849, "-84.9"}})
        EXPECT_EQ(volume.ConvertValueToText(Value(row.tenths)), row.text) << row.tenths;

    struct Parse
    {
        const char* text;
        int32_t tenths;
    };
    // For -inf, parsing trims spaces and ignores case. Text that does not parse gives 0, including
    // empty text, trailing characters and a positive inf. Numbers are clipped to -850..60, so
    // -1000 becomes -850.
    for (const Parse& row : std::vector<Parse>{{"  -inf ", -850},
                                               {"-INF", -850},
                                               {"+3.5", 35},
                                               {"12", 60},
                                               {"abc", 0},
                                               {"", 0},
                                               {"-inf5", 0},
                                               {"-1000", -850},
                                               {"inf", 0}})
        EXPECT_EQ(volume.ConvertTextToValue(row.text), Value(row.tenths)) << row.text;
}

TEST(MinusInfinityGainDecibelParameterDescriptor, StoredAsDecibelsWithSilenceAtMinus1000)
{
    const MinusInfinityGainDecibelParameterDescriptor& volume = TrackVolume();
    // Silence stores as -1000 dB rather than -85.0, while the step above it stores its own
    // decibels.
    EXPECT_EQ(volume.ConvertValueToStorage(Value(-850)), Stored(-1000.0f));
    EXPECT_EQ(volume.ConvertValueToStorage(Value(-849)), Stored(-84.9f));
    EXPECT_EQ(volume.ConvertValueToStorage(Value(35)), Stored(3.5f));

    struct Read
    {
        Value stored;
        int32_t tenths;
    };
    // Reading rounds finite floats to tenths and clips them to the range, so 3.14 gives 31 and 99
    // gives 60. Anything at or below -85 counts as silence, including -85.01 and minus infinity.
    // Non-float values and NaN read as 0.
    for (const Read& row : std::vector<Read>{{Stored(-1000.0f), -850},
                                             {Stored(-85.01f), -850},
                                             {Stored(3.14f), 31},
                                             {Stored(99.0f), 60},
                                             {Value(5), 0},
                                             {Value(std::string("3.0")), 0},
                                             {Stored(std::nanf("")), 0},
                                             {Stored(-INFINITY), -850},
                                             {Stored(INFINITY), 60}})
        EXPECT_EQ(volume.ConvertValueFromStorage(row.stored), Value(row.tenths)) << row.stored.ToText();
}

TEST(MinusInfinityGainDecibelParameterDescriptor, IntensityRoundTripsThroughStorage)
{
    ModulationIntensityParameterDescriptor* intensity = TrackVolume().GetModulationIntensityDescriptor();
    ASSERT_NE(intensity, nullptr);
    // ±1060 equals the distance from the stored silence at -1000 up to the +60 maximum.
    EXPECT_EQ(intensity->GetMinInt(), -1060);
    EXPECT_EQ(intensity->GetMaxInt(), 1060);
    EXPECT_EQ(intensity->GetMagnitude(), 1000);
    EXPECT_EQ(intensity->ConvertValueToText(Value(125)), "+12.5");

    // Values the target would read as silence, such as -900 and the ±1060 ends, still round-trip,
    // so the intensity does not use the target's -Inf mapping.
    for (const int32_t value : {-900, -849, -1060, 1060, 0, 125})
        EXPECT_EQ(intensity->ConvertValueFromStorage(intensity->ConvertValueToStorage(Value(value))),
                  Value(value))
            << value;
    EXPECT_EQ(intensity->ConvertValueToStorage(Value(-900)), Stored(-90.0f));

    EXPECT_EQ(Level().GetModulationIntensityDescriptor(), nullptr);
    EXPECT_FALSE(Level().CanModulate());
}

TEST(MinusInfinityGainDecibelParameterDescriptor, ControlTapers)
{
    struct Row
    {
        const MinusInfinityGainDecibelParameterDescriptor* descriptor;
        float position;
        int32_t tenths;
    };
    // Position maps to tenths along a curve rather than a line. On the 0 dB level the middle gives
    // -23.0 dB, on track volume 0.71 already reaches 0 dB, and position 0 gives -Inf on both.
    for (const Row& row : std::vector<Row>{{&Level(), 0.0f, -850},
                                           {&Level(), 0.15f, -400},
                                           {&Level(), 0.5f, -230},
                                           {&Level(), 0.85f, -60},
                                           {&Level(), 1.0f, 0},
                                           {&TrackVolume(), 0.0f, -850},
                                           {&TrackVolume(), 0.14f, -240},
                                           {&TrackVolume(), 0.5f, -60},
                                           {&TrackVolume(), 0.71f, 0},
                                           {&TrackVolume(), 1.0f, 60}})
        EXPECT_EQ(row.descriptor->ControlPositionToValue(row.position, false, 1.0f), Value(row.tenths))
            << row.descriptor->GetName() << " at " << row.position;
}

//==============================================================================
namespace
{

class Voices : public ModulationSourceData
{
};

// Registers the volume parameter on the track volume descriptor at 0 dB; Gain and Lanes read it
// through the two static conversions with a non-null voice object.
class LinearGainTest : public ::testing::Test, public ParameterFixture
{
protected:
    LinearGainTest() { performance.AddParameter(volume, "Volume", &TrackVolume(), Value(0)); }

    float Gain()
    {
        return MinusInfinityGainDecibelParameterDescriptor::ParameterToLinearGain(volume, &voices);
    }
    FloatLanes Lanes()
    {
        return MinusInfinityGainDecibelParameterDescriptor::ParameterToLinearGainPerVoice(volume, &voices);
    }

    IntParameter volume;
    Voices voices;
};

} // namespace

TEST_F(LinearGainTest, UnmodulatedLevels)
{
    struct Row
    {
        int32_t tenths;
        float gain;
    };
    // Linear gain is 10^(dB/20): -6.0 dB gives 0.50119, +6.0 gives 1.99526, -84.9 gives 5.6885e-5,
    // and -850 gives exactly 0. Every lane of the per-voice form must match.
    for (const Row& row :
         std::vector<Row>{{0, 1.0f}, {-60, 0.50119f}, {60, 1.99526f}, {-850, 0.0f}, {-849, 5.6885e-5f}})
    {
        volume.SetValue(Value(row.tenths), ServerObject::directChangeMode);
        EXPECT_NEAR(Gain(), row.gain, row.gain * 1e-4f) << row.tenths;
        for (const float lane : Lanes())
            EXPECT_NEAR(lane, row.gain, row.gain * 1e-4f) << row.tenths;
    }
}

TEST_F(LinearGainTest, ModulationFromSilenceStartsAtMinus100Decibels)
{
    volume.SetValue(Value(-850), ServerObject::directChangeMode);
    Modulation& modulation = AddModulation(volume, 4, 200); // Constant Max: +0.2 of M = 1000
    // From silence the offset counts from -1000 tenths, so +200 reaches -800 tenths, which is -80
    // dB, a gain of 1e-4.
    EXPECT_NEAR(Gain(), 1e-4f, 1e-8f);
    for (const float lane : Lanes())
        EXPECT_NEAR(lane, 1e-4f, 1e-8f);

    // A downward offset from silence stays silent, giving exactly 0.
    modulation.GetIntensityParameter().SetValue(Value(-200), ServerObject::directChangeMode);
    EXPECT_EQ(Gain(), 0.0f);
    for (const float lane : Lanes())
        EXPECT_EQ(lane, 0.0f);
}

TEST_F(LinearGainTest, ModulatedLevelsAgreeBetweenTheTwoForms)
{
    Modulation& modulation = AddModulation(volume, 4, 0);
    struct Row
    {
        int32_t tenths;
        int32_t intensity;
        float gain;
    };
    // Offsets add in tenths before conversion. For example, 0 - 60 gives -6 dB and -400 + 100
    // gives -30 dB, a gain of 0.03162.
    for (const Row& row : std::vector<Row>{{0, -60, 0.50119f},
                                           {-60, 60, 1.0f},
                                           {0, 1060, 1.99526f}, // clamped to the maximum
                                           {0, -1060, 0.0f},    // clamped to silence
                                           {-400, 100, 0.03162f},
                                           {-850, 850, 1.0f}})
    {
        volume.SetValue(Value(row.tenths), ServerObject::directChangeMode);
        modulation.GetIntensityParameter().SetValue(Value(row.intensity), ServerObject::directChangeMode);
        // The 1e-7 floor keeps the tolerance above zero for rows whose gain is 0.
        const float tolerance = std::max(row.gain * 1e-4f, 1e-7f);
        // Starting from silence an upward modulation counts from -1000, so 850 reaches -150.
        const float expected = row.tenths == -850 ? 0.17783f : row.gain;
        EXPECT_NEAR(Gain(), expected, std::max(expected * 1e-4f, tolerance))
            << row.tenths << " " << row.intensity;
        for (const float lane : Lanes())
            EXPECT_NEAR(lane, expected, std::max(expected * 1e-4f, tolerance))
                << row.tenths << " " << row.intensity;
    }
}

TEST_F(LinearGainTest, WithoutVoicesTheModulationCountsAsZero)
{
    AddModulation(volume, 4, 200);
    volume.SetValue(Value(-60), ServerObject::directChangeMode);
    // With a null voice pointer the modulation contributes nothing, so both forms give the
    // unmodulated -6 dB.
    EXPECT_NEAR(MinusInfinityGainDecibelParameterDescriptor::ParameterToLinearGain(volume, nullptr), 0.50119f,
                1e-4f);
    EXPECT_NEAR(
        MinusInfinityGainDecibelParameterDescriptor::ParameterToLinearGainPerVoice(volume, nullptr)[3],
        0.50119f, 1e-4f);
}
