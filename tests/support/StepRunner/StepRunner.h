#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

namespace Corvane::Common
{
class ApplicationBase;
}

namespace Corvane::Testing
{

//==============================================================================
/**
    Walks a program on the shell through its screens by itself and saves a PNG of each, so that every
    screen can be looked at (scripts/screenshot) and a whole run can be tested under a virtual display.

    A walk is a list of steps, each waiting for a condition (a screen reached, a box shown) before it
    acts (saves a screenshot, presses a button, answers a box); both run on the message thread. A step
    that waits longer than stepTimeLimitMs, a screenshot that cannot be saved or a call of Fail ends the
    walk as failed. The program builds the walk's steps, starts it and is told at the end whether every
    step ran and every screenshot was saved.

    Screenshots are numbered in the order taken ("01-<name>.png"), so that the folder lists the screens
    as the user meets them. The walk reports on the standard output as it goes ("step: <name>", "saved
    <file>", and "box: <title> | <message> | <buttons>" for every box it answers), so that a test can
    read it.
*/
class StepRunner : private juce::Timer
{
public:
    StepRunner(Common::ApplicationBase& application, juce::File outputFolder);
    ~StepRunner() override;

    /** Appends a step: once isReady answers true, act runs (both on the message thread). */
    void AddStep(const juce::String& name, std::function<bool()> isReady, std::function<void()> act);

    /** Starts the steps. */
    void Start();

    /** Called once at the end, with whether every step ran and every screenshot was saved. */
    std::function<void(bool succeeded)> onFinished;

    /** Ends the walk as failed, telling why. */
    void Fail(const juce::String& reason);

    //==============================================================================
    /** Saves an image as "<number>-<name>.png" in the output folder; false (and the walk fails) when it
        cannot. */
    bool SaveImage(const juce::Image& image, const juce::String& name);

    /** Saves the main window. */
    void SaveWindow(const juce::String& name);

    /** Saves the main window with another window (a box, a menu) drawn over it where it lies on the
        screen; without that window, the main window alone. */
    void SaveWindowWith(juce::Component* window, const juce::String& name);

    /** The alert box that is shown (the toolkit's message boxes), or null. */
    static juce::AlertWindow* FindAlertWindow();

    /** Prints the shown alert box and closes it with the result (1 for OK, 0 for Cancel or a single
        button). */
    void AnswerAlert(int result);

    const juce::File& GetOutputFolder() const noexcept { return outputFolder; }

    /** How long a step may wait for its condition. */
    static constexpr juce::uint32 stepTimeLimitMs = 60000;

private:
    struct Step
    {
        juce::String name;
        std::function<bool()> isReady;
        std::function<void()> act;
    };

    void timerCallback() override;
    void Finish(bool succeeded);

    Common::ApplicationBase& application;
    const juce::File outputFolder;
    std::vector<Step> steps;
    size_t current = 0;
    juce::uint32 stepStarted = 0;
    bool succeeded = true;
    bool finished = false;
    int screenshotCount = 0;

    JUCE_DECLARE_NON_COPYABLE(StepRunner)
};

} // namespace Corvane::Testing
