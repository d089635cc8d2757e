/*
 * Tests the progress bar and the tinted image component by rendering them into images and reading
 * pixels. The progress bar clamps its fraction and asks for a repaint through an asynchronous
 * update only when the stored value changes. It paints a fill covering that fraction of the area
 * inside a two-pixel margin. The tinted image component paints the given image's alpha shape in a
 * single colour, taken from the label text colour, positioned by the given rectangle placement.
 */
#include "ShellTestSupport.h"

#include "Shell/CommonLookAndFeel.h"
#include "Shell/ProgressBarComponent.h"
#include "Shell/ResourceImage.h"
#include "Shell/TintedImageComponent.h"

#include <gtest/gtest.h>

#include <thread>

namespace Corvane::Common
{
namespace
{
using Testing::Pixel;

// Expected background and fill colours the look and feel paints for the bar.
constexpr juce::uint32 background = 0xff111111;
constexpr juce::uint32 fill = 0xff3c9a54;

class ProgressBarTest : public Testing::LookAndFeelTest
{
};

// Counts the repaints the asynchronous update asks for.
class CountingProgressBar : public ProgressBarComponent
{
public:
    // The base class is an asynchronous updater, so this runs on the message thread once per
    // delivered update, however many triggers came before it.
    void handleAsyncUpdate() override
    {
        ++updates;
        ProgressBarComponent::handleAsyncUpdate();
    }

    std::atomic<int> updates{0};
};

TEST_F(ProgressBarTest, FractionIsClampedToZeroToOne)
{
    ProgressBarComponent bar;
    EXPECT_EQ(bar.getName(), "Progress Bar");
    EXPECT_EQ(bar.GetProgress(), 0.0);

    // Values outside 0..1 are clamped to the nearer end, so -0.5 becomes 0 and 1.7 becomes 1.
    for (const auto& [asked, stored] : {std::pair{-0.5, 0.0}, std::pair{1.7, 1.0}, std::pair{0.25, 0.25},
                                        std::pair{1.0, 1.0}, std::pair{0.0, 0.0}})
    {
        bar.SetProgress(asked);
        EXPECT_EQ(bar.GetProgress(), stored) << asked;
    }
}

TEST_F(ProgressBarTest, SettingTheSameValueAgainTriggersNoSecondRepaint)
{
    CountingProgressBar bar;

    bar.SetProgress(0.4);
    EXPECT_TRUE(bar.isUpdatePending());
    bar.handleUpdateNowIfNeeded();
    EXPECT_EQ(bar.updates, 1);

    // Setting the stored value again triggers nothing. 7.0 clamps to 1.0, which differs from 0.4
    // and triggers; the following 1.0 equals it, so one update results.
    bar.SetProgress(0.4);
    EXPECT_FALSE(bar.isUpdatePending());
    bar.SetProgress(7.0);
    bar.SetProgress(1.0); // the same value once clamped
    bar.handleUpdateNowIfNeeded();
    EXPECT_EQ(bar.updates, 2);
}

TEST_F(ProgressBarTest, WorkerThreadProgressReachesTheMessageThreadAsOneUpdate)
{
    CountingProgressBar bar;

    std::thread worker(
        [&]
        {
            for (int step = 1; step <= 75; ++step)
                bar.SetProgress(step / 100.0);
        });
    worker.join();

    // SetProgress on the worker only stores the value and triggers the update; the repaint waits
    // for the message loop.
    EXPECT_EQ(bar.updates, 0) << "the worker only triggers the update";
    EXPECT_TRUE(Testing::RunMessagesUntil([&] { return bar.updates > 0; }));
    // Draining the remaining messages shows that no second update was queued.
    Testing::RunPendingMessages();
    EXPECT_EQ(bar.updates, 1) << "updates requested before it runs coalesce";
    EXPECT_EQ(bar.GetProgress(), 0.75);
}

TEST_F(ProgressBarTest, FillCoversTheInnerFractionInsideATwoPixelMargin)
{
    ProgressBarComponent bar;
    bar.setSize(104, 14);

    // Inner width 100, so 0.5 fills (2, 2, 50, 10).
    bar.SetProgress(0.5);
    auto image = Testing::Render(bar);
    // The fill spans x 2..51 and y 2..11; x 52 and the two-pixel rim show the background.
    EXPECT_EQ(Pixel(image, 2, 2), fill);
    EXPECT_EQ(Pixel(image, 51, 11), fill);
    EXPECT_EQ(Pixel(image, 52, 7), background);
    EXPECT_EQ(Pixel(image, 1, 7), background);
    EXPECT_EQ(Pixel(image, 20, 1), background);
    EXPECT_EQ(Pixel(image, 20, 12), background);
    EXPECT_EQ(Pixel(image, 103, 13), background);

    bar.SetProgress(0.0);
    image = Testing::Render(bar);
    EXPECT_EQ(Pixel(image, 2, 7), background);

    bar.SetProgress(1.0);
    image = Testing::Render(bar);
    // At 1.0 the fill reaches x 101, the last inner column; x 102 is margin.
    EXPECT_EQ(Pixel(image, 101, 11), fill);
    EXPECT_EQ(Pixel(image, 102, 7), background);

    // A component may override the palette.
    bar.setColour(CommonLookAndFeel::progressBarColourId, juce::Colour(0xffff0000));
    EXPECT_EQ(Pixel(Testing::Render(bar), 50, 7), 0xffff0000u);
}

TEST_F(ProgressBarTest, BarTooSmallForItsMarginShowsOnlyItsBackground)
{
    ProgressBarComponent bar;
    // A 3 x 3 bar leaves no room inside a two-pixel margin on each side, so even a full bar draws
    // no fill.
    bar.setSize(3, 3);
    bar.SetProgress(1.0);

    const auto image = Testing::Render(bar);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x)
            EXPECT_EQ(Pixel(image, x, y), background);
}

//==============================================================================
juce::Image LeftHalfShape()
{
    // A 20 x 20 transparent image whose left half is opaque.
    juce::Image shape(juce::Image::ARGB, 20, 20, true);
    shape.clear({0, 0, 10, 20}, juce::Colour(0xff336699)); // its own colour must not show
    return shape;
}

TEST(TintedImageComponentTest, FillsTheImagesShapeWithTheTint)
{
    TintedImageComponent image(LeftHalfShape(), juce::RectanglePlacement::stretchToFit,
                               juce::Colour(0xffe02020));
    // stretchToFit scales 20 x 20 to 40 x 40, so the opaque half covers x 0..19 and the rest stays
    // fully transparent.
    image.setSize(40, 40);

    auto rendered = Testing::Render(image);
    EXPECT_EQ(Pixel(rendered, 5, 20), 0xffe02020u);
    EXPECT_EQ(Pixel(rendered, 15, 35), 0xffe02020u);
    EXPECT_EQ(Pixel(rendered, 25, 20), 0u);
    EXPECT_EQ(Pixel(rendered, 38, 5), 0u);

    // The tint is read from the label text colour, so changing that colour recolours the shape.
    image.setColour(juce::Label::textColourId, juce::Colour(0xff01cc70));
    EXPECT_EQ(Pixel(Testing::Render(image), 5, 20), 0xff01cc70u);
}

TEST(TintedImageComponentTest, PlacementKeepsTheAspectRatio)
{
    TintedImageComponent image(LeftHalfShape(), juce::RectanglePlacement::centred, juce::Colours::white);
    // centred scales the square to 20 x 20 in the middle of 60 x 20, at x 20..39, so its opaque
    // half spans x 20..29.
    image.setSize(60, 20);

    const auto inked = Testing::BoundsOfPixels(Testing::Render(image),
                                               [](int, int, juce::Colour c) { return c.getAlpha() > 0x80; });
    EXPECT_EQ(inked, juce::Rectangle<int>(20, 0, 10, 20));
}

TEST(TintedImageComponentTest, InvalidImagePaintsNothing)
{
    // No embedded resource has this name, so the component receives an invalid image.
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
            // Only fully opaque pixels are checked, since antialiased edges blend the tint with
            // transparency.
            if (c.getAlpha() == 0xff)
            {
                EXPECT_EQ(c.getARGB(), 0xff6dd400u);
                ++tinted;
            }
        }
    // More than 20 solid pixels shows the mark was actually drawn.
    EXPECT_GT(tinted, 20);
}

} // namespace
} // namespace Corvane::Common
