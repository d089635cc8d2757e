// Runs a program against the loopback stand-in of the maker's web services:
//
//   usbboot_test_service <program> [arguments...]
//
// It serves the product list, the update feed and the packages (UsbBootTestService) on 127.0.0.1,
// points the program at them (ZELM_PRODUCT_LIST_URL, ZELM_UPDATE_SERVICE_URL), gives it a fresh home
// folder, runs it and exits with its exit code. The first package download stalls for two seconds, so
// that a walk-through can see its progress. With ZELM_SCREENSHOT_DIR set, the utility walks through its
// screens (scripts/screenshot runs it so); afterwards this checks that the utility's settings were saved.

#include "ScopedHomeFolder.h"
#include "UsbBootTestService.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <thread>
#include <vector>

#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace
{
int RunProgram(int argc, char** argv)
{
    std::vector<char*> arguments(argv + 1, argv + argc);
    arguments.push_back(nullptr);

    pid_t child = 0;
    if (posix_spawn(&child, argv[1], nullptr, nullptr, arguments.data(), environ) != 0)
    {
        std::cerr << "cannot start " << argv[1] << std::endl;
        return 127;
    }

    int status = 0;
    while (waitpid(child, &status, 0) < 0)
        if (errno != EINTR)
            return 127;

    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    std::cerr << argv[1] << " ended by signal " << WTERMSIG(status) << std::endl;
    return 128 + WTERMSIG(status);
}

bool SettingsSaved(const juce::File& home, const juce::String& applicationName)
{
    const auto file =
        home.getChildFile(".config/ZELM/Zelm USB Boot Utility/" + applicationName + ".preferences");
    juce::PropertiesFile::Options options;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    const juce::PropertiesFile saved(file, options);
    const bool ok = file.existsAsFile() && saved.containsKey("MainWindow");
    std::cout << (ok ? "settings saved in " : "settings missing in ") << file.getFullPathName() << std::endl;
    return ok;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
    {
        std::cerr << "usage: usbboot_test_service <program> [arguments...]" << std::endl;
        return 2;
    }

    // The packages' pictures are drawn with the toolkit's fonts.
    const juce::ScopedJuceInitialiser_GUI toolkit;

    // The program calls itself by this name, and the feed's entry must carry it.
    juce::String applicationName = "Zelm USB Boot Utility";
    if (const auto tag = juce::SystemStats::getEnvironmentVariable("ZELM_INSTANCE_TAG", {}); tag.isNotEmpty())
        applicationName << " [" << tag << "]";

    Corvane::Common::Testing::UsbBootTestService::Options options;
    options.restoreArchiveSize = 1024 * 1024; // the validation then takes about three seconds
    options.stallFirstPackage = true;
    options.applicationName = applicationName;
    Corvane::Common::Testing::UsbBootTestService service(options);
    service.UseForThisProcess();

    const ScopedHomeFolder home;

    std::atomic<bool> running{true};
    std::thread releaser(
        [&]
        {
            while (running)
                if (service.GetServer().WaitForStall())
                {
                    std::this_thread::sleep_for(std::chrono::seconds(2));
                    service.GetServer().Release();
                    return;
                }
        });

    int result = RunProgram(argc, argv);
    running = false;
    service.GetServer().Release();
    releaser.join();

    if (result == 0 && juce::SystemStats::getEnvironmentVariable("ZELM_SCREENSHOT_DIR", {}).isNotEmpty() &&
        !SettingsSaved(home.GetFolder(), applicationName))
        result = 1;

    return result;
}
