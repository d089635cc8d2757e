#pragma once

#include "UsbBootUtility/UsbBootUtilityApplication.h"
#include "UsbBootWalkThrough.h"

#include <memory>

namespace Corvane::Common
{

//==============================================================================
/**
    The utility as it ships, driven by a walk-through: with the environment variable ZELM_SCREENSHOT_DIR
    set, it walks through its screens by itself and saves a PNG of each in that folder, then quits; the
    exit code tells whether every step worked. A run without administrator rights saves and answers the
    refusal box. Without the variable it is the utility unchanged.
*/
class UsbBootWalkThroughApplication : public UsbBootUtilityApplication
{
public:
    UsbBootWalkThroughApplication();
    ~UsbBootWalkThroughApplication() override;

    /** Ends the walk-through, then the utility's shutdown. */
    void shutdown() override;

    /** The folder of a walk-through (ZELM_SCREENSHOT_DIR); empty when none is asked for. */
    static juce::String GetScreenshotFolder();

protected:
    void Started(bool refusedWithoutAdministratorRights) override;

    /** The walk-through of a run with a screenshot folder, once the main window is open. A program
        built on this application may return its own sequence of steps. */
    virtual std::unique_ptr<UsbBootWalkThrough> CreateWalkThrough(const juce::File& outputFolder);

private:
    void StartWalkThrough(std::unique_ptr<UsbBootWalkThrough> newWalkThrough);

    std::unique_ptr<UsbBootWalkThrough> walkThrough;

    JUCE_DECLARE_NON_COPYABLE(UsbBootWalkThroughApplication)
};

} // namespace Corvane::Common
