/*
 * Builds the application's fixed-size main window: the main component sits in a scrolling viewport
 * with black scroll bars, the saved window state is restored, and the window is moved onto the
 * user area of the display it mostly covers when its top-left corner lies outside it. On
 * destruction the state is saved and the scroll bars are detached from their look-and-feel before
 * it is deleted. Tooltips go through a window that shows none when the user has turned them off.
 */
#include "Shell/MainWindow.h"

#include "Shell/ApplicationContext.h"
#include "Shell/ScrollBarLookAndFeel.h"
#include "Shell/UserSettings.h"

namespace Corvane::Common
{

namespace
{
// With no background specified by the default look-and-feel, the window gets black rather than an
// undefined colour.
juce::Colour GetWindowBackground()
{
    auto& lookAndFeel = juce::LookAndFeel::getDefaultLookAndFeel();
    return lookAndFeel.isColourSpecified(juce::ResizableWindow::backgroundColourId)
               ? lookAndFeel.findColour(juce::ResizableWindow::backgroundColourId)
               : juce::Colours::black;
}
} // namespace

MainWindow::MainWindow(ApplicationContext& applicationContext, const juce::String& title,
                       juce::Component* mainComponent, juce::MenuBarModel* menuModel)
    : juce::DocumentWindow(title, GetWindowBackground(),
                           juce::DocumentWindow::minimiseButton | juce::DocumentWindow::closeButton, true)
    , context(applicationContext)
    , tooltipWindow(this, applicationContext)
{
    setResizable(false, false);
    setUsingNativeTitleBar(true);
    setMenuBar(menuModel);

    viewport = std::make_unique<juce::Viewport>();
    viewport->setSize(mainComponent->getWidth(), mainComponent->getHeight());
    viewport->setScrollBarsShown(true, true, false, false);
    viewport->setScrollBarThickness(12);

    scrollBarLookAndFeel = std::make_unique<ScrollBarLookAndFeel>();
    scrollBarLookAndFeel->setColour(juce::ScrollBar::backgroundColourId, juce::Colours::black);
    viewport->getVerticalScrollBar().setLookAndFeel(scrollBarLookAndFeel.get());
    viewport->getHorizontalScrollBar().setLookAndFeel(scrollBarLookAndFeel.get());

    // The viewport takes ownership of the main component and deletes it when it no longer shows
    // it.
    viewport->setViewedComponent(mainComponent, true);
    setContentNonOwned(viewport.get(), true);

    // Setting the content with resize-to-fit has already given the window the main component's
    // size, so this only centres it at that size.
    centreWithSize(getWidth(), getHeight());

    // Restoring after centring lets a saved position replace the centred one; without settings the
    // window stays centred.
    if (auto* settings = context.GetUserSettings())
        restoreWindowStateFromString(settings->getValue(UserSettings::MainWindow, {}));

    // Runs after restoring, since a saved position may lie off the displays attached now.
    KeepOnVisibleDisplay();

    if (auto* commandManager = context.GetCommandManager())
        addKeyListener(commandManager->getKeyMappings());

    setVisible(true);
}

MainWindow::~MainWindow()
{
    if (auto* settings = context.GetUserSettings())
        settings->setValue(UserSettings::MainWindow, getWindowStateAsString());

    if (auto* commandManager = context.GetCommandManager())
        removeKeyListener(commandManager->getKeyMappings());

    // The scroll bars let go of the look-and-feel before it is freed, so they never point to a
    // deleted one.
    viewport->getVerticalScrollBar().setLookAndFeel(nullptr);
    viewport->getHorizontalScrollBar().setLookAndFeel(nullptr);
    setMenuBar(nullptr);
    scrollBarLookAndFeel = nullptr;
    // The window holds the viewport without owning it, so it is cleared from the window before the
    // viewport is destroyed.
    clearContentComponent();
    viewport = nullptr;
}

void MainWindow::KeepOnVisibleDisplay()
{
    const auto& displays = juce::Desktop::getInstance().getDisplays();
    const auto bounds = getBounds();

    // The display holding the largest part of the window, else the nearest one.
    const juce::Displays::Display* display = nullptr;
    // Example: an 800 by 600 window overlapping display A by 300 by 600 and display B by 500 by
    // 600 picks B, with 300000 against 180000.
    int largestArea = 0;
    for (const auto& candidate : displays.displays)
    {
        const auto shared = candidate.totalArea.getIntersection(bounds);
        if (shared.getWidth() * shared.getHeight() > largestArea)
        {
            largestArea = shared.getWidth() * shared.getHeight();
            display = &candidate;
        }
    }
    if (display == nullptr)
        display = displays.getDisplayForPoint(bounds.getCentre());
    if (display == nullptr)
        return;

    const auto userArea = display->userArea;
    // Only the top-left corner is tested; a window whose corner is on the user area stays where it
    // is even if it extends past the display.
    if (userArea.contains(bounds.getTopLeft()))
        return;

    // The frame is outside our bounds: make room for the title bar so it lands on the display too.
    int frameHeight = 0;
    if (auto* peer = getPeer())
        if (const auto frame = peer->getFrameSizeIfPresent())
            frameHeight = frame->getTop() + frame->getBottom();

    // The window moves down by the frame height and loses the same amount of height, keeping its
    // width.
    setBounds(userArea.getX(), userArea.getY() + frameHeight, bounds.getWidth(),
              bounds.getHeight() - frameHeight);
}

void MainWindow::paint(juce::Graphics& g)
{
    g.fillAll(juce::Colour(0xff000000));
}

void MainWindow::closeButtonPressed()
{
    // Closing asks the application to quit instead of deleting the window here; without an
    // application instance nothing happens.
    if (auto* application = juce::JUCEApplicationBase::getInstance())
        application->systemRequestedQuit();
}

//==============================================================================
MainWindow::HidableTooltipWindow::HidableTooltipWindow(juce::Component* parent,
                                                       ApplicationContext& applicationContext)
    : juce::TooltipWindow(parent, 700)
    , context(applicationContext)
{
}

MainWindow::HidableTooltipWindow::~HidableTooltipWindow() = default;

juce::String MainWindow::HidableTooltipWindow::getTipFor(juce::Component& component)
{
    // An unset EnableTooltips counts as on; an empty tip makes the tooltip window show nothing for
    // the component.
    if (auto* settings = context.GetUserSettings())
        if (!settings->getBoolValue(UserSettings::EnableTooltips, true))
            return {};

    return juce::TooltipWindow::getTipFor(component);
}

} // namespace Corvane::Common
