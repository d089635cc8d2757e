// Walks the test application through every screen by itself, saving a PNG of each.

#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

namespace Corvane::Common
{
class ApplicationBase;
}

namespace ShellApp
{
class DemoService;
class ShellAppMainComponent;

/**
    A list of steps, each waiting for a condition (a screen reached) before it acts (saves a screenshot,
    presses a button). A step that waits longer than its time limit fails the walk. At the end the flow
    reports whether every step ran and every screenshot was saved.
*/
class ScreenshotFlow : private juce::Timer
{
public:
    ScreenshotFlow(Corvane::Common::ApplicationBase& application, DemoService& service,
                   juce::File outputFolder, std::function<void(bool succeeded)> onFinished);
    ~ScreenshotFlow() override;

    void Start();

private:
    struct Step
    {
        juce::String name;
        std::function<bool()> isReady;
        std::function<void()> act;
    };

    void AddSteps();
    void timerCallback() override;
    void Finish(bool succeeded);

    ShellAppMainComponent* GetMainComponent() const;
    juce::Component* FindMenuWindow() const;
    static bool ReopenMenu(juce::MenuBarComponent* bar, int index);
    juce::Component* FindAboutWindow() const;

    bool Save(const juce::Image& image, const juce::String& name);
    void SaveWindow(const juce::String& name);
    void SaveWindowWithMenu(const juce::String& name);

    Corvane::Common::ApplicationBase& application;
    DemoService& service;
    const juce::File outputFolder;
    std::function<void(bool)> onFinished;

    std::vector<Step> steps;
    size_t current = 0;
    juce::uint32 stepStarted = 0;
    bool allSaved = true;

    static constexpr juce::uint32 stepTimeLimitMs = 60000;
};

} // namespace ShellApp
