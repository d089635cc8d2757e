// Walks the test application through every screen by itself, saving a PNG of each.

#pragma once

#include "StepRunner.h"

#include <functional>

namespace Corvane::Common
{
class ApplicationBase;
}

namespace ShellApp
{
class DemoService;
class ShellAppMainComponent;

/**
    The test application's walk through its screens (see Corvane::Testing::StepRunner): the update
    offer, the product list, both menus, a download, an install and the About box, then a quit.
*/
class ScreenshotFlow : public Corvane::Testing::StepRunner
{
public:
    ScreenshotFlow(Corvane::Common::ApplicationBase& application, DemoService& service,
                   juce::File outputFolder, std::function<void(bool succeeded)> onFinished);

private:
    void AddSteps();

    /** Opens the menu at the index of the menu bar and saves it over the main window. */
    void AddMenuSteps(int index, const juce::String& title);

    ShellAppMainComponent* GetMainComponent() const;
    juce::Component* FindMenuWindow() const;
    juce::Component* FindAboutWindow() const;

    Corvane::Common::ApplicationBase& application;
    DemoService& service;
};

} // namespace ShellApp
