/*
 * Checks the modulation processor descriptors. The process-type list stores codes that differ from
 * its item indices and reads unknown codes as item 0. The gate and shape mode lists show their
 * item texts and store item numbers unchanged. The offset, level, scale and sum amounts count
 * hundredths of a percent.
 */
#include "Parameter/Static/ModulationProcessorDescriptors.h"

#include <gtest/gtest.h>

using namespace Corvane;

TEST(ModulationProcessorDescriptorsTest, ProcessKindsAndModes)
{
    ModulationProcessorDescriptors& processor = ModulationProcessorDescriptors::Get();
    EXPECT_EQ(processor.processType.GetType(), ParameterDescriptor::StringList);
    // Item 0 stores as 2 and item 7 as 11, so the code is not the index.
    EXPECT_EQ(processor.processType.ConvertValueToStorage(Value(0)), Value(2));
    EXPECT_EQ(processor.processType.ConvertValueToStorage(Value(7)), Value(11));
    // Stored 3, 4 and 99 match no process kind, so each falls back to item 0.
    for (const int32_t notAKind : {3, 4, 99})
        EXPECT_EQ(processor.processType.ConvertValueFromStorage(Value(notAKind)), Value(0)) << notAKind;

    // A text value that is no item number still gets a text, "Fixed Value", rather than failing.
    EXPECT_EQ(processor.gateOutputMode.ConvertValueToText(Value("x")), "Fixed Value");
    EXPECT_EQ(processor.gateOutputMode.ConvertValueToStorage(Value(2)), Value(2));
    EXPECT_EQ(processor.gateControlSourceMode.ConvertValueFromStorage(Value(1)), Value(1));
    EXPECT_EQ(processor.shapeMode.ConvertValueToText(Value(1)), "Asymmetric");
}

TEST(ModulationProcessorDescriptorsTest, AmountsInHundredthsOfAPercent)
{
    ModulationProcessorDescriptors& processor = ModulationProcessorDescriptors::Get();
    EXPECT_EQ(processor.offsetOffset.GetMinInt(), -20000);
    EXPECT_EQ(processor.offsetLevel.GetMaxInt(), 20000);
    EXPECT_EQ(processor.scaleAmount.GetMaxInt(), 10000);
    // -550 hundredths of a percent show as "-5.50", and one relative step covers 100 hundredths, a
    // whole percent.
    EXPECT_EQ(processor.sumAmount.ConvertValueToText(Value(-550)), "-5.50");
    EXPECT_EQ(processor.sumAmount.GetRelativeStepSize(), 100);
    EXPECT_FALSE(processor.scaleAmount.CanModulate());
    EXPECT_EQ(processor.quantizeSteps.GetMaxInt(), 32);
}
