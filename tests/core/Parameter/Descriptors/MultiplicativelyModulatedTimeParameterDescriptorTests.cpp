/*
 * Checks time descriptors that are modulated multiplicatively: an intensity of 100 per octave
 * scales the time, so +100 doubles it and -100 halves it. The bounds of that modulation are base-2
 * logarithms in hundredths. The fixture registers three parameters on static descriptors and
 * attaches or reuses one modulation per parameter. The checks cover scalar and four-lane
 * evaluation, quantised and sub-rate variants, clamping to the range and minimum time, and shifts
 * that interpolate in the log domain toward the range ends.
 */
#include "Parameter/Descriptors/MultiplicativelyModulatedTimeParameterDescriptor.h"

#include "Parameter/Descriptors/ExponentialModulationIntensityParameterDescriptor.h"
#include "ParameterTesting.h"
#include "ValueTesting.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace Corvane;
using namespace ValueTesting;

TEST(MultiplicativelyModulatedTimeParameterDescriptor, RangeUnitsAndLogDomain)
{
    // At 1000 steps per second, 0.001 s is 1 and 10 s is 10000. The modulated bounds are log2 of
    // the seconds times 100, widened outward: log2(0.001) x 100 = -996.6 gives -997, and log2(10)
    // x 100 = 332.2 gives 333.
    MultiplicativelyModulatedTimeParameterDescriptor attack("Test Attack", 0.001f, 10.0f, 0.001f, 10.0f,
                                                            0.001f, 1000.0f, true);
    EXPECT_EQ(attack.GetMinInt(), 1);
    EXPECT_EQ(attack.GetMaxInt(), 10000);
    EXPECT_EQ(attack.GetModulatedMin(), -997);
    EXPECT_EQ(attack.GetModulatedMax(), 333);
    EXPECT_EQ(attack.GetUnitText(), "sec");
    EXPECT_EQ(attack.ConvertValueToText(Value(1500)), "1.500");
    EXPECT_EQ(attack.ConvertTextToValue("2"), Value(2000));
    EXPECT_EQ(attack.ConvertTextToValue("20"), Value(10000)) << "clipped";
    EXPECT_EQ(attack.ConvertValueToStorage(Value(1500)), FloatValue(1.5f));
    EXPECT_EQ(attack.ConvertValueFromStorage(FloatValue(0.25f)), Value(250));
    EXPECT_FALSE(attack.IsLinearNumeric());
    EXPECT_EQ(attack.GetRelativeStepSize(), 1);
    // The log maximum is the natural log of the integer maximum, ln(10000).
    EXPECT_FLOAT_EQ(attack.GetLogMaximum(), std::log(10000.0f));

    auto* intensity = dynamic_cast<ExponentialModulationIntensityParameterDescriptor<2, 100>*>(
        attack.GetModulationIntensityDescriptor());
    ASSERT_NE(intensity, nullptr);
    // The intensity spans the whole modulated width, 333 + 997 = 1330. Its value is the ratio
    // 2^(value / 100), so 0 is x1 and marked "(Off)".
    EXPECT_EQ(intensity->GetMaxInt(), 333 + 997);
    EXPECT_EQ(intensity->ConvertValueToText(Value(0)), "x1.0000 (Off)");
    EXPECT_EQ(intensity->ConvertValueToText(Value(100)), "x2.000");
    EXPECT_EQ(intensity->ConvertTextToValue("x2.0"), Value(100));

    // With a 0.5 s maximum the unit becomes "ms" and text shows whole milliseconds. The last
    // argument being false makes the descriptor unmodulatable.
    MultiplicativelyModulatedTimeParameterDescriptor shortTime("Test Short Time", 0.0f, 0.5f, 0.001f, 0.5f,
                                                               0.001f, 1000.0f, false);
    EXPECT_EQ(shortTime.GetUnitText(), "ms");
    EXPECT_EQ(shortTime.ConvertValueToText(Value(250)), "250");
    EXPECT_EQ(shortTime.ConvertTextToValue("12"), Value(12));
    EXPECT_EQ(shortTime.GetModulatedMin(), -997) << "0 enters the logarithm as the minimum time";
    EXPECT_FALSE(shortTime.CanModulate());
}

TEST(MultiplicativelyModulatedTimeParameterDescriptor, Tapers)
{
    // At 750 steps per second and 10 s, the break points run from 0 to 7500. 45 is 0.06 s and 1275
    // is 1.7 s.
    RhythmicStepGeneratorDurationParameterDescriptor duration("Test Duration", 0.0f, 10, 0.001f, 10.0f,
                                                              0.001f, 750.0f, false);
    const auto* taper = dynamic_cast<PiecewiseLinearParameterControlTaper*>(duration.GetControlTaper());
    ASSERT_NE(taper, nullptr);
    std::vector<int32_t> values;
    for (const auto& point : taper->GetBreakPoints())
        values.push_back(point.value.GetInt());
    EXPECT_EQ(values, (std::vector<int32_t>{0, 45, 247, 1275, 7500}));

    AnalogAdsrTimeParameterDescriptor decay("Test Decay", 0.0f, 20.0f, 0.001f, 20.0f, 0.001f, 1000.0f, false);
    // The decay taper puts 0.1 s, 1 s, 5 s and 20 s at the quarters of travel.
    EXPECT_EQ(decay.ControlPositionToValue(0.25f, false, 1.0f), Value(100));
    EXPECT_EQ(decay.ControlPositionToValue(0.5f, false, 1.0f), Value(1000));
    EXPECT_EQ(decay.ControlPositionToValue(0.75f, false, 1.0f), Value(5000));
    EXPECT_EQ(decay.ControlPositionToValue(1.0f, false, 1.0f), Value(20000));
    // 3000 lies halfway between 1000 at 0.5 and 5000 at 0.75, so interpolating linearly between
    // break points gives 0.625.
    EXPECT_FLOAT_EQ(decay.ValueToControlPosition(Value(3000)), 0.625f);
}

TEST(ExponentialModulationIntensityParameterDescriptor, TextsAndStorage)
{
    MultiplicativelyModulatedTimeParameterDescriptor time("Test Intensity Time", 0.001f, 10.0f, 0.001f, 10.0f,
                                                          0.001f, 1000.0f, true);
    const ParameterDescriptor& intensity = *time.GetModulationIntensityDescriptor();
    struct Row
    {
        int32_t value;
        const char* text;
    };
    // The decimal count shrinks as the ratio grows: 2^(-100/100) = 0.5 gives "x0.5000", and
    // 2^(1000/100) = 1024 gives "x1024.0".
    for (const Row& row :
         std::vector<Row>{{100, "x2.000"}, {0, "x1.0000 (Off)"}, {-100, "x0.5000"}, {1000, "x1024.0"}})
        EXPECT_EQ(intensity.ConvertValueToText(Value(row.value)), row.text);

    struct Parse
    {
        const char* text;
        int32_t value;
    };
    // An "x" prefix is optional. The ratio becomes log2 x 100, so "x0.5" gives -100. Zero,
    // negative, empty and unreadable ratios give 0.
    for (const Parse& row : std::vector<Parse>{
             {"x2", 100}, {"2", 100}, {"xyz", 0}, {"x0.5", -100}, {"0", 0}, {"-2", 0}, {"", 0}, {"x", 0}})
        EXPECT_EQ(intensity.ConvertTextToValue(row.text), Value(row.value)) << row.text;

    // Storage holds the ratio as a float. An integer stored value or a negative ratio reads back
    // as 0.
    EXPECT_EQ(intensity.ConvertValueToStorage(Value(100)), FloatValue(2.0f));
    EXPECT_EQ(intensity.ConvertValueFromStorage(FloatValue(0.5f)), Value(-100));
    EXPECT_EQ(intensity.ConvertValueFromStorage(Value(7)), Value(0));
    EXPECT_EQ(intensity.ConvertValueFromStorage(FloatValue(-1.0f)), Value(0));
    EXPECT_EQ(intensity.GetRelativeStepSize(), 100);
    EXPECT_EQ(intensity.GetUnitText(), "");
}

TEST(ExponentialModulationIntensityParameterDescriptor, DecimalsForResolution)
{
    struct Row
    {
        float x;
        int32_t decimals;
    };
    // The result is the number of decimals needed to show a step of x, regardless of sign: 0.0069
    // needs 3. It is capped at 9, which zero also gets.
    for (const Row& row : std::vector<Row>{{1.0f, 0},
                                           {-3.0f, 0},
                                           {0.5f, 1},
                                           {0.01f, 2},
                                           {0.0069f, 3},
                                           {2e-5f, 5},
                                           {1.5e-8f, 8},
                                           {1e-10f, 9},
                                           {0.0f, 9}})
        EXPECT_EQ(DecimalsForResolution(row.x), row.decimals) << row.x;
}

namespace
{

// An empty voice-data type, so the descriptors can be called with a non-null voice source.
class TimeVoices : public ModulationSourceData
{
};

// The descriptors are function-local statics, so they outlive every fixture's parameters that
// point at them. This one has a zero minimum and a 0.001 s minimum time.
MultiplicativelyModulatedTimeParameterDescriptor& DecayDescriptor()
{
    static MultiplicativelyModulatedTimeParameterDescriptor descriptor("Test Decay", 0.0f, 10.0f, 0.0f, 10.0f,
                                                                       0.001f, 1000.0f, true);
    return descriptor;
}

/** A master duration of up to 90000 ticks at 750 per second. */
SubRateMultiplicativelyModulatedQuantizedTimeParameterDescriptor& MasterDescriptor()
{
    static SubRateMultiplicativelyModulatedQuantizedTimeParameterDescriptor descriptor(
        "Test Master", 0.0f, 120.0f, 0.0f, 120.0f, 0.001f, 750.0f, true);
    return descriptor;
}

// At 3 steps per second, 10 s gives 30 steps. The initial value of 4 is 4/3 s.
SubRateMultiplicativelyModulatedQuantizedTimeParameterDescriptor& StepTimeDescriptor()
{
    static SubRateMultiplicativelyModulatedQuantizedTimeParameterDescriptor descriptor(
        "Test Step Time", 0.0f, 10.0f, 0.0f, 10.0f, 0.001f, 3.0f, true);
    return descriptor;
}

class ModulatedTimeTest : public ::testing::Test, public ParameterTesting::ParameterFixture
{
protected:
    ModulatedTimeTest()
    {
        // Decay starts at 1000, which is 1 s, and master starts at 1000 ticks.
        performance.AddParameter(decay, "Decay", &DecayDescriptor(), Value(1000));
        performance.AddParameter(stepTime, "Step Time", &StepTimeDescriptor(), Value(4));
        performance.AddParameter(master, "Master", &MasterDescriptor(), Value(1000));
    }

    /** A sum of modulation that scales to the given amount. */
    Modulation& Modulate(IntParameter& parameter, int32_t amount)
    {
        // The first call attaches a modulation. Later calls reuse modulation 0 and only reset its
        // intensity, so looping over amounts never stacks modulations.
        if (parameter.GetNumChildren() == 0)
            return AddModulation(parameter, 4, amount);
        Modulation& modulation = *parameter.GetModulation(0);
        modulation.GetIntensityParameter().SetValue(Value(amount), ServerObject::directChangeMode);
        return modulation;
    }

    IntParameter decay;
    IntParameter stepTime;
    IntParameter master;
    TimeVoices voices;
};

} // namespace

TEST_F(ModulatedTimeTest, ModulationMultipliesTheTimePerLane)
{
    MultiplicativelyModulatedTimeParameterDescriptor& descriptor = DecayDescriptor();
    // Without modulation every lane returns the plain value. The voice control position is that of
    // the unmodulated 1000.
    EXPECT_FLOAT_EQ(descriptor.GetModulatedFloatForLane(&decay, &voices, 0), 1000.0f);
    EXPECT_FLOAT_EQ(descriptor.GetVoiceControlPosition(&decay, &voices, 2),
                    descriptor.ValueToControlPosition(Value(1000)));

    // Constant Max at an intensity of 100: one octave up, the time doubles.
    Modulation& modulation = AddModulation(decay, 4, 100);
    EXPECT_NEAR(descriptor.GetModulatedFloatForLane(&decay, &voices, 0), 2000.0f, 0.5f);
    EXPECT_NEAR(descriptor.GetModulatedFloatForLane(&decay, &voices, 3), 2000.0f, 0.5f);
    EXPECT_EQ(descriptor.GetModulatedValueForLane(&decay, &voices, 1), 2000);
    // Without voice data the modulation is ignored and the plain value comes back.
    EXPECT_FLOAT_EQ(descriptor.GetModulatedFloatForLane(&decay, nullptr, 0), 1000.0f);

    modulation.GetIntensityParameter().SetValue(Value(-200), ServerObject::directChangeMode);
    // -200 is two octaves down: 1000 / 4 = 250.
    EXPECT_NEAR(descriptor.GetModulatedFloatForLane(&decay, &voices, 0), 250.0f, 0.1f);

    // Far beyond the range: held at the longest time.
    modulation.GetIntensityParameter().SetValue(Value(1000), ServerObject::directChangeMode);
    EXPECT_NEAR(descriptor.GetModulatedFloatForLane(&decay, &voices, 0), 10000.0f, 1.0f);
    EXPECT_NEAR(descriptor.GetVoiceControlPosition(&decay, &voices, 0), 1.0f, 1e-3f);

    // A silent start is lifted to the minimum time before it is multiplied.
    decay.SetValue(Value(0), ServerObject::directChangeMode);
    modulation.GetIntensityParameter().SetValue(Value(100), ServerObject::directChangeMode);
    // 0 is lifted to the 0.001 s minimum, 1 step at 1000 per second, then doubled to 2. A null
    // parameter yields 0.
    EXPECT_NEAR(descriptor.GetModulatedFloatForLane(&decay, &voices, 0), 2.0f, 1e-3f);
    EXPECT_EQ(descriptor.GetModulatedFloatForLane(nullptr, &voices, 0), 0.0f);
}

TEST_F(ModulatedTimeTest, QuantisedTimesUseWholeSteps)
{
    SubRateMultiplicativelyModulatedQuantizedTimeParameterDescriptor& descriptor = StepTimeDescriptor();
    AddModulation(stepTime, 4, 50); // half an octave: 4 x 1.414 = 5.66 steps
    EXPECT_NEAR(descriptor.GetModulatedFloatForLane(&stepTime, &voices, 0), 5.657f, 1e-2f);
    // The quantised integer rounds 5.657 to 6 whole steps.
    EXPECT_EQ(descriptor.GetModulatedValueForLane(&stepTime, &voices, 0), 6);
    EXPECT_FLOAT_EQ(descriptor.GetVoiceControlPosition(&stepTime, &voices, 0),
                    descriptor.ValueToControlPosition(Value(6)));
    // The subclass's control position uses the rounded 6. The explicitly qualified base-class call
    // lands on 5 instead.
    EXPECT_FLOAT_EQ(descriptor.MultiplicativelyModulatedTimeParameterDescriptor::GetVoiceControlPosition(
                        &stepTime, &voices, 0),
                    descriptor.ValueToControlPosition(Value(5)));
}

TEST(MultiplicativelyModulatedTimeParameterDescriptor, StepGeneratorDurationsInBlocks)
{
    // The minimum time is 0.001 s x 750 = 0.75 steps. Text is seconds with four decimals: 45 / 750
    // = 0.0600.
    RhythmicStepGeneratorDurationParameterDescriptor stepTime("Test Step Time", 0.0f, 10, 0.0f, 10.0f, 0.001f,
                                                              750.0f, true);
    EXPECT_EQ(stepTime.GetMinInt(), 0);
    EXPECT_EQ(stepTime.GetMaxInt(), 7500);
    EXPECT_FLOAT_EQ(stepTime.GetMinimumTimeSteps(), 0.75f);
    EXPECT_EQ(stepTime.GetUnitText(), "sec");
    EXPECT_EQ(stepTime.ConvertValueToText(Value(750)), "1.0000");
    EXPECT_EQ(stepTime.ConvertValueToText(Value(45)), "0.0600");
    // 45 and 1275 are the break points at a quarter and three quarters of travel.
    EXPECT_FLOAT_EQ(stepTime.ValueToControlPosition(Value(45)), 0.25f);
    EXPECT_FLOAT_EQ(stepTime.ValueToControlPosition(Value(1275)), 0.75f);
    EXPECT_NE(stepTime.GetModulationIntensityDescriptor(), nullptr);

    // A range below zero keeps its display unsigned; the range reaches floor(-s).
    MultiplicativelyModulatedTimeParameterDescriptor offset("Test Offset Time", -1.0f, 2.0f, 0.0f, 2.0f,
                                                            0.001f, 750.0f, false);
    // -1 s x 750 = -750 and 2 s x 750 = 1500. Storage turns -375 back into -0.5 s.
    EXPECT_EQ(offset.GetMinInt(), -750);
    EXPECT_EQ(offset.GetMaxInt(), 1500);
    EXPECT_EQ(offset.ConvertValueToText(Value(375)), "0.5000");
    EXPECT_EQ(offset.ConvertValueToStorage(Value(-375)), FloatValue(-0.5f));
}

TEST_F(ModulatedTimeTest, DoublingHalvingAndTheClamps)
{
    SubRateMultiplicativelyModulatedQuantizedTimeParameterDescriptor& descriptor = MasterDescriptor();
    // 120 s at 750 ticks per second is 90000.
    EXPECT_EQ(descriptor.GetMaxInt(), 90000);
    const struct
    {
        int32_t value;
        int32_t amount;
        int32_t expected;
    } cases[] = {
        {1000, 100, 2000}, {1000, -100, 500}, {1000, 0, 1000}, {60000, 100, 90000}, // clamped to the range
        {0, 100, 2},       {0, -100, 0},      {0, 0, 0},       {1000, -2000, 0},    // 1000 x 2^-20
        {1000, 300, 8000},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.value << " modulated by " << c.amount);
        master.SetValue(Value(c.value), ServerObject::directChangeMode);
        Modulate(master, c.amount);
        EXPECT_EQ(descriptor.GetModulatedValueForLane(&master, &voices, 1), c.expected);
        // The all-lanes form must agree with the single-lane form in lane 1.
        EXPECT_EQ(descriptor.GetModulatedValuesForLanes(&master, &voices)[1], c.expected);
    }

    // 0 modulated upward starts from the floor, 0.75 ticks.
    master.SetValue(Value(0), ServerObject::directChangeMode);
    Modulate(master, 100);
    EXPECT_FLOAT_EQ(descriptor.GetModulatedFloatForLane(&master, &voices, 0), 1.5f);

    // Amounts beyond the intensity's range are clamped before the power is taken.
    const auto* intensity = descriptor.GetModulationIntensityDescriptor();
    master.SetValue(Value(10), ServerObject::directChangeMode);
    Modulate(master, intensity->GetMaxInt() + 500);
    // The amount is held at the intensity maximum before the power, then the result is capped at
    // the 90000 range maximum.
    const float limit = 10.0f * std::exp2(static_cast<float>(intensity->GetMaxInt()) / 100.0f);
    EXPECT_FLOAT_EQ(descriptor.GetModulatedFloatForLane(&master, &voices, 0), std::min(limit, 90000.0f));
}

TEST_F(ModulatedTimeTest, ScalarAndFourLaneFormsAgree)
{
    SubRateMultiplicativelyModulatedQuantizedTimeParameterDescriptor& descriptor = MasterDescriptor();
    // Each lane gets its own shift, from a full step down to a full step up.
    const FloatLanes shifts{-1.0f, -0.4f, 0.2f, 1.0f};
    for (int32_t value : {0, 3, 750, 20000})
        for (int32_t amount : {-250, -100, -30, 0, 45, 100, 260})
        {
            SCOPED_TRACE(testing::Message() << value << " modulated by " << amount);
            master.SetValue(Value(value), ServerObject::directChangeMode);
            Modulate(master, amount);
            // The four-lane evaluation is compared with the exact scalar one to 1e-4 of the time,
            // with the tolerance never below that at 1.
            const FloatLanes fast = descriptor.EvaluateForLanes(&master, &voices);
            const float exact = descriptor.GetModulatedFloatForLane(&master, &voices, 2);
            EXPECT_NEAR(fast[2], exact, 1e-4f * std::max(exact, 1.0f));
            for (bool reduce : {false, true})
            {
                // The per-lane shifted form must match the single-lane call for every lane, with
                // and without reduce.
                const IntLanes shifted =
                    descriptor.GetShiftedValuesForLanes(&master, &voices, shifts, reduce);
                for (int32_t lane = 0; lane < 4; ++lane)
                {
                    const int32_t one = descriptor.GetShiftedValueForLane(
                        &master, &voices, lane, shifts[static_cast<size_t>(lane)], reduce);
                    EXPECT_NEAR(shifted[static_cast<size_t>(lane)], one, std::max(1.0f, one * 1e-4f))
                        << "lane " << lane << (reduce ? ", reduced" : "");
                }
            }
        }
}

TEST_F(ModulatedTimeTest, ShiftsMoveTheTimeInTheLogDomain)
{
    SubRateMultiplicativelyModulatedQuantizedTimeParameterDescriptor& descriptor = MasterDescriptor();
    master.SetValue(Value(1000), ServerObject::directChangeMode);
    // Shift 1 reaches the 90000 modulated maximum. Shift -1 reaches the 0.001-tick minimum, which
    // rounds to 0. Shift 0.5 lands on the geometric mean sqrt(1000 x 90000), about 9487, and -0.5
    // on sqrt(1000 x 0.001) = 1.
    EXPECT_EQ(descriptor.GetShiftedValueForLane(&master, &voices, 0, 1.0f, false), 90000)
        << "the modulated maximum";
    EXPECT_EQ(descriptor.GetShiftedValueForLane(&master, &voices, 0, -1.0f, false), 0) << "0.001 ticks";
    EXPECT_EQ(descriptor.GetShiftedValueForLane(&master, &voices, 0, 0.0f, false), 1000);
    EXPECT_EQ(descriptor.GetShiftedValueForLane(&master, &voices, 0, 0.5f, false),
              static_cast<int32_t>(std::round(std::sqrt(1000.0 * 90000.0))));
    EXPECT_EQ(descriptor.GetShiftedValueForLane(&master, &voices, 0, -0.5f, false),
              static_cast<int32_t>(std::round(std::sqrt(1000.0 * 0.001))));

    // With reduce, the modulation fades out over shifts from 0 to 0.25.
    Modulate(master, 100);
    const struct
    {
        float shift;
        bool reduce;
        double factor;
    } cases[] = {{0.0f, true, 2.0},  {0.125f, true, std::sqrt(2.0)},
                 {0.25f, true, 1.0}, {0.6f, true, 1.0},
                 {-0.5f, true, 2.0}, {0.25f, false, 2.0}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.shift << (c.reduce ? " reduced" : ""));
        // The base interpolates the natural log from 1000 toward ln 90000 for positive shifts, or
        // toward ln 0.001 for negative ones. The +100 doubling applies on top and is capped at
        // 90000. With reduce, positive shifts weaken the factor (sqrt 2 at 0.125, none from 0.25),
        // while negative shifts keep the full doubling.
        const double base =
            c.shift > 0.0f   ? std::exp(std::log(1000.0) + (std::log(90000.0) - std::log(1000.0)) * c.shift)
            : c.shift < 0.0f ? std::exp(std::log(1000.0) + (std::log(0.001) - std::log(1000.0)) * -c.shift)
                             : 1000.0;
        const double expected = std::min(base * c.factor, 90000.0);
        EXPECT_NEAR(descriptor.GetShiftedValueForLane(&master, &voices, 3, c.shift, c.reduce), expected,
                    std::max(1.0, expected * 2e-5));
    }
}
