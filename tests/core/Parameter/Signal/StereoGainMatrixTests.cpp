/*
 * Checks MultiplyStereoGainMatrices as a 2x2 matrix product with the four gains in row order. The
 * identity leaves the other operand unchanged on either side, and swapping the operands changes
 * the result.
 */
#include "Parameter/Signal/StereoGainMatrix.h"

#include <gtest/gtest.h>

using namespace Corvane;

TEST(StereoGainMatrix, ProductRowByRow)
{
    const StereoGainMatrix identity{1.0f, 0.0f, 0.0f, 1.0f};
    const StereoGainMatrix b{0.5f, -2.0f, 3.0f, 0.25f};
    EXPECT_EQ(MultiplyStereoGainMatrices(identity, b), b);
    EXPECT_EQ(MultiplyStereoGainMatrices(b, identity), b);

    const StereoGainMatrix a{1.0f, 2.0f, 3.0f, 4.0f};
    const StereoGainMatrix c{5.0f, 6.0f, 7.0f, 8.0f};
    // Worked: first row of a times c gives 1*5 + 2*7 = 19 and 1*6 + 2*8 = 22.
    EXPECT_EQ(MultiplyStereoGainMatrices(a, c), (StereoGainMatrix{19.0f, 22.0f, 43.0f, 50.0f}));
    EXPECT_EQ(MultiplyStereoGainMatrices(c, a), (StereoGainMatrix{23.0f, 34.0f, 31.0f, 46.0f}));
}
