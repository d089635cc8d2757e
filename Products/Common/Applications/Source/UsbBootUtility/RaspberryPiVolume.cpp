/*
 * Scans drive letters for the module's volume, retries that scan with pauses the caller can stop,
 * and flushes, locks and dismounts a volume once work on it is done. Both search functions write
 * the root into the caller's string only on a match, and leave it as it was otherwise.
 */
#include "UsbBootUtility/RaspberryPiVolume.h"

#include "Platform/Clock.h"
#include "Platform/VolumeManager.h"

#include <cstdio>

using namespace Corvane::Platform;

namespace
{
// Matched with a case-sensitive contains, so "RaspberryPi" would not be found.
constexpr const char* volumeLabelMark = "raspberrypi";
constexpr int volumeSearchAttempts = 10;
constexpr int volumeSearchPause = 2000;
} // namespace

bool FindRaspberryPiVolume(juce::String& root)
{
    auto& volumes = VolumeManager::Current();
    // A and B are floppy letters; Z is never tried.
    for (char driveLetter = 'C'; driveLetter <= 'Y'; ++driveLetter)
    {
        const auto volume = volumes.GetVolumeInformation(driveLetter);
        if (volume.has_value() && volume->label.contains(volumeLabelMark))
        {
            std::printf("mount disk is %s\n", volume->root.toRawUTF8());
            root = volume->root;
            return true;
        }
    }
    return false;
}

bool WaitForRaspberryPiVolume(juce::String& root, const std::function<bool()>& stop)
{
    // An empty stop function counts as never stopping.
    const auto stopped = [&stop] { return stop && stop(); };
    for (int attempt = 0; attempt < volumeSearchAttempts; ++attempt)
    {
        // The pause comes before each look, so the first look happens after 2000 ms, and a full
        // search takes about 20 s.
        if (!Clock::Current().SleepUnless(volumeSearchPause, stopped))
            return false;
        if (FindRaspberryPiVolume(root))
            return true;
    }
    return false;
}

juce::String FlushAndDismountVolume(const juce::String& root)
{
    auto& volumes = VolumeManager::Current();

    bool flushed = false;
    if (const auto volume = volumes.OpenVolume(root, VolumeManager::Access::readWrite))
        flushed = volume->Flush();
    // Telling the user to switch the instrument off would lose what did not reach it.
    if (!flushed)
        return juce::translate("Failed to flush device") + ": " + root;

    // A fresh read-only handle for the lock and dismount, opened after the flushing handle has
    // gone out of scope.
    if (const auto volume = volumes.OpenVolume(root, VolumeManager::Access::read))
    {
        volume->Lock();
        volume->Dismount();
    }
    return {};
}
