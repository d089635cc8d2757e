/*
 * Checks XVDFilter's coefficient computation and its stored form. A table of cutoff, input and
 * scale values runs through the all-lanes form of ComputeCoefficients. The one-voice and masked
 * forms are checked to write only their own lanes. The cutoff child is written to its protocol
 * message and read back, and a message without the field resets it.
 */
#include "SubRate/Components/Filter/XVDFilter/XVDFilter.h"

#include "ObjectValueTesting.h"

#include "SubRate/Modulation/Modulators/Voice.h"

#include <gtest/gtest.h>

using namespace Corvane;
using ObjectTesting::Set;

namespace
{

// A Voice whose lane number the test sets directly and which offers no voice vector.
class FilterVoice : public Voice
{
public:
    ModulationSourceData* GetVoiceVector() override { return nullptr; }
    int32_t GetLane() const override { return lane; }
    int32_t lane = 0;
};

} // namespace

TEST(XVDFilter, TheCoefficientAtTheEndsOfCutoffInputAndScale)
{
    // Each expectation fits 1 - r², with r the cutoff fraction, scaled down to 0.6 at x = 0 and
    // then moved by the input. For example, cutoff 50 with input 0.5 gives r = 0.75, so 1 - 0.5625
    // = 0.4375.
    const struct
    {
        int32_t cutoff;
        float input;
        float x;
        float coefficient;
    } cases[] = {
        {0, 0.0f, 0.0f, 1.0f},                               // closed
        {0, 0.0f, 1.0f, 1.0f},      {100, 0.0f, 1.0f, 0.0f}, // open
        {100, 0.0f, 0.0f, 0.64f},                            // the scale keeps 0.6 of the cutoff
        {50, 0.0f, 1.0f, 0.75f},    {50, 1.0f, 1.0f, 0.0f},  // a full positive input opens
        {50, 0.5f, 1.0f, 0.4375f},                           // r = 0.5 + 0.5 x 0.5
        {50, -1.0f, 1.0f, 1.0f},                             // a full negative input closes
        {50, -0.5f, 1.0f, 0.9375f},                          // r = 0.5 x 0.5
        {0, 1.0f, 0.0f, 0.0f},                               // even a closed cutoff opens with the input
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.cutoff << " " << c.input << " " << c.x);
        // A fresh filter per case, so no cutoff carries over from the previous case.
        XVDFilter filter;
        Set(filter.GetCutoffParameter(), c.cutoff);
        // The same input sits on all four lanes, so every lane must give the case's coefficient.
        const FloatLanes coefficients = filter.ComputeCoefficients(nullptr, AllLanes(c.input), c.x);
        for (float coefficient : coefficients)
            EXPECT_NEAR(coefficient, c.coefficient, 1e-6f);
    }
}

TEST(XVDFilter, TheOneLaneAndMaskedFormsLeaveTheOtherLanes)
{
    XVDFilter filter;
    Set(filter.GetCutoffParameter(), 0);
    const FloatLanes untouched{-5.0f, -5.0f, -5.0f, -5.0f};

    FilterVoice voice;
    voice.lane = 6; // lane 2 of its vector
    FloatLanes coefficients = untouched;
    // Lane 6 selects index 2 of the four, and the other lanes keep -5. The 1.0 matches the closed
    // case of the table: cutoff 0, input 0, scale 1.
    filter.ComputeCoefficients(voice, AllLanes(0.0f), 1.0f, coefficients);
    EXPECT_EQ(coefficients, (FloatLanes{-5.0f, -5.0f, 1.0f, -5.0f}));

    coefficients = untouched;
    // Only lanes with a mask of -1 are written. Input 0 gives 1.0 and input 1 opens to 0.0, while
    // lanes 2 and 3 keep -5.
    filter.ComputeCoefficients(nullptr, {0.0f, 1.0f, 0.0f, 1.0f}, 1.0f, {-1, -1, 0, 0}, coefficients);
    EXPECT_EQ(coefficients, (FloatLanes{1.0f, 0.0f, -5.0f, -5.0f}));
}

TEST(XVDFilter, TheCutoffIsStoredAsAFloatAndAnAbsentOneReadsAsZero)
{
    XVDFilter filter;
    EXPECT_STREQ(filter.GetName(), "Filter");
    ASSERT_EQ(filter.GetNumChildren(), 1);
    EXPECT_STREQ(filter.GetChild(0)->GetName(), "Filter Cutoff");
    // A new filter starts fully open at 100.
    EXPECT_EQ(filter.GetCutoffParameter().GetValue().GetInt(), 100);

    Set(filter.GetCutoffParameter(), 37);
    ZelmProtocolMessage::XVDFilter message;
    filter.WriteToMessage(message);
    // The integer cutoff is written as a float percent.
    EXPECT_FLOAT_EQ(message.filter_cutoff_percent().value(), 37.0f);

    XVDFilter copy;
    copy.ReadFromMessage(message);
    EXPECT_EQ(copy.GetCutoffParameter().GetValue().GetInt(), 37);
    // A message without the field reads the cutoff as 0, not as the default 100.
    copy.ReadFromMessage(ZelmProtocolMessage::XVDFilter());
    EXPECT_EQ(copy.GetCutoffParameter().GetValue().GetInt(), 0);
}
