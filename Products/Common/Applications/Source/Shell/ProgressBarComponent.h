#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>

namespace Corvane::Common
{

//==============================================================================
/**
    A flat progress bar whose value any thread may set.

    SetProgress stores the fraction and triggers an asynchronous repaint on the message thread,
    so worker threads never touch the component itself. The bar fills a plain fraction of its
    inside; a sweeping display (a moving segment driven by the timer) is kept for callers that
    want it.
*/
class ProgressBarComponent : public juce::Component, public juce::AsyncUpdater, public juce::Timer
{
public:
    ProgressBarComponent();
    ~ProgressBarComponent() override;

    /** Sets the shown fraction, clamped to 0 ... 1; callable from any thread. */
    void SetProgress(double fraction);

    /** The fraction being shown. */
    double GetProgress() const noexcept { return progress; }

    //==============================================================================
    void paint(juce::Graphics&) override;
    void handleAsyncUpdate() override;
    void timerCallback() override;

private:
    std::atomic<double> progress{0.0};
    double sweepStep = 0.0;
    bool sweeping = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(ProgressBarComponent)
};

} // namespace Corvane::Common
