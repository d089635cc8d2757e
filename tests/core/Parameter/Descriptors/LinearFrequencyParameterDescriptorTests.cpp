/*
 * Checks the linear frequency descriptors, whose template argument sets how many integer steps
 * make one hertz. It also checks the LFO frequency variants, whose modulated bounds are base-2
 * logarithms in thousandths, and their piecewise-linear control tapers, which spend most of the
 * travel on low frequencies.
 */
#include "Parameter/Descriptors/LinearFrequencyParameterDescriptor.h"

#include "Parameter/Descriptors/ExponentialModulationIntensityParameterDescriptor.h"
#include "ValueTesting.h"

#include <gtest/gtest.h>

using namespace Corvane;
using namespace ValueTesting;

TEST(LinearFrequencyParameterDescriptor, HertzInThousandths)
{
    // With 1000 steps per hertz, 20 Hz becomes 20000 and the relative step is one hertz. Texts
    // carry three decimals: 1500 shows as "1.500".
    LinearFrequencyParameterDescriptor<1000> rate("Test Rate", 0.0f, 20.0f, false);
    EXPECT_EQ(rate.GetMaxInt(), 20000);
    EXPECT_EQ(rate.GetUnitText(), "Hz");
    EXPECT_EQ(rate.GetRelativeStepSize(), 1000);
    EXPECT_EQ(rate.ConvertValueToText(Value(1500)), "1.500");
    EXPECT_EQ(rate.ConvertValueFromStorage(FloatValue(1.5f)), Value(1500));
    // The control spends most of its travel on low frequencies.
    EXPECT_LT(rate.ControlPositionToValue(0.25f, false, 1.0f).GetInt(), 2000);
    EXPECT_EQ(rate.ControlPositionToValue(1.0f, false, 1.0f), Value(20000));

    // With 10 steps per hertz the range -10..+10 Hz becomes -100..+100. Text is signed with one
    // decimal, and because the range is symmetric, half travel gives 0.
    LinearFrequencyParameterDescriptor<10> coarse("Test Coarse Rate", -10.0f, 10.0f, true);
    EXPECT_EQ(coarse.GetRelativeStepSize(), 10);
    EXPECT_EQ(coarse.GetUnitText(), "Hz");
    EXPECT_EQ(coarse.ConvertValueToText(Value(55)), "+5.5");
    EXPECT_EQ(coarse.ConvertValueFromStorage(FloatValue(5.5f)), Value(55));
    EXPECT_EQ(coarse.ControlPositionToValue(0.5f, false, 1.0f), Value(0));
    // The modulation intensity shares the tenths scale and signed text: 15 reads as "+1.5".
    EXPECT_EQ(coarse.GetModulationIntensityDescriptor()->ConvertValueToText(Value(15)), "+1.5");

    // With one step per hertz, values and stored floats are whole hertz. The taper has five break
    // points, starting at the 100 Hz minimum.
    LinearFrequencyParameterDescriptor<1> mid("Test Mid Frequency", 100.0f, 10000.0f, false);
    EXPECT_EQ(mid.GetRelativeStepSize(), 1);
    EXPECT_EQ(mid.ConvertValueToText(Value(440)), "440");
    EXPECT_EQ(mid.ConvertValueToStorage(Value(440)), FloatValue(440.0f));
    const auto* taper = dynamic_cast<PiecewiseLinearParameterControlTaper*>(mid.GetControlTaper());
    ASSERT_NE(taper, nullptr);
    EXPECT_EQ(taper->GetBreakPoints().size(), 5u);
    EXPECT_EQ(mid.ControlPositionToValue(0.0f, false, 1.0f), Value(100));
    EXPECT_LT(mid.ControlPositionToValue(0.5f, false, 1.0f).GetInt(), 2000);
}

TEST(LinearFrequencyParameterDescriptor, LfoFrequency)
{
    // The default LFO frequency runs from 1 to 32000 thousandths, 0.001 Hz to 32 Hz. Its modulated
    // minimum is log2(0.001) x 1000 = -9.966 x 1000, giving -9966.
    FrequencyParamDescriptor lfo;
    EXPECT_STREQ(lfo.GetName(), "LFO Frequency");
    EXPECT_EQ(lfo.GetMinInt(), 1);
    EXPECT_EQ(lfo.GetMaxInt(), 32000);
    // In single precision, as the other modulated bounds: ln 32 x 1442.6951 gives 5000, not 5001.
    EXPECT_EQ(lfo.GetModulatedMin(), -9966);
    EXPECT_EQ(lfo.GetModulatedMax(), 5000);
    // Half travel gives 3000 (3 Hz) out of a 32000 maximum, and 5% travel gives 41. The top of the
    // range maps back to exactly full travel.
    EXPECT_EQ(lfo.ControlPositionToValue(0.5f, false, 1.0f), Value(3000));
    EXPECT_EQ(lfo.ControlPositionToValue(0.05f, false, 1.0f), Value(41));
    EXPECT_FLOAT_EQ(lfo.ValueToControlPosition(Value(32000)), 1.0f);
    using Intensity = ExponentialModulationIntensityParameterDescriptor<2, 1000>;
    EXPECT_NE(dynamic_cast<Intensity*>(lfo.GetModulationIntensityDescriptor()), nullptr);

    // On a 0..9 Hz range the middle of the five break points sits near 2162. A zero minimum cannot
    // be taken to a logarithm, so the modulated minimum is the lowest int32 step above its
    // minimum.
    ExponentialLfoFrequencyParameterDescriptor<1000> plain("Test Exp LFO", 0.0f, 9.0f, false);
    const auto* taper = dynamic_cast<PiecewiseLinearParameterControlTaper*>(plain.GetControlTaper());
    ASSERT_NE(taper, nullptr);
    ASSERT_EQ(taper->GetBreakPoints().size(), 5u);
    EXPECT_NEAR(taper->GetBreakPoints()[2].value.GetInt(), 2162, 1);
    EXPECT_EQ(plain.GetModulatedMin(), -2147483647) << "0 Hz has no logarithm: the domain's end";
}

TEST(LinearFrequencyParameterDescriptor, ExponentialControlStaysInTheRange)
{
    // For 0.02..20 Hz the control must rise strictly at each quarter of travel and never pass the
    // maximum.
    ScalableLinearLfoFrequencyParameterDescriptor<1000> frequency("Test Exponential Frequency", 0.02f, 20.0f,
                                                                  true);
    int32_t previous = frequency.GetMinInt();
    for (const float position : {0.25f, 0.5f, 0.75f, 1.0f})
    {
        const int32_t value = frequency.ControlPositionToValue(position, false, 1.0f).GetInt();
        EXPECT_GT(value, previous) << position;
        EXPECT_LE(value, frequency.GetMaxInt()) << position;
        previous = value;
    }
    // 10010 / 2 is half the sum of the 20 and 20000 ends, their arithmetic midpoint. Half travel
    // must land below it, so the exponential control leans toward low rates.
    EXPECT_LT(frequency.ControlPositionToValue(0.5f, false, 1.0f).GetInt(), 10010 / 2);
}
