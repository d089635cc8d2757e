/*
 * Tests the progress bar's behaviour and drawing. They check how the stored fraction is clamped,
 * that an unchanged value asks for no new update, and that progress set from a worker thread
 * reaches the message thread as a single coalesced update. They also check the geometry of the
 * fill inside its margin. The fixture installs the common look and feel as the default, so
 * rendered pixels can be compared against the fixed palette colours below.
 */
#include "ShellTestSupport.h"

#include "Shell/CommonLookAndFeel.h"
#include "Shell/ProgressBarComponent.h"

#include <gtest/gtest.h>

#include <thread>

namespace Corvane::Common
{
namespace
{
using Testing::Pixel;

// The expected colours, compared as packed ARGB values against the pixels the bar renders under
// the common look and feel.
constexpr juce::uint32 barBackground = 0xff111111;
constexpr juce::uint32 fill = 0xff3c9a54;

// Adds nothing to its base: the base alone installs the common look and feel for each test.
class ProgressBarTest : public Testing::LookAndFeelTest
{
};

// Counts the repaints the asynchronous update asks for.
class CountingProgressBar : public ProgressBarComponent
{
public:
    // Counts before calling the base, so every delivered update is counted whatever the base then
    // does.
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

    // Values below 0 become 0 and values above 1 become 1. Values inside the range, including both
    // ends, are kept as given. The last pair sets the bar back to zero.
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

    // The first change leaves an update pending. Delivering it at once makes the count exactly 1.
    bar.SetProgress(0.4);
    EXPECT_TRUE(bar.isUpdatePending());
    bar.handleUpdateNowIfNeeded();
    EXPECT_EQ(bar.updates, 1);

    bar.SetProgress(0.4);
    EXPECT_FALSE(bar.isUpdatePending());
    // 7.0 is stored as 1.0 and asks for an update. The following 1.0 changes nothing, so a single
    // delivery raises the count to 2.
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
            // Each of the 75 steps, from 0.01 up to 0.75, changes the value and so asks for an
            // update.
            for (int step = 1; step <= 75; ++step)
                bar.SetProgress(step / 100.0);
        });
    // Joined before counting, so every request has been made before the message loop runs.
    worker.join();

    EXPECT_EQ(bar.updates, 0) << "the worker only triggers the update";
    EXPECT_TRUE(Testing::RunMessagesUntil([&] { return bar.updates > 0; }));
    // Drains whatever is still queued, so a second delivery would show in the count.
    Testing::RunPendingMessages();
    EXPECT_EQ(bar.updates, 1) << "updates requested before it runs coalesce";
    // The last value the worker set: 75 / 100 = 0.75.
    EXPECT_EQ(bar.GetProgress(), 0.75);
}

TEST_F(ProgressBarTest, FillCoversTheInnerFractionInsideATwoPixelMargin)
{
    ProgressBarComponent bar;
    // 104 × 14 minus the 2-pixel margin on each side leaves an inner area of 100 × 10 starting at
    // (2, 2).
    bar.setSize(104, 14);

    // Inner width 100, so 0.5 fills (2, 2, 50, 10).
    bar.SetProgress(0.5);
    auto image = Testing::Render(bar);
    // (2, 2) and (51, 11) are the first and last pixels of the 50 × 10 fill. x = 52 is the first
    // unfilled column. The next three pixels lie in the left, top and bottom margins, and the last
    // one is the bar's bottom-right corner.
    EXPECT_EQ(Pixel(image, 2, 2), fill);
    EXPECT_EQ(Pixel(image, 51, 11), fill);
    EXPECT_EQ(Pixel(image, 52, 7), barBackground);
    EXPECT_EQ(Pixel(image, 1, 7), barBackground);
    EXPECT_EQ(Pixel(image, 20, 1), barBackground);
    EXPECT_EQ(Pixel(image, 20, 12), barBackground);
    EXPECT_EQ(Pixel(image, 103, 13), barBackground);

    bar.SetProgress(0.0);
    image = Testing::Render(bar);
    // At zero no part of the inner area is filled.
    EXPECT_EQ(Pixel(image, 2, 7), barBackground);

    bar.SetProgress(1.0);
    image = Testing::Render(bar);
    // At 1.0 the fill spans columns 2 to 101, and column 102 belongs to the right margin.
    EXPECT_EQ(Pixel(image, 101, 11), fill);
    EXPECT_EQ(Pixel(image, 102, 7), barBackground);

    // A component may override the palette.
    bar.setColour(CommonLookAndFeel::progressBarColourId, juce::Colour(0xffff0000));
    // At 1.0, x = 50 lies inside the fill, so the pixel shows the colour this bar overrides.
    EXPECT_EQ(Pixel(Testing::Render(bar), 50, 7), 0xffff0000u);
}

TEST_F(ProgressBarTest, BarTooSmallForItsMarginShowsOnlyItsBackground)
{
    ProgressBarComponent bar;
    // A 2-pixel margin on each side leaves no inner area in 3 × 3, so even a full bar draws no
    // fill.
    bar.setSize(3, 3);
    bar.SetProgress(1.0);

    const auto image = Testing::Render(bar);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x)
            EXPECT_EQ(Pixel(image, x, y), barBackground);
}

} // namespace
} // namespace Corvane::Common
