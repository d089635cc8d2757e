#pragma once

#include "Platform/VolumeManager.h"

#include <string>
#include <vector>

namespace Corvane::Platform
{

/**
    The Linux form of VolumeManager: labelled file systems from the mount table, lettered from C in the
    order they were mounted (a file system mounted later gets a later letter, as a drive plugged in
    later does on Windows; what lies beyond Z has no letter).

    A volume is removable when the kernel's "removable" flag of its disk is set (the disk of a
    partition is the folder above the partition's in the block-device folder).

    The mount table, the label folder and the block-device folder are given so that tests can point
    them at files of their own.
*/
class HostVolumeManager final : public VolumeManager
{
public:
    HostVolumeManager(juce::File mountTable = juce::File("/proc/self/mountinfo"),
                      juce::File labelFolder = juce::File("/dev/disk/by-label"),
                      juce::File blockDeviceFolder = juce::File("/sys/dev/block"));

    /** One labelled file system that is mounted at its own root. */
    struct Mount
    {
        int mountId = 0;
        juce::String mountPoint;
        juce::String label;
        std::string deviceNumber; // "major:minor", as the mount table names the device
    };

    /** The labelled mounts in drive order, C first. */
    std::vector<Mount> ListLabelledMounts() const;

    std::optional<VolumeInformation> GetVolumeInformation(char driveLetter) override;
    std::unique_ptr<VolumeHandle> OpenVolume(const juce::String& root, Access access) override;

private:
    juce::File mountTable;
    juce::File labelFolder;
    juce::File blockDeviceFolder;
};

} // namespace Corvane::Platform
