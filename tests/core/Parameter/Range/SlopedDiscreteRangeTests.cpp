/*
 * Tests a range of two bounds with a fade at each end. Fade widths, fade starts and curve types
 * sit beside the bounds as eight children in a fixed order, and GetZoneGain turns a position into
 * a 0..1 gain. In the key zone, an edit refits the other fade and derives the starts from the
 * bounds. In the velocity zone, the starts have their own descriptor and are never refitted.
 * Crossing bounds, protobuf reads that keep stored values, copy, reset and undo are covered too.
 */
#include "Parameter/Range/SlopedDiscreteRange.h"

#include "Engine/Threads/AudioThreadManager.h"
#include "ObjectValueTesting.h"
#include "Parameter/Descriptors/Midi/MidiKeyParameterDescriptor.h"
#include "Parameter/FixedStringListParameterDescriptor.h"
#include "Parameter/SlopedDiscreteRange.pb.h"
#include "ParameterTesting.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace ParameterTesting;
using ObjectTesting::Set;

namespace
{

MidiKeyParameterDescriptor& KeyDescriptor()
{
    static MidiKeyParameterDescriptor descriptor("Test Zone Key", 0, 127, true);
    return descriptor;
}

IntegerParameterDescriptor& FadeDescriptor()
{
    static IntegerParameterDescriptor descriptor("Test Key Fade Range", 0, 127, false, false);
    return descriptor;
}

// Fade starts run to 254, so a start of 200 in the velocity zone is a legal stored value.
IntegerParameterDescriptor& FadeStartDescriptor()
{
    static IntegerParameterDescriptor descriptor("Test Fade Start Range", 0, 254, false, false);
    return descriptor;
}

class SlopedDiscreteRangeTest : public ::testing::Test, public ParameterFixture
{
protected:
    SlopedDiscreteRangeTest()
    {
        keyZone.Initialize("Bottom Key", "Top Key", &KeyDescriptor(), "Bottom Fade Range", "Top Fade Range",
                           "Bottom Fade Start", "Top Fade Start", "Bottom Curve Type", "Top Curve Type",
                           &FadeDescriptor(), false, nullptr);
        // Only the velocity zone gets the true flag and a fade start descriptor; the key zone
        // passes false and nullptr.
        velocityZone.Initialize("Bottom Velocity", "Top Velocity", &KeyDescriptor(), "Bottom Fade Range",
                                "Top Fade Range", "Bottom Fade Start", "Top Fade Start", "Bottom Curve Type",
                                "Top Curve Type", &FadeDescriptor(), true, &FadeStartDescriptor());
        performance.AddChild(&keyZone);
        performance.AddChild(&velocityZone);
    }

    static int32_t Get(ServerObject& parameter) { return parameter.GetValue().GetInt(); }

    /** Sets bounds and slopes without linking, as a file read does. */
    static void Shape(SlopedDiscreteRange& zone, int32_t low, int32_t high, int32_t lowSlope,
                      int32_t highSlope)
    {
        // Suspending linking keeps each Set from refitting the others, so the four values land
        // exactly as given.
        const LinkedValueGroup::ScopedLinkingSuspension suspension(zone);
        Set(zone.GetMinimum(), low);
        Set(zone.GetMaximum(), high);
        Set(zone.GetMinimumSlope(), lowSlope);
        Set(zone.GetMaximumSlope(), highSlope);
    }

    ~SlopedDiscreteRangeTest() override { performance.undoManager.ClearUndoHistory(); }

    SlopedDiscreteRange keyZone{"Key Zone"};
    SlopedDiscreteRange velocityZone{"Velocity Zone"};
};

struct Gain
{
    int32_t position;
    float gain;
};

} // namespace

TEST_F(SlopedDiscreteRangeTest, ChildrenInOrder)
{
    ASSERT_EQ(keyZone.GetNumChildren(), 8);
    const char* names[] = {"Bottom Key",        "Top Key",        "Bottom Fade Range", "Top Fade Range",
                           "Bottom Fade Start", "Top Fade Start", "Bottom Curve Type", "Top Curve Type"};
    for (int32_t i = 0; i < 8; ++i)
        EXPECT_STREQ(keyZone.GetChild(i)->GetName(), names[i]);
    EXPECT_EQ(Get(keyZone.GetMinimum()), 0);
    EXPECT_EQ(Get(keyZone.GetMaximum()), 127);
    EXPECT_FALSE(keyZone.GetMinimumSlopeStart().HasValue()); // the shared dummy descriptor
    EXPECT_TRUE(velocityZone.GetMinimumSlopeStart().HasValue());
    EXPECT_EQ(keyZone.GetMinimumCurveType().GetParameterDescriptor(),
              SlopedDiscreteRange::GetCurveTypeDescriptor());
    EXPECT_EQ(SlopedDiscreteRange::GetCurveTypeDescriptor()->ConvertValueToText(Value(1)), "Exponential");
    EXPECT_TRUE(keyZone.IsDefaultRange());
}

TEST_F(SlopedDiscreteRangeTest, FadesAtBothEnds)
{
    // With 36..96 and fades of 12, the low fade spans 36..47 and gives (p - 35) / 13, so 36 gets
    // 1/13 and 48 is the first full gain. The high fade mirrors it with (97 - p) / 13.
    Shape(keyZone, 36, 96, 12, 12);
    // The int32 extremes read as outside the zone, not wrapped into it.
    for (const Gain& row : std::vector<Gain>{{36, 1.0f / 13},
                                             {47, 12.0f / 13},
                                             {48, 1.0f},
                                             {84, 1.0f},
                                             {85, 12.0f / 13},
                                             {96, 1.0f / 13},
                                             {35, 0.0f},
                                             {97, 0.0f},
                                             {-2147483647 - 1, 0.0f},
                                             {2147483647, 0.0f}})
        EXPECT_FLOAT_EQ(keyZone.GetZoneGain(row.position), row.gain) << row.position;

    // Curve type 1 on the low fade passes the linear gain at 42, (42 - 35) / 13 = 7/13, through
    // the sine shown.
    Set(keyZone.GetMinimumCurveType(), 1);
    EXPECT_FLOAT_EQ(keyZone.GetZoneGain(42), std::sin(7.0f / 13 * 1.5707964f));
    EXPECT_FLOAT_EQ(keyZone.GetZoneGain(90), 7.0f / 13); // the high fade stays linear

    Shape(keyZone, 36, 96, 0, 0);
    for (int32_t p = 36; p <= 96; ++p)
        ASSERT_EQ(keyZone.GetZoneGain(p), 1.0f) << p;
    // Bounds of 36..96 differ from the descriptor's 0..127, so zero fades alone do not make the
    // range default.
    EXPECT_FALSE(keyZone.IsDefaultRange());
}

TEST_F(SlopedDiscreteRangeTest, ExplicitFadeStarts)
{
    Shape(velocityZone, 0, 127, 10, 0);
    // An explicit start marks the full-gain end of the fade. A fade of 10 from 30 runs 20..30 with
    // gain (p - 19) / 11, so 20 gets 1/11 and 19 gets 0.
    Set(velocityZone.GetMinimumSlopeStart(), 30);
    for (const Gain& row : std::vector<Gain>{{20, 1.0f / 11}, {19, 0.0f}, {31, 1.0f}, {30, 1.0f}})
        EXPECT_FLOAT_EQ(velocityZone.GetZoneGain(row.position), row.gain) << row.position;

    Set(velocityZone.GetMaximumSlope(), 20);
    // The high fade runs outward from its start over 100..120, with gain (121 - p) / 21.
    Set(velocityZone.GetMaximumSlopeStart(), 100);
    for (const Gain& row : std::vector<Gain>{{120, 1.0f / 21}, {121, 0.0f}, {100, 1.0f}, {99, 1.0f}})
        EXPECT_FLOAT_EQ(velocityZone.GetZoneGain(row.position), row.gain) << row.position;

    // No fitting in this mode: the starts stay where they were put and slopes may exceed the width.
    Set(velocityZone.GetMaximum(), 40);
    EXPECT_EQ(Get(velocityZone.GetMaximumSlopeStart()), 100);
    Set(velocityZone.GetMinimumSlope(), 100);
    EXPECT_EQ(Get(velocityZone.GetMinimumSlope()), 100);
}

TEST_F(SlopedDiscreteRangeTest, SlopesYieldToTheOneJustEdited)
{
    Shape(keyZone, 0, 40, 10, 0);
    // In the key zone a fade is held to the width, so 50 on 0..40 becomes 40, and the low fade of
    // 10 yields to 0 to leave room.
    Set(keyZone.GetMaximumSlope(), 50);
    EXPECT_EQ(Get(keyZone.GetMaximumSlope()), 40);
    EXPECT_EQ(Get(keyZone.GetMinimumSlope()), 0);

    Shape(keyZone, 0, 40, 0, 30);
    // 20 + 30 exceeds the width of 40, so the high fade shrinks to 20, and the starts become 0 +
    // 20 and 40 - 20.
    Set(keyZone.GetMinimumSlope(), 20);
    EXPECT_EQ(Get(keyZone.GetMinimumSlope()), 20);
    EXPECT_EQ(Get(keyZone.GetMaximumSlope()), 20);
    EXPECT_EQ(Get(keyZone.GetMinimumSlopeStart()), 20);
    EXPECT_EQ(Get(keyZone.GetMaximumSlopeStart()), 20);

    Shape(keyZone, 0, 127, 40, 40);
    // Narrowing to 0..60 keeps the high fade of 40 and cuts the low one to 60 - 40 = 20; both
    // starts then meet at 20.
    Set(keyZone.GetMaximum(), 60);
    EXPECT_EQ(Get(keyZone.GetMinimumSlope()), 20);
    EXPECT_EQ(Get(keyZone.GetMaximumSlope()), 40);
    EXPECT_EQ(Get(keyZone.GetMinimumSlopeStart()), 20);
    EXPECT_EQ(Get(keyZone.GetMaximumSlopeStart()), 20);

    // A curve change recomputes the starts too.
    Shape(keyZone, 10, 100, 5, 6);
    // The starts are each bound plus or minus its fade: 10 + 5 = 15 and 100 - 6 = 94.
    Set(keyZone.GetMaximumCurveType(), 1);
    EXPECT_EQ(Get(keyZone.GetMinimumSlopeStart()), 15);
    EXPECT_EQ(Get(keyZone.GetMaximumSlopeStart()), 94);
}

TEST_F(SlopedDiscreteRangeTest, BoundsNeverCross)
{
    Shape(keyZone, 36, 96, 0, 0);
    // A bound pushed past the other stops at it. Min 100 becomes 96, then max 10 also becomes 96,
    // since min is now 96.
    Set(keyZone.GetMinimum(), 100);
    EXPECT_EQ(Get(keyZone.GetMinimum()), 96);
    Set(keyZone.GetMaximum(), 10);
    EXPECT_EQ(Get(keyZone.GetMaximum()), 96);
    Set(keyZone.GetMinimum(), 20);
    Set(keyZone.GetMaximum(), 10);
    EXPECT_EQ(Get(keyZone.GetMaximum()), 20);
}

TEST_F(SlopedDiscreteRangeTest, MessagesRoundTripWithoutRefitting)
{
    Shape(velocityZone, 10, 100, 30, 50);
    // 200 lies outside any bound but within the fade start descriptor's 0..254, and it is written
    // unchanged.
    Set(velocityZone.GetMinimumSlopeStart(), 200);
    Set(velocityZone.GetMaximumCurveType(), 1);
    ZelmProtocolMessage::SlopedDiscreteRange message;
    velocityZone.WriteToMessage(message);
    EXPECT_EQ(message.min_slope_start().value(), 200);

    SlopedDiscreteRange copy("Velocity Zone");
    copy.Initialize("Bottom Velocity", "Top Velocity", &KeyDescriptor(), "a", "b", "c", "d", "e", "f",
                    &FadeDescriptor(), true, &FadeStartDescriptor());
    performance.AddChild(&copy);
    copy.ReadFromMessage(message);
    for (int32_t i = 0; i < 8; ++i)
        EXPECT_EQ(copy.GetChild(i)->GetValue(), velocityZone.GetChild(i)->GetValue()) << i;

    // A read in the key zone's mode keeps overlapping slopes as stored.
    Shape(keyZone, 0, 40, 30, 30);
    ZelmProtocolMessage::SlopedDiscreteRange overlapping;
    keyZone.WriteToMessage(overlapping);
    keyZone.ResetToDefaults();
    // The read keeps 30 + 30 on a width of 40, which an edit would refit, and linking is enabled
    // afterwards.
    keyZone.ReadFromMessage(overlapping);
    EXPECT_EQ(Get(keyZone.GetMinimumSlope()), 30);
    EXPECT_EQ(Get(keyZone.GetMaximumSlope()), 30);
    EXPECT_TRUE(keyZone.IsLinkingEnabled());

    // Without a range the bounds go back to the descriptor's; absent fields read as 0.
    keyZone.ReadFromMessage(ZelmProtocolMessage::SlopedDiscreteRange());
    EXPECT_TRUE(keyZone.IsDefaultRange());

    // A plain range message zeroes slopes and starts.
    Shape(keyZone, 0, 40, 10, 10);
    ZelmProtocolMessage::DiscreteRange plain;
    plain.mutable_max()->set_value(64);
    // Only max is set, so min falls to 0, while the fades and starts are cleared rather than kept
    // at 10.
    keyZone.ReadFromDiscreteRangeMessage(plain);
    EXPECT_EQ(Get(keyZone.GetMinimum()), 0);
    EXPECT_EQ(Get(keyZone.GetMaximum()), 64);
    EXPECT_EQ(Get(keyZone.GetMinimumSlope()), 0);
    EXPECT_EQ(Get(keyZone.GetMaximumSlopeStart()), 0);
}

TEST_F(SlopedDiscreteRangeTest, ResetAndCopy)
{
    Shape(keyZone, 20, 80, 5, 7);
    Set(keyZone.GetMinimumCurveType(), 1);
    AddModulation(keyZone.GetMinimum(), 4, 10);
    SlopedDiscreteRange other("Other Zone");
    other.Initialize("Bottom Key", "Top Key", &KeyDescriptor(), "a", "b", "c", "d", "e", "f",
                     &FadeDescriptor(), false, nullptr);
    performance.AddChild(&other);
    other.CopyRangeFrom(keyZone);
    for (int32_t i = 0; i < 8; ++i)
        EXPECT_EQ(other.GetChild(i)->GetValue(), keyZone.GetChild(i)->GetValue()) << i;

    keyZone.ResetToDefaults();
    EXPECT_TRUE(keyZone.IsDefaultRange());
    EXPECT_EQ(keyZone.GetMinimum().GetNumChildren(), 0);
    EXPECT_TRUE(keyZone.IsLinkingEnabled());
}

TEST_F(SlopedDiscreteRangeTest, UndoPutsBackTheRefittedSlopes)
{
    // The undoable path runs with a driver thread and the performance counted into the engine;
    // both are wound down at the end.
    AudioDriverThread driver(*context);
    driver.StartBlocks();
    performance.AddToEngineCounter(1);

    Shape(keyZone, 0, 40, 0, 30);
    Set(keyZone.GetMaximumSlopeStart(), 10);
    // One undoable edit refits two other children: with 20 on a width of 40, the high fade becomes
    // 20 and the high start becomes 40 - 20 = 20.
    keyZone.GetMinimumSlope().SetValue(Value(20), ServerObject::undoableChangeMode);
    EXPECT_EQ(Get(keyZone.GetMaximumSlope()), 20);
    EXPECT_EQ(Get(keyZone.GetMaximumSlopeStart()), 20);

    // Undo restores every child the edit touched, including the refitted ones, and leaves linking
    // on.
    ASSERT_TRUE(performance.undoManager.Undo());
    EXPECT_EQ(Get(keyZone.GetMinimumSlope()), 0);
    EXPECT_EQ(Get(keyZone.GetMaximumSlope()), 30);
    EXPECT_EQ(Get(keyZone.GetMinimumSlopeStart()), 0);
    EXPECT_EQ(Get(keyZone.GetMaximumSlopeStart()), 10);
    EXPECT_TRUE(keyZone.IsLinkingEnabled());

    ASSERT_TRUE(performance.undoManager.Redo());
    EXPECT_EQ(Get(keyZone.GetMinimumSlope()), 20);
    EXPECT_EQ(Get(keyZone.GetMaximumSlope()), 20);

    driver.Stop(-1);
    performance.AddToEngineCounter(-1);
}
