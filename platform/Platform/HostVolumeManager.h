#pragma once

#include "Platform/VolumeManager.h"

#include <vector>

namespace Corvane::Platform
{

/**
    The Linux form of VolumeManager: labelled file systems from the mount table, lettered from C in the
    order they were mounted (a file system mounted later gets a later letter, as a drive plugged in
    later does on Windows; what lies beyond Z has no letter).

    The mount table and the label folder are given so that tests can point them at files of their own.
*/
class HostVolumeManager final : public VolumeManager
{
public:
    HostVolumeManager(juce::File mountTable = juce::File("/proc/self/mountinfo"),
                      juce::File labelFolder = juce::File("/dev/disk/by-label"));

    /** One labelled file system that is mounted at its own root. */
    struct Mount
    {
        int mountId = 0;
        juce::String mountPoint;
        juce::String label;
    };

    /** The labelled mounts in drive order, C first. */
    std::vector<Mount> ListLabelledMounts() const;

    std::optional<VolumeInformation> GetVolumeInformation(char driveLetter) override;
    std::unique_ptr<VolumeHandle> OpenVolume(const juce::String& root, Access access) override;

private:
    juce::File mountTable;
    juce::File labelFolder;
};

} // namespace Corvane::Platform
