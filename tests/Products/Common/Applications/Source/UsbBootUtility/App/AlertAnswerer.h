// Answers the modal message boxes that the code under test opens, from inside their modal loops.

#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <deque>
#include <functional>

namespace Corvane::Common::Testing
{

/**
    While it lives, closes every alert box that comes up with the next of its results (0 once they are
    used up): 1 is OK, 0 is Cancel or a box's single button. It polls on the message thread, so it also
    answers boxes that run a modal loop of their own. AlertRecorder (installed as the default look and
    feel) tells what the boxes said.
*/
class AlertAnswerer : private juce::Timer
{
public:
    explicit AlertAnswerer(std::deque<int> answers = {})
        : results(std::move(answers))
    {
        startTimer(5);
    }

    ~AlertAnswerer() override { stopTimer(); }

    /** Answers further boxes with these results. */
    void Then(int result) { results.push_back(result); }

    int GetAnsweredCount() const noexcept { return answered; }

    /** Called with each box before it is answered, for a test to look at it. */
    std::function<void(juce::AlertWindow&)> onBox;

private:
    void timerCallback() override
    {
        auto& desktop = juce::Desktop::getInstance();
        for (int i = desktop.getNumComponents(); --i >= 0;)
            if (auto* box = dynamic_cast<juce::AlertWindow*>(desktop.getComponent(i));
                box != nullptr && box->isCurrentlyModal())
            {
                int result = 0;
                if (!results.empty())
                {
                    result = results.front();
                    results.pop_front();
                }
                if (onBox)
                    onBox(*box);
                ++answered;
                box->exitModalState(result);
                return;
            }
    }

    std::deque<int> results;
    int answered = 0;
};

} // namespace Corvane::Common::Testing
