/*
 * Checks the pitch tune descriptor, which holds cents but shows them as semitones with two
 * decimals, together with its modulation intensity descriptor. The constructor takes the control
 * range, the modulated range, a modulation flag, an intensity limit and a final flag. The tests
 * vary the last three. The intensity range, the break points of its piecewise-linear taper and
 * whether it has a taper at all follow from those arguments.
 */
#include "Parameter/Descriptors/Pitch/PitchTuneParameterDescriptorTemplate.h"

#include <gtest/gtest.h>

#include <vector>

using namespace Corvane;

namespace
{

using PitchTune = PitchTuneParameterDescriptorTemplate<1>;

// One expected break point: control position, value in cents and detent.
struct Point
{
    float position;
    int32_t value;
    float detent;
};

// Fails unless the taper is piecewise-linear and has exactly the expected break points, with
// positions matched to 1e-4.
void ExpectBreakPoints(const ParameterControlTaper* taper, const std::vector<Point>& expected)
{
    const auto* piecewise = dynamic_cast<const PiecewiseLinearParameterControlTaper*>(taper);
    ASSERT_NE(piecewise, nullptr);
    const auto& points = piecewise->GetBreakPoints();
    ASSERT_EQ(points.size(), expected.size());
    for (size_t i = 0; i < points.size(); ++i)
    {
        EXPECT_NEAR(points[i].controlPosition, expected[i].position, 1e-4f) << i;
        EXPECT_EQ(points[i].value, Value(expected[i].value)) << i;
        EXPECT_FLOAT_EQ(points[i].detent, expected[i].detent) << i;
    }
}

} // namespace

TEST(PitchTuneParameterDescriptorTemplate, CentsShownAsSemitones)
{
    // With modulation off there is no intensity descriptor, and the modulated range equals the
    // control range.
    const PitchTune arpStepPitch("Test Arp Step Pitch", -4800.0f, 4800.0f, -4800.0f, 4800.0f, false, 0.0f, 0);
    EXPECT_EQ(arpStepPitch.GetMinInt(), -4800);
    EXPECT_EQ(arpStepPitch.GetMaxInt(), 4800);
    EXPECT_EQ(arpStepPitch.GetModulatedMin(), -4800);
    EXPECT_EQ(arpStepPitch.GetModulatedMax(), 4800);
    EXPECT_EQ(arpStepPitch.GetModulationIntensityDescriptor(), nullptr);
    EXPECT_EQ(arpStepPitch.ConvertValueToText(Value(2400)), "+24.00");
    EXPECT_EQ(arpStepPitch.ConvertValueToText(Value(1200)), "+12.00");
    // 7.5 semitones parses to 750 cents.
    EXPECT_EQ(arpStepPitch.ConvertTextToValue("7.5"), Value(750));
    EXPECT_EQ(arpStepPitch.GetUnitText(), "semitones");
    EXPECT_EQ(arpStepPitch.GetRelativeStepSize(), 100);
    EXPECT_EQ(arpStepPitch.ConvertValueToStorage(Value(-250)).GetFloat(), -250.0f);

    // Without a negative modulated end there is no sign.
    const PitchTune unsigned_("Test Up Only", 0.0f, 2400.0f, 0.0f, 2400.0f, false, 0.0f, 0);
    EXPECT_EQ(unsigned_.ConvertValueToText(Value(1200)), "12.00");
}

TEST(PitchTuneParameterDescriptorTemplate, IntensityRangeAndLimit)
{
    const PitchTune open("Test Tune", -1200.0f, 1200.0f, -1200.0f, 1200.0f, true, 0.0f, 0);
    ASSERT_NE(open.GetModulationIntensityDescriptor(), nullptr);
    // Without a limit the intensity reaches the full modulated width, 1200 - (-1200) = 2400.
    EXPECT_EQ(open.GetModulationIntensityDescriptor()->GetMaxInt(), 2400);
    EXPECT_EQ(open.GetModulationIntensityDescriptor()->ConvertValueToText(Value(150)), "+1.50");

    // A limit of 1200 narrows the intensity to ±1200 even though the range is ±4800.
    const PitchTune limited("Test Tune Limited", -4800.0f, 4800.0f, -4800.0f, 4800.0f, true, 1200.0f, 0);
    EXPECT_EQ(limited.GetModulationIntensityDescriptor()->GetMinInt(), -1200);
    EXPECT_EQ(limited.GetModulationIntensityDescriptor()->GetMaxInt(), 1200);

    // A final argument of 1 leaves the intensity without a control taper.
    const PitchTune plain("Test Tune Plain", -1200.0f, 1200.0f, -1200.0f, 1200.0f, true, 0.0f, 1);
    EXPECT_EQ(plain.GetModulationIntensityDescriptor()->GetControlTaper(), nullptr);
}

TEST(PitchTuneParameterDescriptorTemplate, IntensityTapers)
{
    struct Case
    {
        float limit;
        std::vector<Point> points;
    };
    // The limit decides the break points. With 600 the middle, 0.3 to 0.7, covers ±200. With 400
    // the taper is a single straight line. With 1300, above an octave, detented points at ±1200
    // are added near the ends.
    const std::vector<Case> cases = {
        {600.0f, {{0.0f, -600, 0}, {0.3f, -200, 0}, {0.7f, 200, 0}, {1.0f, 600, 0}}},
        {400.0f, {{0.0f, -400, 0}, {1.0f, 400, 0}}},
        {1300.0f,
         {{0.0f, -1300, 0},
          {0.0355f, -1200, 0.02f},
          {0.3f, -200, 0},
          {0.7f, 200, 0},
          {0.9645f, 1200, 0.02f},
          {1.0f, 1300, 0}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.limit);
        const PitchTune tune("Test Tune", -9600.0f, 9600.0f, -9600.0f, 9600.0f, true, c.limit, 0);
        const ParameterControlTaper* taper = tune.GetModulationIntensityDescriptor()->GetControlTaper();
        ExpectBreakPoints(taper, c.points);
        // Every limit gives the same quantization steps, from 1 cent up to 1200.
        EXPECT_EQ(taper->GetQuantizationSteps(), (std::set<int32_t>{1, 5, 10, 50, 100, 1200}));
    }

    // The wide range of a pitch step: the middle 40 % covers two semitones, detents hold the octave.
    const PitchTune wide("Test Wide Tune", -1200.0f, 1200.0f, -7200.0f, 7200.0f, true, 0.0f, 0);
    // With no limit the intensity spans the modulated width, 7200 - (-7200) = 14400.
    EXPECT_EQ(wide.GetModulationIntensityDescriptor()->GetMaxInt(), 14400);
    ExpectBreakPoints(wide.GetModulationIntensityDescriptor()->GetControlTaper(), {{0.0f, -14400, 0},
                                                                                   {0.1f, -1200, 0.02f},
                                                                                   {0.3f, -200, 0},
                                                                                   {0.7f, 200, 0},
                                                                                   {0.9f, 1200, 0.02f},
                                                                                   {1.0f, 14400, 0}});
}
