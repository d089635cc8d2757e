/*
 * Renders TintedImageComponent into images and checks the pixels. The image is used only as a
 * shape: its opaque pixels are filled with the tint, placed in the bounds by the given
 * RectanglePlacement. The tint can be replaced through the Label text colour id. An invalid image
 * paints nothing.
 */
#include "ShellTestSupport.h"

#include "Shell/ResourceImage.h"
#include "Shell/TintedImageComponent.h"

#include <gtest/gtest.h>

namespace Corvane::Common
{
namespace
{
using Testing::Pixel;

juce::Image LeftHalfShape()
{
    // 20 by 20 and cleared to transparent, with only the left ten columns filled, so tinted and
    // empty areas can be told apart after scaling.
    juce::Image shape(juce::Image::ARGB, 20, 20, true);
    shape.clear({0, 0, 10, 20}, juce::Colour(0xff336699)); // its own colour must not show
    return shape;
}

TEST(TintedImageComponentTest, FillsTheImagesShapeWithTheTint)
{
    TintedImageComponent image(LeftHalfShape(), juce::RectanglePlacement::stretchToFit,
                               juce::Colour(0xffe02020));
    image.setSize(40, 40);

    auto rendered = Testing::Render(image);
    // Stretched to 40 by 40, the left half covers x below 20, so (5,20) and (15,35) are tinted
    // while (25,20) and (38,5) stay fully transparent.
    EXPECT_EQ(Pixel(rendered, 5, 20), 0xffe02020u);
    EXPECT_EQ(Pixel(rendered, 15, 35), 0xffe02020u);
    EXPECT_EQ(Pixel(rendered, 25, 20), 0u);
    EXPECT_EQ(Pixel(rendered, 38, 5), 0u);

    // The tint is read from the Label text colour id, so setting that colour repaints the shape in
    // it.
    image.setColour(juce::Label::textColourId, juce::Colour(0xff01cc70));
    EXPECT_EQ(Pixel(Testing::Render(image), 5, 20), 0xff01cc70u);
}

TEST(TintedImageComponentTest, PlacementKeepsTheAspectRatio)
{
    TintedImageComponent image(LeftHalfShape(), juce::RectanglePlacement::centred, juce::Colours::white);
    image.setSize(60, 20);

    const auto inked = Testing::BoundsOfPixels(Testing::Render(image),
                                               [](int, int, juce::Colour c) { return c.getAlpha() > 0x80; });
    // Centred keeps the 20 by 20 size in the 60 by 20 bounds, so the image starts at x 20 and its
    // opaque half covers x 20 to 29.
    EXPECT_EQ(inked, juce::Rectangle<int>(20, 0, 10, 20));
}

TEST(TintedImageComponentTest, InvalidImagePaintsNothing)
{
    TintedImageComponent image(GetResourceImage("noSuchImage_png"), juce::RectanglePlacement::centred,
                               juce::Colours::white);
    image.setSize(20, 20);

    EXPECT_TRUE(Testing::BoundsOfPixels(Testing::Render(image),
                                        [](int, int, juce::Colour c) { return c.getAlpha() > 0; })
                    .isEmpty());
}

TEST(TintedImageComponentTest, EmbeddedCheckMarkIsDrawnInTheTint)
{
    const auto checkMark = GetResourceImage("iconCheckMark_png");
    ASSERT_TRUE(checkMark.isValid());

    TintedImageComponent image(checkMark, juce::RectanglePlacement::centred, juce::Colour(0xff6dd400));
    image.setSize(32, 32);
    const auto rendered = Testing::Render(image);

    int tinted = 0;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x)
        {
            const auto c = rendered.getPixelAt(x, y);
            // Only fully opaque pixels are checked, because edge pixels blend the tint with
            // transparency and so differ in ARGB.
            if (c.getAlpha() == 0xff)
            {
                EXPECT_EQ(c.getARGB(), 0xff6dd400u);
                ++tinted;
            }
        }
    EXPECT_GT(tinted, 20);
}

} // namespace
} // namespace Corvane::Common
