/*
 * Checks a loop-count descriptor that reads 0 as "Off" and the maximum or anything above it as
 * "Inf". It also checks that a second range, 0..101, moves the "Inf" point to its own maximum.
 */
#include "Parameter/Descriptors/LoopCountParameterDescriptor.h"

#include "ValueTesting.h"

#include <gtest/gtest.h>

using namespace Corvane;
using namespace ValueTesting;

TEST(LoopCountParameterDescriptor, ZeroIsOffAndTheMaximumEndless)
{
    LoopCountParameterDescriptor repeats("Test Loop Repeat", 0, 127, true);
    const struct
    {
        Value value;
        const char* text;
    } cases[] = {{Value(0), "Off"},   {Value(1), "1"},     {Value(126), "126"},
                 {Value(127), "Inf"}, {Value(500), "Inf"}, {FloatValue(3.0f), "Off"}};
    for (const auto& c : cases)
        EXPECT_EQ(repeats.ConvertValueToText(c.value), c.text) << c.text;
    EXPECT_TRUE(repeats.CanModulate());
    EXPECT_EQ(repeats.GetType(), ParameterDescriptor::NumericInt);

    LoopCountParameterDescriptor sequenceRepeats("Test Sequence Loop Repeat", 0, 101, true);
    EXPECT_EQ(sequenceRepeats.ConvertValueToText(Value(100)), "100");
    EXPECT_EQ(sequenceRepeats.ConvertValueToText(Value(101)), "Inf");
}
