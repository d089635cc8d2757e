/*
 * Checks that a key-track slope descriptor keeps slopes in hundredths and steps by whole units.
 * Values at or beyond either end read as signed infinities, values inside read as signed
 * two-decimal numbers, and storage holds the value divided by 100 as a float.
 */
#include "Parameter/Descriptors/KeyTrackSlopeParameterDescriptor.h"

#include "ValueTesting.h"

#include <gtest/gtest.h>

using namespace Corvane;
using namespace ValueTesting;

TEST(KeyTrackSlopeParameterDescriptor, EndsReadAsInfiniteSlopes)
{
    KeyTrackSlopeParameterDescriptor slope("Test KeyTrack Slope", -12.01f, 12.01f, false);
    EXPECT_EQ(slope.GetMinInt(), -1201);
    EXPECT_EQ(slope.GetMaxInt(), 1201);
    EXPECT_EQ(slope.GetRelativeStepSize(), 100);
    // 1200 is one hundredth inside the 1201 maximum, so it still reads as +12.00 while 1201 reads
    // +Inf. Zero is the only value shown without a sign.
    const struct
    {
        int32_t value;
        const char* text;
    } cases[] = {{-1201, "-Inf"}, {-5000, "-Inf"}, {1201, "+Inf"},   {99999, "+Inf"}, {0, "0.00"},
                 {100, "+1.00"},  {-250, "-2.50"}, {1200, "+12.00"}, {1, "+0.01"}};
    for (const auto& c : cases)
        EXPECT_EQ(slope.ConvertValueToText(Value(c.value)), c.text) << c.value;
    EXPECT_EQ(slope.ConvertValueToStorage(Value(150)), FloatValue(1.5f));
    EXPECT_EQ(slope.ConvertValueFromStorage(FloatValue(-2.5f)), Value(-250));
}
