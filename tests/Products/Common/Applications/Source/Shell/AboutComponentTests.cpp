/*
 * Renders the about component off screen and checks its pixels and label layout. An icon name with
 * no matching resource gives the same component with only the gradient background, which serves as
 * the reference picture for the icon test. The icon must land at half size in the middle of a 600
 * by 400 component, the background must be a dark diagonal gradient, and the rights and version
 * labels must split the bottom row and collapse when there is no room.
 */
#include "ShellTestSupport.h"

#include "Shell/AboutComponent.h"
#include "Shell/CommonLookAndFeel.h"
#include "Shell/ResourceImage.h"

#include <gtest/gtest.h>

namespace Corvane::Common
{
namespace
{
using Testing::Pixel;

class AboutComponentTest : public Testing::LookAndFeelTest
{
};

// Searches only the direct children and returns the first label with that name, or null if there
// is none.
juce::Label* FindLabel(juce::Component& parent, const juce::String& name)
{
    for (auto* child : parent.getChildren())
        if (auto* label = dynamic_cast<juce::Label*>(child); label != nullptr && label->getName() == name)
            return label;
    return nullptr;
}

TEST_F(AboutComponentTest, IconIsDrawnAtHalfSizeInTheMiddle)
{
    const auto icon = GetResourceImage("ZelmUsbBootUtility_png");
    // The icon is 256 square, so half size is 128 and the centre of a 600 by 400 component puts it
    // at ((600-128)/2, (400-128)/2) = (236, 136).
    ASSERT_EQ(icon.getBounds(), juce::Rectangle<int>(0, 0, 256, 256));

    AboutComponent withIcon("ZelmUsbBootUtility_png");
    AboutComponent withoutIcon("noSuchIcon_png");
    withIcon.setSize(600, 400);
    withoutIcon.setSize(600, 400);

    // The same picture as the gradient with the icon scaled into (236, 136, 128, 128).
    const auto plain = Testing::Render(withoutIcon);
    auto expected = plain.createCopy();
    {
        juce::Graphics g(expected);
        g.drawImage(icon, 236, 136, 128, 128, 0, 0, 256, 256);
    }
    const auto actual = Testing::Render(withIcon);

    int differing = 0;
    for (int y = 0; y < 400; ++y)
        for (int x = 0; x < 600; ++x)
            differing += Pixel(actual, x, y) != Pixel(expected, x, y) ? 1 : 0;
    // Every pixel must match exactly, not just approximately.
    EXPECT_EQ(differing, 0);

    // The box around every pixel that differs from the icon-less render must lie inside the icon's
    // rectangle and be wider than 64, so the icon is really drawn there and is not much smaller
    // than expected.
    const auto changed = Testing::BoundsOfPixels(actual, [&](int x, int y, juce::Colour c)
                                                 { return c != plain.getPixelAt(x, y); });
    EXPECT_TRUE(juce::Rectangle<int>(236, 136, 128, 128).contains(changed)) << changed.toString();
    EXPECT_GT(changed.getWidth(), 64);
}

TEST_F(AboutComponentTest, BackgroundIsADiagonalGradient)
{
    AboutComponent about("noSuchIcon_png");
    about.setSize(600, 400);
    const auto image = Testing::Render(about);

    // The expected colours are greys, so only the lowest channel is compared, within 2, and the
    // top byte must be 0xff (fully opaque).
    const auto near = [](juce::uint32 actual, juce::uint32 expected)
    { return std::abs((int)(actual & 0xff) - (int)(expected & 0xff)) <= 2 && (actual >> 24) == 0xff; };
    EXPECT_PRED2(near, Pixel(image, 0, 0), 0xff4c4c4cu);
    EXPECT_PRED2(near, Pixel(image, 599, 399), 0xff1f1f1fu);
    // A point near the top left must be lighter than a point near the bottom right.
    EXPECT_GT(Pixel(image, 100, 50) & 0xff, Pixel(image, 500, 350) & 0xff);
}

TEST_F(AboutComponentTest, LinesShareTheBottomRow)
{
    AboutComponent about("ZelmUsbBootUtility_png");
    about.setSize(600, 400);

    auto* rights = FindLabel(about, "Rights");
    auto* version = FindLabel(about, "Version");
    ASSERT_NE(rights, nullptr);
    ASSERT_NE(version, nullptr);

    // A 10-pixel margin leaves a 580-wide row split into two 290-wide halves at x 10 and 300; the
    // row starts at 400 - 10 - 20 = 370.
    EXPECT_EQ(rights->getBounds(), juce::Rectangle<int>(10, 370, 290, 20));
    EXPECT_EQ(version->getBounds(), juce::Rectangle<int>(300, 370, 290, 20));
    EXPECT_EQ(version->getJustificationType(), juce::Justification(juce::Justification::right));
    EXPECT_TRUE(version->getText().startsWith("Version: "));
    EXPECT_TRUE(rights->getText().contains("Zelm"));
    EXPECT_TRUE(rights->isVisible() && version->isVisible());

    // At 15 by 15 the margins leave no room, so both labels get empty bounds.
    about.setSize(15, 15);
    EXPECT_TRUE(rights->getBounds().isEmpty());
    EXPECT_TRUE(version->getBounds().isEmpty());
}

} // namespace
} // namespace Corvane::Common
