/*
 * Renders the logo header into an image and checks its pixels. It checks the dark fill, a light
 * line along the bottom row, the logo scaled into a box at the left, and an optional product image
 * at the right. It also checks that a header one pixel high is drawn as the line alone. The bounds
 * of all pixels that differ from the fill are checked for containment in the expected box rather
 * than equality, and a minimum width makes sure something was drawn.
 */
#include "ShellTestSupport.h"

#include "Shell/ZelmLogoHeaderComponent.h"

#include <gtest/gtest.h>

namespace Corvane::Common
{
namespace
{
using Testing::Pixel;

// Empty: all setup comes from Testing::LookAndFeelTest.
class ZelmLogoHeaderComponentTest : public Testing::LookAndFeelTest
{
};

TEST_F(ZelmLogoHeaderComponentTest, DrawsTheLogoBoxAndTheBottomLine)
{
    ZelmLogoHeaderComponent header({});
    header.setSize(800, 66);
    const auto image = Testing::Render(header);

    EXPECT_EQ(Pixel(image, 400, 30), 0xff262626u);
    // Row 64 is still fill, so the line takes only the last row (65) of the 66-pixel height.
    EXPECT_EQ(Pixel(image, 400, 64), 0xff262626u);
    for (const int x : {0, 400, 799})
        EXPECT_EQ(Pixel(image, x, 65), 0xffb3b3b3u);

    // The 160 x 66 logo scaled to 80 x 33 at (8, 16).
    const auto logo = Testing::BoundsOfPixels(image, [](int, int y, juce::Colour c)
                                              { return y < 65 && c.getARGB() != 0xff262626; });
    // Transparent margins in the logo image leave its drawn pixels inside the box without filling
    // it, hence containment; the width check below rejects an empty result.
    EXPECT_TRUE(juce::Rectangle<int>(8, 16, 80, 33).contains(logo)) << logo.toString();
    EXPECT_GT(logo.getWidth(), 40);
}

TEST_F(ZelmLogoHeaderComponentTest, ProductImageIsRightAlignedAtHeight33)
{
    ZelmLogoHeaderComponent header("ZelmUsbBootUtility_png"); // 256 x 256: drawn 33 x 33
    header.setSize(800, 66);
    const auto image = Testing::Render(header);

    const auto product = Testing::BoundsOfPixels(image, [](int x, int y, juce::Colour c)
                                                 { return x > 400 && y < 65 && c.getARGB() != 0xff262626; });
    // Right-aligned with the same 8-pixel margin as the logo on the left: 800 - 8 - 33 = 759, and
    // the same top of 16.
    EXPECT_TRUE(juce::Rectangle<int>(759, 16, 33, 33).contains(product)) << product.toString();
    EXPECT_GT(product.getWidth(), 16);
}

TEST_F(ZelmLogoHeaderComponentTest, VeryLowHeaderIsOnlyItsLine)
{
    ZelmLogoHeaderComponent header({});
    header.setSize(100, 1);
    // With a height of 1 the only row is row 0, and it carries the line colour rather than the
    // fill or the logo.
    EXPECT_EQ(Pixel(Testing::Render(header), 50, 0), 0xffb3b3b3u);
}

} // namespace
} // namespace Corvane::Common
