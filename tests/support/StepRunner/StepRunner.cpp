/*
 * Drives the walk from a 50 ms timer on the message thread: each tick asks the current step
 * whether it is ready and, once it is, runs its action and moves on, so steps run in order and at
 * most one per tick. Finish is the single way out, reached when the steps run out, when a step
 * waits too long, or through Fail; it stops the timer and calls onFinished once. The saving and
 * alert helpers are meant for step actions, and a failed save ends the walk through Fail.
 */
#include "StepRunner.h"

#include "Shell/ApplicationBase.h"
#include "Shell/MainWindow.h"

#include <iostream>

namespace Corvane::Testing
{

namespace
{
// Escapes line breaks so that each reported box stays on one output line that a test can read line
// by line.
juce::String OneLine(const juce::String& text)
{
    return text.replace("\n", "\\n");
}
} // namespace

StepRunner::StepRunner(Common::ApplicationBase& app, juce::File folder)
    : application(app)
    , outputFolder(std::move(folder))
{
}

StepRunner::~StepRunner()
{
    stopTimer();
}

void StepRunner::AddStep(const juce::String& name, std::function<bool()> isReady, std::function<void()> act)
{
    steps.push_back({name, std::move(isReady), std::move(act)});
}

//==============================================================================
void StepRunner::Start()
{
    // Restarting resets the position and the result but keeps the steps already added; the first
    // step's time limit counts from here.
    current = 0;
    finished = false;
    succeeded = true;
    stepStarted = juce::Time::getMillisecondCounter();
    startTimer(50);
}

void StepRunner::timerCallback()
{
    if (finished)
        return;

    if (current >= steps.size())
    {
        Finish(succeeded);
        return;
    }

    auto& step = steps[current];
    // The index and the start time move on before act runs, so the next tick looks at the next
    // step, and that step's limit counts from this act, not from when this step began to wait.
    if (step.isReady())
    {
        std::cout << "step: " << step.name << std::endl;
        ++current;
        stepStarted = juce::Time::getMillisecondCounter();
        step.act();
        // Ends right after the last act instead of a tick later, unless the act already ended the
        // walk through Fail.
        if (!finished && current == steps.size())
            Finish(succeeded);
    }
    else if (juce::Time::getMillisecondCounter() - stepStarted > stepTimeLimitMs)
    {
        // The elapsed time is an unsigned difference, so it stays correct when the millisecond
        // counter wraps.
        Fail("timed out waiting for: " + step.name);
    }
}

void StepRunner::Fail(const juce::String& reason)
{
    std::cout << "walk-through failed: " << reason << std::endl;
    Finish(false);
}

void StepRunner::Finish(bool result)
{
    // A second ending, such as Fail from an act after the walk is over, is ignored, so onFinished
    // runs once and the first result stands.
    if (finished)
        return;

    finished = true;
    succeeded = result;
    stopTimer();
    std::cout << (result ? "walk-through complete" : "walk-through ended early") << std::endl;
    if (onFinished)
        onFinished(result);
}

//==============================================================================
bool StepRunner::SaveImage(const juce::Image& image, const juce::String& name)
{
    // The counter rises even when the save then fails, so the third call writes "03-<name>.png"
    // and numbers keep the order taken; past 99 the number just grows to three digits.
    const auto number = juce::String(++screenshotCount).paddedLeft('0', 2);
    const auto file = outputFolder.getChildFile(number + "-" + name + ".png");
    outputFolder.createDirectory();
    // A file left from an earlier run is removed first, because the file stream writes at the end
    // of an existing file.
    file.deleteFile();

    bool saved = false;
    if (image.isValid())
    {
        juce::FileOutputStream stream(file);
        saved = stream.openedOk() && juce::PNGImageFormat().writeImageToStream(image, stream);
    }

    std::cout << (saved ? "saved " : "could not save ") << file.getFullPathName() << std::endl;
    if (!saved)
        Fail("could not save " + file.getFullPathName());
    return saved;
}

void StepRunner::SaveWindow(const juce::String& name)
{
    SaveWindowWith(nullptr, name);
}

void StepRunner::SaveWindowWith(juce::Component* over, const juce::String& name)
{
    auto* window = application.GetMainWindow();
    if (window == nullptr)
    {
        Fail("there is no main window");
        return;
    }

    // A box or a menu is a window of its own: it is drawn over the main window where it lies.
    auto image = window->createComponentSnapshot(window->getLocalBounds(), true, 1.0f);
    if (over != nullptr)
    {
        juce::Graphics g(image);
        // Both snapshots are at scale 1, so screen offsets are pixel offsets: a window at (100,
        // 50) and a box at (300, 200) put the box at (200, 150) in the image.
        const auto offset = over->getScreenPosition() - window->getScreenPosition();
        g.drawImageAt(over->createComponentSnapshot(over->getLocalBounds(), true, 1.0f), offset.x, offset.y);
    }
    SaveImage(image, name);
}

//==============================================================================
juce::AlertWindow* StepRunner::FindAlertWindow()
{
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* box = dynamic_cast<juce::AlertWindow*>(desktop.getComponent(i));
            box != nullptr && box->isShowing())
            return box;
    return nullptr;
}

void StepRunner::AnswerAlert(int result)
{
    auto* box = FindAlertWindow();
    // With no box shown, nothing is printed and the walk does not fail.
    if (box == nullptr)
        return;

    juce::StringArray buttons;
    for (auto* child : box->getChildren())
        if (auto* button = dynamic_cast<juce::TextButton*>(child))
            buttons.add(button->getButtonText());

    // The box keeps its message only in its accessible description: "<title>. <message>".
    const auto message = box->getDescription().fromFirstOccurrenceOf(box->getName() + ". ", false, false);

    // When the description does not hold "<title>. ", the message part prints empty.
    std::cout << "box: " << OneLine(box->getName()) << " | " << OneLine(message) << " | "
              << buttons.joinIntoString(", ") << std::endl;
    box->exitModalState(result);
}

} // namespace Corvane::Testing
