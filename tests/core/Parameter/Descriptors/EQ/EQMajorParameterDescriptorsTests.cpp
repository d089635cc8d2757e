/*
 * Checks the EQ Q descriptor, which holds Q in tenths. The range 0.5 to 10 becomes 5 to 100, one
 * relative step is 10 tenths, text has one decimal with no unit, and storage holds the real Q.
 */
#include "Parameter/Descriptors/EQ/EQMajorParameterDescriptors.h"

#include <gtest/gtest.h>

using namespace Corvane;

TEST(EQMajorParameterDescriptors, QInTenthsWithoutSign)
{
    EQMajorParameterDescriptors::QParameterDescriptor q("Test Q", 0.5f, 10.0f, true);
    EXPECT_EQ(q.GetMinInt(), 5);
    EXPECT_EQ(q.GetMaxInt(), 100);
    EXPECT_EQ(q.GetRelativeStepSize(), 10);
    EXPECT_EQ(q.GetUnitText(), "");
    EXPECT_EQ(q.ConvertValueToText(Value(15)), "1.5");
    EXPECT_EQ(q.ConvertValueToStorage(Value(15)).GetFloat(), 1.5f);
    EXPECT_TRUE(q.CanModulate());
    EXPECT_FALSE(
        EQMajorParameterDescriptors::QParameterDescriptor("Test Q Fixed", 0.5f, 10.0f, false).CanModulate());
}
