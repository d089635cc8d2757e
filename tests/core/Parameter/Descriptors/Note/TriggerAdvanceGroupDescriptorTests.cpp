/*
 * Checks that a trigger advance group shows 0 as None and parses both None and Off as 0. It also
 * checks that a typed number above the range is clipped, so 9 becomes the maximum 4.
 */
#include "Parameter/Descriptors/Note/TriggerAdvanceGroupDescriptor.h"

#include <gtest/gtest.h>

using namespace Corvane;

TEST(TriggerAdvanceGroupDescriptor, ZeroIsNone)
{
    const TriggerAdvanceGroupDescriptor group("Test Trigger Group", 0, 4);
    EXPECT_EQ(group.ConvertValueToText(Value(0)), "None");
    EXPECT_EQ(group.ConvertValueToText(Value(3)), "3");
    EXPECT_EQ(group.ConvertTextToValue("None"), Value(0));
    EXPECT_EQ(group.ConvertTextToValue("Off"), Value(0));
    EXPECT_EQ(group.ConvertTextToValue("2"), Value(2));
    EXPECT_EQ(group.ConvertTextToValue("9"), Value(4));
}
