#include "ScreenshotFlow.h"

#include "DemoService.h"
#include "ShellAppMainComponent.h"

#include "Shell/AboutComponent.h"
#include "Shell/ApplicationBase.h"
#include "Shell/ApplicationContext.h"
#include "Shell/MainWindow.h"

#include <iostream>

namespace ShellApp
{

ScreenshotFlow::ScreenshotFlow(Corvane::Common::ApplicationBase& app, DemoService& demoService,
                               juce::File folder, std::function<void(bool)> finished)
    : application(app)
    , service(demoService)
    , outputFolder(std::move(folder))
    , onFinished(std::move(finished))
{
    AddSteps();
}

ScreenshotFlow::~ScreenshotFlow()
{
    stopTimer();
}

void ScreenshotFlow::Start()
{
    current = 0;
    stepStarted = juce::Time::getMillisecondCounter();
    startTimer(50);
}

ShellAppMainComponent* ScreenshotFlow::GetMainComponent() const
{
    auto* window = application.GetMainWindow();
    return window != nullptr ? dynamic_cast<ShellAppMainComponent*>(window->GetMainComponent()) : nullptr;
}

void ScreenshotFlow::AddSteps()
{
    auto main = [this] { return GetMainComponent(); };
    auto commands = [this] { return application.GetContext()->GetCommandManager(); };
    auto menuBar = [this]
    { return dynamic_cast<juce::MenuBarComponent*>(application.GetMainWindow()->getMenuBarComponent()); };

    steps = {
        {"the product list has arrived and the update is offered",
         [main]
         {
             auto* m = main();
             return m != nullptr && m->GetProductSelection().GetVersionInfo().GetState() != 0 &&
                    m->GetProductSelection().GetModel().getNumRows() > 1 &&
                    m->GetNewVersionDialog().getParentComponent() == m;
         },
         [this] { SaveWindow("01-update-offer"); }},

        {"the offer is declined for this version", [] { return true; },
         [main]
         {
             auto& dialog = main()->GetNewVersionDialog();
             dialog.GetDontAskToggle().setToggleState(true, juce::sendNotification);
             dialog.GetNotNowButton().triggerClick();
         }},

        {"the product list is shown with a row selected",
         [main] { return main()->GetNewVersionDialog().getParentComponent() == nullptr; },
         [this, main]
         {
             main()->GetProductSelection().GetList().selectRow(0);
             SaveWindow("02-product-list");
         }},

        {"the File menu opens", [] { return true; }, [menuBar] { menuBar()->showMenu(0); }},
        // Without a window manager a menu can be dismissed before it shows; asking again is harmless
        // (the bar ignores a request for the menu it already has open).
        {"the File menu is shown",
         [this, menuBar] { return FindMenuWindow() != nullptr || ReopenMenu(menuBar(), 0); },
         [this]
         {
             SaveWindowWithMenu("03-menu-file");
             juce::PopupMenu::dismissAllActiveMenus();
         }},

        {"the Help menu opens", [this] { return FindMenuWindow() == nullptr; },
         [menuBar] { menuBar()->showMenu(1); }},
        {"the Help menu is shown",
         [this, menuBar] { return FindMenuWindow() != nullptr || ReopenMenu(menuBar(), 1); },
         [this]
         {
             SaveWindowWithMenu("04-menu-help");
             juce::PopupMenu::dismissAllActiveMenus();
         }},

        {"the selected package is downloaded", [this] { return FindMenuWindow() == nullptr; },
         [main] { main()->GetProductSelection().GetSelectButton().triggerClick(); }},
        {"the download is under way",
         [main]
         {
             auto* popup = main()->GetProductSelection().GetPopup();
             return popup != nullptr && popup->isShowing() && popup->GetProgressBar().GetProgress() > 0.2 &&
                    popup->GetStatusLabel().getText().contains("MB");
         },
         [this]
         {
             SaveWindow("05-download-progress");
             service.Release();
         }},

        {"the package is validated",
         [main]
         {
             auto& install = main()->GetInstallScreen();
             return install.isVisible() && install.IsSettledIn(UpdaterInstallComponentBase::ready);
         },
         [this, main]
         {
             SaveWindow("06-install-ready");
             main()->GetInstallScreen().GetStartButton().triggerClick();
         }},
        {"the package is being installed",
         [main]
         {
             auto& install = main()->GetInstallScreen();
             return install.GetCurrentState() == UpdaterInstallComponentBase::transferring &&
                    install.GetProgressBar().GetProgress() > 0.3;
         },
         [this] { SaveWindow("07-install-progress"); }},
        {"the package is installed",
         [main] { return main()->GetInstallScreen().GetCurrentState() == UpdaterInstallComponentBase::done; },
         [this, main]
         {
             SaveWindow("08-install-done");
             main()->GetInstallScreen().GetCancelButton().triggerClick();
         }},

        {"the About box opens", [main] { return main()->GetProductSelection().isVisible(); },
         [commands] { commands()->invokeDirectly(Corvane::Common::ApplicationBase::showAbout, false); }},
        {"the About box is shown", [this] { return FindAboutWindow() != nullptr; },
         [this]
         {
             auto* about = application.GetAboutComponent();
             allSaved =
                 Save(about->createComponentSnapshot(about->getLocalBounds(), true, 1.0f), "09-about") &&
                 allSaved;
             FindAboutWindow()->exitModalState(0);
         }},

        {"the application quits", [this] { return FindAboutWindow() == nullptr; },
         [commands] { commands()->invokeDirectly(juce::StandardApplicationCommandIDs::quit, false); }},
    };
}

void ScreenshotFlow::timerCallback()
{
    if (current >= steps.size())
        return;

    auto& step = steps[current];
    if (step.isReady())
    {
        std::cout << "step: " << step.name << std::endl;
        ++current;
        stepStarted = juce::Time::getMillisecondCounter();
        step.act();
        if (current == steps.size())
            Finish(allSaved);
    }
    else if (juce::Time::getMillisecondCounter() - stepStarted > stepTimeLimitMs)
    {
        std::cout << "timed out waiting for: " << step.name << std::endl;
        Finish(false);
    }
}

void ScreenshotFlow::Finish(bool succeeded)
{
    stopTimer();
    current = steps.size();
    if (onFinished)
        onFinished(succeeded);
}

bool ScreenshotFlow::ReopenMenu(juce::MenuBarComponent* bar, int index)
{
    bar->showMenu(index);
    return false;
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
    return window != nullptr && window != about && window->isShowing() ? window : nullptr;
}

bool ScreenshotFlow::Save(const juce::Image& image, const juce::String& name)
{
    const auto file = outputFolder.getChildFile(name + ".png");
    file.deleteFile();
    juce::FileOutputStream stream(file);
    const bool saved =
        image.isValid() && stream.openedOk() && juce::PNGImageFormat().writeImageToStream(image, stream);
    std::cout << (saved ? "saved " : "could not save ") << file.getFullPathName() << std::endl;
    return saved;
}

void ScreenshotFlow::SaveWindow(const juce::String& name)
{
    auto* window = application.GetMainWindow();
    allSaved = Save(window->createComponentSnapshot(window->getLocalBounds(), true, 1.0f), name) && allSaved;
}

void ScreenshotFlow::SaveWindowWithMenu(const juce::String& name)
{
    // The menu is a window of its own: draw it over the main window where it lies on the screen.
    auto* window = application.GetMainWindow();
    auto image = window->createComponentSnapshot(window->getLocalBounds(), true, 1.0f);
    if (auto* menu = FindMenuWindow())
    {
        juce::Graphics g(image);
        const auto offset = menu->getScreenPosition() - window->getScreenPosition();
        g.drawImageAt(menu->createComponentSnapshot(menu->getLocalBounds(), true, 1.0f), offset.x, offset.y);
    }
    allSaved = Save(image, name) && allSaved;
}

} // namespace ShellApp
