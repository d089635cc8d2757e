/*
 * Checks a lag-time descriptor that holds milliseconds but reads and writes seconds. It covers
 * texts both ways, the linear default control, a later switch to an exponential control taper, and
 * float storage in seconds with clipping on the way back.
 */
#include "Parameter/Descriptors/LagTimeParameterDescriptor.h"

#include "ValueTesting.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using namespace Corvane;
using namespace ValueTesting;

TEST(LagTimeParameterDescriptor, Texts)
{
    LagTimeParameterDescriptor lag("Test Lag Time", 0.0f, 10.0f, false);
    struct Row
    {
        int32_t milliseconds;
        const char* text;
    };
    // Below 1000 the text is whole milliseconds with "msec". From 1000 up it is seconds with
    // "sec", decimals only where needed: 1000 gives "1 sec", 1500 gives "1.5 sec".
    for (const Row& row : std::vector<Row>{{1500, "1.5 sec"},
                                           {999, "999 msec"},
                                           {1000, "1 sec"},
                                           {0, "0 msec"},
                                           {20000, "20 sec"},
                                           {-5, "-5 msec"}})
        EXPECT_EQ(lag.ConvertValueToText(Value(row.milliseconds)), row.text);

    struct Parse
    {
        const char* text;
        int32_t milliseconds;
    };
    // Plain numbers and "sec" read as seconds, and only a "msec" suffix reads as milliseconds, so
    // "2 ms" gives 2000. 0.0019 seconds gives 1, so fractions of a millisecond are dropped, not
    // rounded to 2. Unreadable, empty, negative and malformed texts give 0, and an overflowing
    // number saturates at the int32 maximum.
    for (const Parse& row : std::vector<Parse>{{"1.5", 1500},
                                               {"1.5 sec", 1500},
                                               {"150 msec", 150},
                                               {"2 ms", 2000},
                                               {"abc", 0},
                                               {"", 0},
                                               {"0.0019", 1},
                                               {"-3", 0},
                                               {"1.2.3", 0},
                                               {"99999999999", std::numeric_limits<int32_t>::max()},
                                               {"msec", 0}})
        EXPECT_EQ(lag.ConvertTextToValue(row.text), Value(row.milliseconds)) << row.text;

    // The relative step is one second. The unit text is empty because each text carries its own
    // unit. 10 seconds gives a 10000 ms maximum, and with the default linear taper half travel
    // lands on 5000.
    EXPECT_EQ(lag.GetRelativeStepSize(), 1000);
    EXPECT_EQ(lag.GetUnitText(), "");
    EXPECT_EQ(lag.GetMaxTextLength(), 0);
    EXPECT_EQ(lag.GetMaxInt(), 10000);
    ASSERT_NE(lag.GetControlTaper(), nullptr);
    EXPECT_EQ(lag.ControlPositionToValue(0.5f, false, 1.0f), Value(5000));
}

TEST(LagTimeParameterDescriptor, ExponentialControlSpendsTravelOnShortTimes)
{
    // The fourth argument alone does not make the control exponential: half travel still gives
    // 5000 until UseExponentialTaper is called.
    LagTimeParameterDescriptor lag("Test Exponential Lag", 0.0f, 10.0f, true);
    EXPECT_EQ(lag.ControlPositionToValue(0.5f, false, 1.0f), Value(5000));
    lag.UseExponentialTaper(0.0f, 10.0f, 3.0f);
    // With the exponential taper, half travel gives (sqrt(11) - 1) x 1000 = 3.3166 - 1, about 2317
    // ms, well under the linear 5000. The ends stay at 0 and 10000.
    const int32_t middle = lag.ControlPositionToValue(0.5f, false, 1.0f).GetInt();
    EXPECT_NEAR(middle, std::lround((std::sqrt(11.0) - 1.0) * 1000.0), 1);
    EXPECT_EQ(lag.ControlPositionToValue(0.0f, false, 1.0f), Value(0));
    EXPECT_EQ(lag.ControlPositionToValue(1.0f, false, 1.0f), Value(10000));
}

TEST(LagTimeParameterDescriptor, StoredInSeconds)
{
    LagTimeParameterDescriptor lag("Test Stored Lag", 0.0f, 10.0f, false);
    // Storage is seconds as a float: 1500 ms stores as 1.5, and 2.25 reads back as 2250. 99
    // seconds is clipped to the 10000 ms maximum.
    EXPECT_FLOAT_EQ(lag.ConvertValueToStorage(Value(1500)).GetFloat(), 1.5f);
    EXPECT_EQ(lag.ConvertValueFromStorage(FloatValue(2.25f)), Value(2250));
    EXPECT_EQ(lag.ConvertValueFromStorage(FloatValue(99.0f)), Value(10000));
    EXPECT_FALSE(lag.IsLinearNumeric());
}
