#pragma once

#include "Platform/CurrentLayer.h"

#include <juce_core/juce_core.h>

#include <memory>
#include <optional>

namespace Corvane::Platform
{

/** A mounted volume as a drive letter finds it. */
struct VolumeInformation
{
    /** Where its files are: "E:\" on Windows, the mount point with a trailing separator on Linux. */
    juce::String root;
    juce::String label;
    /** On a device that can be taken out while the computer runs (a memory stick, a card), as Windows
        calls a drive removable.
    */
    bool removable = false;
};

/** A volume opened for raw access. Destroying it closes it (and ends a lock it holds). */
class VolumeHandle
{
public:
    virtual ~VolumeHandle() = default;

    /** Writes everything buffered for the volume to its device; false when that failed. */
    virtual bool Flush() = 0;

    /** Takes the volume for exclusive use. */
    virtual bool Lock() = 0;

    /** Takes the volume off the system, so that its device can be unplugged. */
    virtual bool Dismount() = 0;
};

/**
    The computer's volumes in the shape the program knows from Windows: drives C to Z, each with a
    root and a label, and raw access for flushing, locking and dismounting.

    The host form on Linux takes the mounted file systems that have a label, in the order they were
    mounted, as drives C, D, E and so on; a volume's root is its mount point, it is removable when the
    kernel says so of its disk, flushing is syncfs and dismounting is an unmount. SimulatedVolumeManager
    stands in for tests with labelled folders.
*/
class VolumeManager
{
public:
    enum class Access
    {
        read,
        readWrite
    };

    virtual ~VolumeManager() = default;

    /** The volume on a drive letter ('A' to 'Z'); nothing when the drive has no volume information. */
    virtual std::optional<VolumeInformation> GetVolumeInformation(char driveLetter) = 0;

    /** Opens the volume whose root this is for raw access; null when it cannot be opened. */
    virtual std::unique_ptr<VolumeHandle> OpenVolume(const juce::String& root, Access access) = 0;

    static VolumeManager& Current() { return CurrentLayer<VolumeManager>::Get(); }

    static VolumeManager& Host();
};

} // namespace Corvane::Platform
