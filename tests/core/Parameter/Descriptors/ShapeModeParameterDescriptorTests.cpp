/*
 * Checks that the shape mode descriptor, built with a null second argument, is a string list of
 * Symmetric and Asymmetric. Index 2 has no text, and an empty value reads as index 0.
 */
#include "Parameter/Descriptors/ShapeModeParameterDescriptor.h"

#include "ValueTesting.h"

#include <gtest/gtest.h>

using namespace Corvane;
using namespace ValueTesting;

TEST(ShapeModeParameterDescriptor, NamesBothModes)
{
    ShapeModeParameterDescriptor mode("Test Shape Mode", nullptr);
    EXPECT_EQ(mode.GetType(), ParameterDescriptor::StringList);
    EXPECT_EQ(mode.ConvertValueToText(Value(0)), "Symmetric");
    EXPECT_EQ(mode.ConvertValueToText(Value(1)), "Asymmetric");
    EXPECT_EQ(mode.ConvertValueToText(Value(2)), "");
    EXPECT_EQ(mode.ConvertValueToText(Value()), "Symmetric");
}
