/*
 * Checks the cents descriptor at two scales. With factor 1 the values are whole cents; with factor
 * 10 they are tenths, so range and step grow tenfold and storage divides back to cents.
 */
#include "Parameter/Descriptors/Pitch/CentsParameterDescriptorTemplate.h"

#include <gtest/gtest.h>

using namespace Corvane;

TEST(CentsParameterDescriptorTemplate, CentsAndTenths)
{
    const CentsParameterDescriptorTemplate<1> tune("Test Track Tune", -100.0f, 100.0f, false);
    EXPECT_EQ(tune.GetUnitText(), "cents");
    EXPECT_EQ(tune.GetRelativeStepSize(), 10);
    EXPECT_EQ(tune.ConvertValueToText(Value(25)), "+25");
    EXPECT_EQ(tune.ConvertValueToStorage(Value(-25)).GetFloat(), -25.0f);

    // 50 cents times 10 gives a maximum of 500, and value 125 reads and stores as 12.5; the last
    // argument enables modulation.
    const CentsParameterDescriptorTemplate<10> random("Test Random Pitch", 0.0f, 50.0f, true);
    EXPECT_EQ(random.GetMaxInt(), 500);
    EXPECT_EQ(random.GetRelativeStepSize(), 100);
    EXPECT_EQ(random.ConvertValueToText(Value(125)), "12.5");
    EXPECT_EQ(random.ConvertValueToStorage(Value(125)).GetFloat(), 12.5f);
    EXPECT_TRUE(random.CanModulate());
}
