/*
 * Adds the walk-through to the shipping utility through its start hook. Started reads the
 * screenshot folder from the environment and builds either the refusal steps or the sequence from
 * CreateWalkThrough, then owns and starts the walk. A failed walk sets exit code 1 and quits. A
 * successful one ends through its own final step.
 */
#include "UsbBootWalkThroughApplication.h"

namespace Corvane::Common
{

UsbBootWalkThroughApplication::UsbBootWalkThroughApplication() = default;

UsbBootWalkThroughApplication::~UsbBootWalkThroughApplication() = default;

void UsbBootWalkThroughApplication::shutdown()
{
    // The walk holds a reference to this application and drives its components, so it is destroyed
    // before the base class shuts down.
    walkThrough = nullptr;
    UsbBootUtilityApplication::shutdown();
}

juce::String UsbBootWalkThroughApplication::GetScreenshotFolder()
{
    return juce::SystemStats::getEnvironmentVariable("ZELM_SCREENSHOT_DIR", {});
}

void UsbBootWalkThroughApplication::Started(bool refusedWithoutAdministratorRights)
{
    const auto folder = GetScreenshotFolder();
    // With no folder set, no walk is created and the utility runs unchanged.
    if (folder.isEmpty())
        return;

    // A relative folder is taken below the working directory.
    const auto outputFolder = juce::File::getCurrentWorkingDirectory().getChildFile(folder);
    if (!refusedWithoutAdministratorRights)
    {
        StartWalkThrough(CreateWalkThrough(outputFolder));
        return;
    }

    // A refused run gets only the refusal steps and bypasses the virtual CreateWalkThrough.
    auto refusal = std::make_unique<UsbBootWalkThrough>(*this, outputFolder);
    refusal->AddAdministratorRefusalSteps();
    StartWalkThrough(std::move(refusal));
}

std::unique_ptr<UsbBootWalkThrough>
UsbBootWalkThroughApplication::CreateWalkThrough(const juce::File& outputFolder)
{
    auto walk = std::make_unique<UsbBootWalkThrough>(*this, outputFolder);
    walk->AddDefaultSteps();
    return walk;
}

void UsbBootWalkThroughApplication::StartWalkThrough(std::unique_ptr<UsbBootWalkThrough> newWalkThrough)
{
    walkThrough = std::move(newWalkThrough);
    // An override of CreateWalkThrough that returns null leaves the program without a walk.
    if (walkThrough == nullptr)
        return;

    walkThrough->onFinished = [this](bool succeeded)
    {
        // Only failure is handled here. A successful walk is left to quit through its own last
        // step.
        if (!succeeded)
        {
            setApplicationReturnValue(1);
            quit();
        }
    };
    walkThrough->Start();
}

} // namespace Corvane::Common
