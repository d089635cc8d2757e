/*
 * Defines the screenshot walk as an ordered list of StepRunner steps. Each step pairs a condition
 * with an action that saves an image and drives the user interface to the next state. The walk
 * goes from the update offer through declining it, the product list and both menus, to a download
 * held by DemoService until released. It then covers validation and install, the About box and
 * quitting. Helpers find the main component, an open popup menu and the About window. Later
 * actions dereference the main component unchecked, relying on the first step having seen it
 * exist.
 */
#include "ScreenshotFlow.h"

#include "DemoService.h"
#include "ShellAppMainComponent.h"

#include "Shell/AboutComponent.h"
#include "Shell/ApplicationBase.h"
#include "Shell/ApplicationContext.h"
#include "Shell/MainWindow.h"

namespace ShellApp
{

ScreenshotFlow::ScreenshotFlow(Corvane::Common::ApplicationBase& app, DemoService& demoService,
                               juce::File folder, std::function<void(bool)> whenFinished)
    : StepRunner(app, std::move(folder))
    , application(app)
    , service(demoService)
{
    // The callback receives whether the walk succeeded.
    onFinished = std::move(whenFinished);
    AddSteps();
}

ShellAppMainComponent* ScreenshotFlow::GetMainComponent() const
{
    auto* window = application.GetMainWindow();
    // Null while there is no main window, or if its content is another type; the first condition
    // relies on this.
    return window != nullptr ? dynamic_cast<ShellAppMainComponent*>(window->GetMainComponent()) : nullptr;
}

void ScreenshotFlow::AddSteps()
{
    // Resolved again on every call, because the main component and the command manager may not
    // exist yet when the steps are built.
    auto main = [this] { return GetMainComponent(); };
    auto commands = [this] { return application.GetContext()->GetCommandManager(); };

    AddStep(
        "the product list has arrived and the update is offered",
        [main]
        {
            auto* m = main();
            // Needs a non-zero list state, more than one row, and the offer dialog attached to the
            // main component, so the first image shows both the list and the offer.
            return m != nullptr && m->GetProductSelection().GetVersionInfo().GetState() != 0 &&
                   m->GetProductSelection().GetModel().getNumRows() > 1 &&
                   m->GetNewVersionDialog().getParentComponent() == m;
        },
        [this] { SaveWindow("update-offer"); });
    AddStep(
        "the offer is declined for this version", [] { return true; },
        [main]
        {
            auto& dialog = main()->GetNewVersionDialog();
            // The toggle is set before Not Now is clicked; at shutdown the app checks that its
            // saved settings hold the offered version under the don't-ask key.
            dialog.GetDontAskToggle().setToggleState(true, juce::sendNotification);
            dialog.GetNotNowButton().triggerClick();
        });
    AddStep(
        "the product list is shown with a row selected",
        [main] { return main()->GetNewVersionDialog().getParentComponent() == nullptr; },
        [this, main]
        {
            main()->GetProductSelection().GetList().selectRow(0);
            SaveWindow("product-list");
        });
    // The menus are captured after a row is selected and before the download, so they appear over
    // the list with its selection.
    AddMenuSteps(0, "File");
    AddMenuSteps(1, "Help");
    AddStep(
        "the selected package is downloaded", [this] { return FindMenuWindow() == nullptr; },
        [main] { main()->GetProductSelection().GetSelectButton().triggerClick(); });
    AddStep(
        "the download is under way",
        [main]
        {
            auto* popup = main()->GetProductSelection().GetPopup();
            // The package stalls at 2/5 of its bytes, so the download holds here with progress
            // above 0.2 and an MB figure until Release below.
            return popup != nullptr && popup->isShowing() && popup->GetProgressBar().GetProgress() > 0.2 &&
                   popup->GetStatusLabel().getText().contains("MB");
        },
        [this]
        {
            SaveWindow("download-progress");
            // Released only after the image is saved, so the picture shows a partial download.
            service.Release();
        });
    AddStep(
        "the package is validated",
        [main]
        {
            auto& install = main()->GetInstallScreen();
            // IsSettledIn(ready) waits for validation to finish, not merely for the screen to
            // appear.
            return install.isVisible() && install.IsSettledIn(UpdaterInstallComponentBase::ready);
        },
        [this, main]
        {
            SaveWindow("install-ready");
            main()->GetInstallScreen().GetStartButton().triggerClick();
        });
    AddStep(
        "the package is being installed",
        [main]
        {
            auto& install = main()->GetInstallScreen();
            return install.GetCurrentState() == UpdaterInstallComponentBase::transferring &&
                   install.GetProgressBar().GetProgress() > 0.3;
        },
        [this] { SaveWindow("install-progress"); });
    AddStep(
        "the package is installed",
        [main] { return main()->GetInstallScreen().GetCurrentState() == UpdaterInstallComponentBase::done; },
        [this, main]
        {
            SaveWindow("install-done");
            // In the done state the button reads Done, and closing the screen brings back the
            // product list that the next step waits for.
            main()->GetInstallScreen().GetCancelButton().triggerClick();
        });
    AddStep(
        "the About box opens", [main] { return main()->GetProductSelection().isVisible(); },
        [commands] { commands()->invokeDirectly(Corvane::Common::ApplicationBase::showAbout, false); });
    AddStep(
        "the About box is shown", [this] { return FindAboutWindow() != nullptr; },
        [this]
        {
            auto* about = application.GetAboutComponent();
            // The About content is captured from its own component rather than its window; the
            // modal window is then closed with result 0.
            SaveImage(about->createComponentSnapshot(about->getLocalBounds(), true, 1.0f), "about");
            FindAboutWindow()->exitModalState(0);
        });
    AddStep(
        "the application quits", [this] { return FindAboutWindow() == nullptr; },
        [commands] { commands()->invokeDirectly(juce::StandardApplicationCommandIDs::quit, false); });
}

void ScreenshotFlow::AddMenuSteps(int index, const juce::String& title)
{
    // Looks the menu bar up on each call rather than once when the steps are built.
    auto menuBar = [this]
    { return dynamic_cast<juce::MenuBarComponent*>(application.GetMainWindow()->getMenuBarComponent()); };

    AddStep(
        "the " + title + " menu opens", [this] { return FindMenuWindow() == nullptr; },
        [menuBar, index] { menuBar()->showMenu(index); });

    // Without a window manager a menu can be dismissed before it shows; asking again is harmless
    // (the bar ignores a request for the menu it already has open).
    AddStep(
        "the " + title + " menu is shown",
        [this, menuBar, index]
        {
            // Each check that finds no menu window asks for the menu again.
            if (FindMenuWindow() != nullptr)
                return true;
            menuBar()->showMenu(index);
            return false;
        },
        [this, title]
        {
            SaveWindowWith(FindMenuWindow(), "menu-" + title.toLowerCase());
            // Dismissed so that the following step, which waits for no menu window, can proceed.
            juce::PopupMenu::dismissAllActiveMenus();
        });
}

juce::Component* ScreenshotFlow::FindMenuWindow() const
{
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* component = desktop.getComponent(i);
            component->getName() == "menu" && component->isShowing())
            return component;
    return nullptr;
}

juce::Component* ScreenshotFlow::FindAboutWindow() const
{
    auto* about = application.GetAboutComponent();
    auto* window = about != nullptr ? about->getTopLevelComponent() : nullptr;
    // If the About component is its own top-level component, it is not in a window, and null is
    // returned.
    return window != nullptr && window != about && window->isShowing() ? window : nullptr;
}

} // namespace ShellApp
