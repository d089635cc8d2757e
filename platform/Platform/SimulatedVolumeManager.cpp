/*
 * Simulates drive-lettered volumes backed by folders. A volume stays hidden from
 * GetVolumeInformation and OpenVolume until the injected clock reaches its appearsAt, and again
 * once dismounted. Each raw-access step is appended to a journal that tests read back. Handles
 * report through their owner and, when destroyed, log a close and lower the open-handle count, so
 * they must be destroyed before the manager.
 */
#include "Platform/SimulatedVolumeManager.h"

namespace Corvane::Platform
{

namespace
{
juce::String RootOf(const juce::File& folder)
{
    // A root is the folder's full path plus one separator, e.g. /tmp/vol becomes /tmp/vol/;
    // OpenVolume compares roots as exact strings, so a root without that separator matches
    // nothing.
    return folder.getFullPathName() + juce::File::getSeparatorString();
}

juce::String DriveName(char driveLetter)
{
    // 'E' gives "E:", the form the journal uses.
    return juce::String::charToString(static_cast<juce::juce_wchar>(driveLetter)) + ":";
}
} // namespace

class SimulatedVolumeManager::SimulatedHandle final : public VolumeHandle
{
public:
    SimulatedHandle(SimulatedVolumeManager& ownerToUse, char driveLetterToUse)
        : owner(ownerToUse)
        , driveLetter(driveLetterToUse)
    {
    }

    ~SimulatedHandle() override { owner.Closed(driveLetter); }

    bool Flush() override
    {
        // Record takes the lock itself, so it runs before the guard below; taking the guard first
        // would lock the same non-recursive std::mutex twice.
        owner.Record("Flush " + DriveName(driveLetter));
        const std::scoped_lock guard(owner.lock);
        const auto* volume = owner.Find(driveLetter);
        return volume != nullptr && !volume->description.flushFails;
    }

    bool Lock() override
    {
        owner.Record("Lock " + DriveName(driveLetter));
        return true;
    }

    bool Dismount() override
    {
        owner.Record("Dismount " + DriveName(driveLetter));
        const std::scoped_lock guard(owner.lock);
        // Marks every volume with this letter, so a letter added twice is dismounted in both
        // entries, although Find only ever returns the first.
        for (auto& volume : owner.volumes)
            if (volume.description.driveLetter == driveLetter)
                volume.dismounted = true;
        return true;
    }

private:
    SimulatedVolumeManager& owner;
    const char driveLetter;
};

SimulatedVolumeManager::SimulatedVolumeManager(Clock& clockToUse)
    : clock(clockToUse)
{
}

SimulatedVolumeManager::~SimulatedVolumeManager() = default;

void SimulatedVolumeManager::AddVolume(const SimulatedVolume& volume)
{
    const std::scoped_lock guard(lock);
    volumes.push_back({volume});
}

juce::String SimulatedVolumeManager::GetRoot(char driveLetter) const
{
    const std::scoped_lock guard(lock);
    const auto* volume = Find(driveLetter);
    return volume != nullptr ? RootOf(volume->description.folder) : juce::String();
}

bool SimulatedVolumeManager::IsDismounted(char driveLetter) const
{
    const std::scoped_lock guard(lock);
    const auto* volume = Find(driveLetter);
    return volume != nullptr && volume->dismounted;
}

juce::StringArray SimulatedVolumeManager::GetJournal() const
{
    const std::scoped_lock guard(lock);
    return journal;
}

int SimulatedVolumeManager::GetOpenHandleCount() const
{
    const std::scoped_lock guard(lock);
    return openHandles;
}

std::optional<VolumeInformation> SimulatedVolumeManager::GetVolumeInformation(char driveLetter)
{
    const auto now = clock.GetMilliseconds();
    const std::scoped_lock guard(lock);
    const auto* volume = Find(driveLetter);
    // The volume is invisible while the clock is before appearsAt: with appearsAt 3000 it is
    // hidden at 2999 ms and shown at 3000 ms.
    if (volume == nullptr || volume->dismounted || now < volume->description.appearsAt)
        return std::nullopt;
    return VolumeInformation{RootOf(volume->description.folder), volume->description.label,
                             volume->description.removable};
}

std::unique_ptr<VolumeHandle> SimulatedVolumeManager::OpenVolume(const juce::String& root, Access access)
{
    const auto now = clock.GetMilliseconds();
    const std::scoped_lock guard(lock);
    for (const auto& volume : volumes)
    {
        if (RootOf(volume.description.folder) != root)
            continue;
        const auto name = DriveName(volume.description.driveLetter);
        // The attempt is journalled before the checks, so a refused open still leaves an "Open"
        // line but never a matching "Close".
        journal.add("Open " + name + (access == Access::readWrite ? " readWrite" : " read"));
        if (volume.dismounted || now < volume.description.appearsAt || volume.description.cannotBeOpened)
            return nullptr;
        // Counted only for a handle actually returned; its destructor lowers the count again
        // through Closed.
        ++openHandles;
        return std::make_unique<SimulatedHandle>(*this, volume.description.driveLetter);
    }
    // With no volume matched there is no letter, so the journal names the root instead.
    journal.add("Open " + root + " (no such volume)");
    return nullptr;
}

const SimulatedVolumeManager::Volume* SimulatedVolumeManager::Find(char driveLetter) const
{
    // First match wins; callers must already hold lock.
    for (const auto& volume : volumes)
        if (volume.description.driveLetter == driveLetter)
            return &volume;
    return nullptr;
}

void SimulatedVolumeManager::Record(const juce::String& line)
{
    const std::scoped_lock guard(lock);
    journal.add(line);
}

void SimulatedVolumeManager::Closed(char driveLetter)
{
    const std::scoped_lock guard(lock);
    journal.add("Close " + DriveName(driveLetter));
    --openHandles;
}

} // namespace Corvane::Platform
