/*
 * Draws either a bar filled up to a fraction or, while sweeping, a block that the timer moves
 * along and wraps. SetProgress stores the fraction with an atomic exchange and asks for the
 * repaint asynchronously, so painting happens on the message thread.
 */
#include "Shell/ProgressBarComponent.h"

#include "Shell/CommonLookAndFeel.h"

namespace Corvane::Common
{

ProgressBarComponent::ProgressBarComponent()
    : juce::Component("Progress Bar")
{
}

ProgressBarComponent::~ProgressBarComponent()
{
    // Stops the timer and any pending update first, so no callback can repaint during destruction.
    stopTimer();
    cancelPendingUpdate();
}

void ProgressBarComponent::SetProgress(double fraction)
{
    // The fraction is clamped: -0.5 becomes 0 and 1.2 becomes 1.
    fraction = juce::jlimit(0.0, 1.0, fraction);

    // A repeated value does not trigger a repaint.
    if (progress.exchange(fraction) != fraction)
        triggerAsyncUpdate();
}

void ProgressBarComponent::handleAsyncUpdate()
{
    repaint();
}

void ProgressBarComponent::timerCallback()
{
    auto next = progress + sweepStep;

    // Without sweeping, progress keeps growing past 1; paint then caps the fill at the inner
    // width.
    if (sweeping && next >= 1.0)
        next = 0.0;

    progress = next;
    repaint();
}

void ProgressBarComponent::paint(juce::Graphics& g)
{
    g.setColour(findColour(CommonLookAndFeel::progressBarBackgroundColourId));
    g.fillRect(0, 0, getWidth(), getHeight());
    g.setColour(findColour(CommonLookAndFeel::progressBarColourId));

    const int innerWidth = juce::jmax(getWidth() - 4, 0);
    const int innerHeight = juce::jmax(getHeight() - 4, 0);
    const int position = (int)(innerWidth * progress);

    if (!sweeping)
    {
        g.fillRect(2, 2, juce::jmin(position, innerWidth), innerHeight);
        return;
    }

    // The block reaches 18 pixels either side of the position, clipped to the inner area. At 200
    // pixels wide and a progress of 0.5, the position is 98 and the block runs from 80 to 116.
    int left = juce::jmax(2, position - 18);
    const int right = juce::jmin(position + 18, left + innerWidth);
    left = juce::jmin(left, right);
    g.fillRect(left, 2, right - left, innerHeight);
}

} // namespace Corvane::Common
