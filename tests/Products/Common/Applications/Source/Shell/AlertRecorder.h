// Records the message boxes the code under test opens, so that tests check what the user would see
// without ever waiting in a modal loop.

#pragma once

#include "ShellTestSupport.h"

#include "Shell/CommonLookAndFeel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

namespace Corvane::Common::Testing
{

/**
    The common look and feel, installed as the default for its lifetime, that notes every alert box JUCE
    builds through it (asynchronous boxes and boxes over a component that uses the default look and feel).
    The boxes are real windows; DismissAll closes them, and the destructor does so too.

    Install it after anything that installs a default look and feel of its own (an application context's
    Initialise does).
*/
class AlertRecorder : public CommonLookAndFeel
{
public:
    struct Alert
    {
        juce::String title;
        juce::String message;
        juce::MessageBoxIconType icon;
        juce::StringArray buttons;
    };

    AlertRecorder() { juce::LookAndFeel::setDefaultLookAndFeel(this); }

    ~AlertRecorder() override
    {
        DismissAll();
        juce::LookAndFeel::setDefaultLookAndFeel(nullptr);
    }

    const std::vector<Alert>& GetAlerts() const { return alerts; }

    /** Runs the message loop until at least the count of boxes were opened (a minute at most). */
    bool WaitForAlerts(size_t count = 1)
    {
        return RunMessagesUntil([this, count] { return alerts.size() >= count; });
    }

    /** Closes every open alert box (result 0) and lets the toolkit delete it. */
    void DismissAll()
    {
        auto& modal = *juce::ModalComponentManager::getInstance();
        for (int i = modal.getNumModalComponents(); --i >= 0;)
            if (auto* box = dynamic_cast<juce::AlertWindow*>(modal.getModalComponent(i)))
                box->exitModalState(0);

        RunMessagesUntil([] { return CountOpenBoxes() == 0; });
    }

    static int CountOpenBoxes()
    {
        int count = 0;
        auto& desktop = juce::Desktop::getInstance();
        for (int i = 0; i < desktop.getNumComponents(); ++i)
            if (dynamic_cast<juce::AlertWindow*>(desktop.getComponent(i)) != nullptr)
                ++count;
        return count;
    }

    //==============================================================================
    juce::AlertWindow* createAlertWindow(const juce::String& title, const juce::String& message,
                                         const juce::String& button1, const juce::String& button2,
                                         const juce::String& button3, juce::MessageBoxIconType iconType,
                                         int numButtons, juce::Component* associatedComponent) override
    {
        juce::StringArray buttons;
        for (const auto& button : {button1, button2, button3})
            if (buttons.size() < numButtons)
                buttons.add(button);

        alerts.push_back({title, message, iconType, buttons});
        return CommonLookAndFeel::createAlertWindow(title, message, button1, button2, button3, iconType,
                                                    numButtons, associatedComponent);
    }

private:
    std::vector<Alert> alerts;
};

} // namespace Corvane::Common::Testing
