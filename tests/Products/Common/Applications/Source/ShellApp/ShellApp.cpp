// A small application on the shell's application base, for whole-program tests and screenshots. It is
// the product's shell with a main component of its own: a product list, the download popup, an install
// screen and the update offer, all served by a loopback "update service" when screenshots are asked for.
//
// With ZELM_SCREENSHOT_DIR set (see scripts/screenshot) it starts that service itself, runs with a
// settings folder of its own below the output folder, walks through every screen saving a PNG of each,
// quits through its normal shutdown and checks that its settings were saved. The exit code tells
// whether all of it worked.

#include "DemoService.h"
#include "ScreenshotFlow.h"
#include "ShellAppMainComponent.h"

#include "BinaryData.h"
#include "Platform/SimulatedUrlOpener.h"
#include "Shell/ApplicationBase.h"
#include "Shell/ApplicationContext.h"
#include "Shell/CommonLookAndFeel.h"
#include "Shell/MainWindow.h"
#include "Shell/NetworkAddresses.h"
#include "Shell/UpdaterLookAndFeel.h"
#include "Shell/UserSettings.h"

#include <cstdlib>
#include <iostream>

namespace ShellApp
{

class ShellAppContext : public ApplicationContext
{
public:
    juce::String GetProductName() const override { return "Zelm USB Boot Utility"; }
    juce::String GetIconResourceName() const override { return "ZelmUsbBootUtility_png"; }
};

class ShellApplication : public ApplicationBase
{
public:
    ShellApplication()
        : ApplicationBase(std::make_unique<ShellAppContext>())
    {
    }

    // Test runs of several checkouts share the machine, and JUCE's instance lock is machine-wide.
    bool moreThanOneInstanceAllowed() override { return true; }

    void initialise(const juce::String& commandLine) override
    {
        outputFolder = juce::SystemStats::getEnvironmentVariable("ZELM_SCREENSHOT_DIR", {});
        if (outputFolder.isNotEmpty())
            PrepareWalkThrough();

        ApplicationBase::initialise(commandLine);
        settingsFile = GetContext()->GetUserSettings()->getFile();

        if (flow != nullptr)
            flow->Start();
    }

    void shutdown() override
    {
        flow = nullptr;
        ApplicationBase::shutdown();

        if (outputFolder.isNotEmpty() && !CheckSavedSettings())
            setApplicationReturnValue(1);
    }

    juce::Component* CreateMainComponent() override { return new ShellAppMainComponent(*GetContext()); }

    juce::StringArray GetMenuBarNames() override { return {TRANS("File"), TRANS("Help")}; }

    juce::String GetOnlineManualUrl() override { return NetworkAddresses::onlineManualUrl; }

    void BeforeCreateMainWindow() override
    {
        // The product's look: the updater look and feel with its list colours and Roboto.
        auto lookAndFeel = std::make_unique<UpdaterLookAndFeel>();
        lookAndFeel->setColour(juce::ListBox::outlineColourId, juce::Colour(0xffb3b3b3));
        lookAndFeel->setColour(CommonLookAndFeel::evenRowColourId, juce::Colour(0x10ffffff));
        lookAndFeel->setColour(CommonLookAndFeel::oddRowColourId, juce::Colour(0x05ffffff));
        GetContext()->SetLookAndFeel(std::move(lookAndFeel), CommonLookAndFeel::GetRobotoFont());
    }

    void ShowUpdateAvailable(const juce::String& version, const juce::String& url) override
    {
        if (auto* window = GetMainWindow())
            if (auto* main = dynamic_cast<ShellAppMainComponent*>(window->GetMainComponent()))
                main->ShowNewVersion(version, url);
    }

private:
    void PrepareWalkThrough()
    {
        // Settings of its own, fresh for every walk, so that an earlier run's answers do not count.
        const auto home = juce::File(outputFolder).getChildFile("home");
        home.deleteRecursively();
        home.createDirectory();
        setenv("HOME", home.getFullPathName().toRawUTF8(), 1);

        service = std::make_unique<DemoService>();
        service->UseForThisProcess();
        installedBrowser =
            std::make_unique<Corvane::Platform::ScopedLayer<Corvane::Platform::UrlOpener>>(browser);

        flow = std::make_unique<ScreenshotFlow>(*this, *service, juce::File(outputFolder),
                                                [this](bool succeeded)
                                                {
                                                    if (!succeeded)
                                                    {
                                                        setApplicationReturnValue(1);
                                                        quit();
                                                    }
                                                });
    }

    bool CheckSavedSettings() const
    {
        juce::PropertiesFile::Options options;
        options.storageFormat = juce::PropertiesFile::storeAsXML;
        const juce::PropertiesFile saved(settingsFile, options);

        const bool ok =
            settingsFile.existsAsFile() && saved.containsKey(UserSettings::MainWindow) &&
            saved.getValue(UserSettings::DontAskAgainForUpdateToVersion) == DemoService::offeredVersion;
        std::cout << (ok ? "settings saved in " : "settings missing in ") << settingsFile.getFullPathName()
                  << std::endl;
        return ok;
    }

    juce::String outputFolder;
    juce::File settingsFile;
    std::unique_ptr<DemoService> service;
    Corvane::Platform::SimulatedUrlOpener browser;
    std::unique_ptr<Corvane::Platform::ScopedLayer<Corvane::Platform::UrlOpener>> installedBrowser;
    std::unique_ptr<ScreenshotFlow> flow;
};

} // namespace ShellApp

START_JUCE_APPLICATION(ShellApp::ShellApplication)
