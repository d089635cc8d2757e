/*
 * Checks a linear time descriptor counting half seconds, set by the template argument 2, so 0 to
 * 60 seconds gives integers 0 to 120. Texts use msec below a second and sec from a second up, and
 * a bare number parses as seconds.
 */
#include "Parameter/Descriptors/Time/LinearTimeParameterDescriptor.h"

#include "Parameter/Conversion/ParameterStorageConverter.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

using namespace Corvane;

TEST(LinearTimeParameterDescriptor, HalfSeconds)
{
    const LinearTimeParameterDescriptor<2> hold(
        "Test Hold Time", 0.0f, 60.0f, &ScaledFloatParameterStorageConverter<2>::GetInstance(), false, false);
    EXPECT_EQ(hold.GetMaxInt(), 120);
    EXPECT_EQ(hold.GetRelativeStepSize(), 2);
    EXPECT_EQ(hold.GetUnitText(), "");

    struct Text
    {
        int32_t halves;
        const char* text;
    };
    for (const Text& row :
         std::vector<Text>{{3, "1.5 sec"}, {2, "1 sec"}, {1, "500 msec"}, {0, "0 msec"}, {120, "60 sec"}})
        EXPECT_EQ(hold.ConvertValueToText(Value(row.halves)), row.text) << row.halves;

    // 250 msec is 0.5 halves and rounds up, while 240 msec is 0.48 and rounds down. Parsing is not
    // clipped to 120, and a number too large for int32_t stops at its maximum.
    for (const Text& row : std::vector<Text>{{3, "1.5"},
                                             {3, "1.5 sec"},
                                             {1, "500 msec"},
                                             {1, "250 msec"}, // rounded half away from zero
                                             {0, "240 msec"},
                                             {2000, "1000 ms"},
                                             {0, "abc"},
                                             {0, ""},
                                             {0, "-3"},
                                             {std::numeric_limits<int32_t>::max(), "99999999999"}})
        EXPECT_EQ(hold.ConvertTextToValue(row.text), Value(row.halves)) << row.text;
    EXPECT_EQ(hold.ConvertValueToStorage(Value(3)).GetFloat(), 1.5f);
    // Storage is the float number of seconds, so 7 halves round-trips through 3.5.
    EXPECT_EQ(hold.ConvertValueFromStorage(hold.ConvertValueToStorage(Value(7))), Value(7));
}
