#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class ScrollBarLookAndFeel;

namespace Corvane::Common
{
class ApplicationContext;

//==============================================================================
/**
    The application's single top-level window: the system's title bar, the shell's menu bar and
    the application's main component inside a scrolling viewport.

    It takes the main component's size, reopens where the user left it (the user setting
    "MainWindow"), keeps itself on a visible display, shows tooltips unless the user setting
    "EnableTooltips" turns them off, and turns its close button into a request to quit. The
    application base creates it at start-up and deletes it at shutdown, when it saves its position.
*/
class MainWindow : public juce::DocumentWindow
{
public:
    /** Builds and shows the window; the main component is owned by the window from here on, the
        menu model is not. */
    MainWindow(ApplicationContext& context, const juce::String& title, juce::Component* mainComponent,
               juce::MenuBarModel* menuModel);

    /** Saves the window state in the user settings, then tears the window down. */
    ~MainWindow() override;

    /** The viewport that holds the main component. */
    juce::Viewport& GetViewport() noexcept { return *viewport; }

    /** The application's main component. */
    juce::Component* GetMainComponent() const noexcept { return viewport->getViewedComponent(); }

    //==============================================================================
    void paint(juce::Graphics&) override;
    void closeButtonPressed() override;

    //==============================================================================
    /** A tooltip window that shows nothing while the user setting "EnableTooltips" is off; the
        setting is read at every request, so a change holds from the next tip on. */
    class HidableTooltipWindow : public juce::TooltipWindow
    {
    public:
        HidableTooltipWindow(juce::Component* parent, ApplicationContext& context);
        ~HidableTooltipWindow() override;

        juce::String getTipFor(juce::Component&) override;

    private:
        ApplicationContext& context;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(HidableTooltipWindow)
    };

    HidableTooltipWindow& GetTooltipWindow() noexcept { return tooltipWindow; }

private:
    void KeepOnVisibleDisplay();

    ApplicationContext& context;
    HidableTooltipWindow tooltipWindow;
    std::unique_ptr<juce::Viewport> viewport;
    std::unique_ptr<ScrollBarLookAndFeel> scrollBarLookAndFeel;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(MainWindow)
};

} // namespace Corvane::Common
