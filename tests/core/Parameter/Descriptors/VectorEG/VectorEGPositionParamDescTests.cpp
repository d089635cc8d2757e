/*
 * Checks a signed position from -127 to 127: texts carry a sign and clip out-of-range values,
 * steps are 10, and it is linear and modulatable.
 */
#include "Parameter/Descriptors/VectorEG/VectorEGPositionParamDesc.h"

#include <gtest/gtest.h>

using namespace Corvane;

TEST(VectorEGPositionParamDesc, SignedPositions)
{
    const VectorEGPositionParamDesc position("Test Position", -127, 127, true);
    EXPECT_EQ(position.GetRelativeStepSize(), 10);
    EXPECT_EQ(position.ConvertValueToText(Value(64)), "+64");
    EXPECT_EQ(position.ConvertValueToText(Value(-200)), "-127");
    EXPECT_TRUE(position.IsLinearNumeric());
    EXPECT_TRUE(position.CanModulate());
}
