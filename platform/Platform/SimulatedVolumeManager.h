#pragma once

#include "Platform/Clock.h"
#include "Platform/VolumeManager.h"

#include <mutex>
#include <vector>

namespace Corvane::Platform
{

/** One simulated volume: a folder that stands for a drive. */
struct SimulatedVolume
{
    char driveLetter = 'C';
    juce::String label;
    juce::File folder;          // holds the volume's files
    std::int64_t appearsAt = 0; // the clock time from which it is mounted
    bool removable = false;
    bool flushFails = false;
    bool cannotBeOpened = false;
};

/**
    Volumes that are folders with labels on drive letters, appearing at a moment of the clock (as the
    instrument's storage does some seconds after its boot). A dismounted volume disappears.

    Raw access is written to a journal ("Open E: readWrite", "Flush E:", "Lock E:", "Dismount E:",
    "Close E:"), and open handles are counted.
*/
class SimulatedVolumeManager final : public VolumeManager
{
public:
    explicit SimulatedVolumeManager(Clock& clock);
    ~SimulatedVolumeManager() override;

    void AddVolume(const SimulatedVolume& volume);

    /** The root the volume on this letter has (whether mounted yet or not). */
    juce::String GetRoot(char driveLetter) const;

    bool IsDismounted(char driveLetter) const;

    juce::StringArray GetJournal() const;
    int GetOpenHandleCount() const;

    //==============================================================================
    std::optional<VolumeInformation> GetVolumeInformation(char driveLetter) override;
    std::unique_ptr<VolumeHandle> OpenVolume(const juce::String& root, Access access) override;

private:
    struct Volume
    {
        SimulatedVolume description;
        bool dismounted = false;
    };

    class SimulatedHandle;

    const Volume* Find(char driveLetter) const;
    void Record(const juce::String& line);
    void Closed(char driveLetter);

    Clock& clock;
    mutable std::mutex lock;
    std::vector<Volume> volumes;
    juce::StringArray journal;
    int openHandles = 0;
};

} // namespace Corvane::Platform
