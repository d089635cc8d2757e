// Everything outside the utility that a restore meets, simulated for a whole run of the program: the
// maker's web service on the loopback address, the instrument on USB, its volume, the hardware-detection
// service and the waits of seconds.

#pragma once

#include "HttpFixtureServer.h"
#include "Platform/SimulatedClock.h"
#include "Platform/SimulatedServiceControlManager.h"
#include "Platform/SimulatedTemporaryFiles.h"
#include "Platform/SimulatedVolumeManager.h"

#include <condition_variable>
#include <functional>
#include <mutex>

namespace Corvane::Common::Testing
{

/**
    Simulated time that holds the restore once, at a wait of its choosing (by default its first look
    for the instrument's volume, the only wait of 2000 ms), so that the screen can be seen and acted on
    while the transfer is under way. Every other wait passes at once. A wait that may be ended early
    (SleepUnless) ends when its stop says so, held or not.
*/
class HoldingClock final : public Platform::Clock
{
public:
    std::int64_t GetMilliseconds() override { return clock.GetMilliseconds(); }
    void Sleep(int milliseconds) override;
    bool SleepUnless(int milliseconds, const std::function<bool()>& stop) override;

    /** Holds at the first wait, from now on, for which holdAt answers true (it is told the wait's
        length); set it before the restore starts. */
    void HoldAt(std::function<bool(int milliseconds)> holdAt);

    /** True while the restore waits to be let go. */
    bool IsHolding() const;

    /** Lets the held restore go on; later waits are not held. */
    void Release();

private:
    /** Holds the calling thread if this wait is the one, until Release or stop; false when stopped. */
    bool Hold(int milliseconds, const std::function<bool()>& stop);

    Platform::SimulatedClock clock;
    mutable std::mutex lock;
    std::condition_variable released;
    std::function<bool(int)> holdAt = [](int milliseconds) { return milliseconds == 2000; };
    bool holding = false;
    bool hasHeld = false;
};

//==============================================================================
/**
    The world of one simulated restore. Made before the program starts, it serves a product list with
    one product and its restore package, points the program's service addresses at it and installs the
    platform layers: the volume "raspberrypi" is a folder, the service "ShellHWDetection" runs, and the
    instrument waits in its USB boot mode.
*/
class SimulatedInstrument
{
public:
    /** Keeps its files (the volume, temporary files) in folder. With flushFails the volume's buffers
        cannot be flushed, which fails the restore once everything is written and verified. */
    explicit SimulatedInstrument(const juce::File& folder, bool flushFails = false);
    ~SimulatedInstrument();

    HoldingClock& GetClock() noexcept { return clock; }

    /** The package's product as the screens show it. */
    static constexpr const char* product = "Zelm Four";

    /** What the done state must show: the package's completion instructions, in the interface's
        language. */
    static juce::String GetCompletionInstructions();

    /** Makes the restore wait, once it has written and verified everything, before it dismounts the
        volume (in place of the first look for the volume). */
    void HoldBeforeTheDismount();

    /** Empty when the volume holds exactly the restore archive's folders and files, byte for byte;
        else what differs. */
    juce::String CompareVolumeWithArchive() const;

    bool ServiceRuns();
    bool VolumeIsDismounted() const;
    bool VolumeWasFlushed() const;

    /** True when nothing was written to the volume and it was never opened for flushing. */
    bool VolumeIsUntouched() const;

private:
    const juce::File folder;
    const juce::File volumeFolder;
    const juce::MemoryBlock restoreArchive;
    Corvane::Testing::HttpFixtureServer server;

    HoldingClock clock;
    Platform::ScopedLayer<Platform::Clock> clockLayer{clock};
    Platform::SimulatedServiceControlManager services{clock};
    Platform::ScopedLayer<Platform::ServiceControlManager> servicesLayer{services};
    Platform::SimulatedVolumeManager volumes{clock};
    Platform::ScopedLayer<Platform::VolumeManager> volumesLayer{volumes};
    Platform::SimulatedTemporaryFiles temporaryFiles;
    Platform::ScopedLayer<Platform::TemporaryFiles> temporaryFilesLayer{temporaryFiles};
};

} // namespace Corvane::Common::Testing
