// The removable-media folders named from a simulated volume layer, into the framework's file system.

#include "Platform/RemovableMediaFolders.h"

#include "Object/Files/FileSystem.h"
#include "Platform/SimulatedClock.h"
#include "Platform/SimulatedVolumeManager.h"
#include "ScopedTemporaryFolder.h"

#include <gtest/gtest.h>

using namespace Corvane::Platform;

namespace
{
// Each test gets a temporary folder with one subfolder per simulated volume, and a simulated clock
// that decides when a volume appears.
class RemovableMediaTest : public testing::Test
{
protected:
    // Clears the folders a test handed to the shared file-system instance, so later tests start
    // without them.
    ~RemovableMediaTest() override { Corvane::FileSystem::GetInstance()->SetRemovableMediaFolders({}); }

    // Registers a simulated volume whose contents live in a subfolder named by its drive letter,
    // and returns the root the volume manager reports for that letter, the form Find is expected
    // to return. appearsAt is a clock time before which the volume is not offered.
    std::filesystem::path AddVolume(char driveLetter, const juce::String& label, bool removable,
                                    std::int64_t appearsAt = 0)
    {
        SimulatedVolume volume;
        volume.driveLetter = driveLetter;
        volume.label = label;
        volume.removable = removable;
        volume.appearsAt = appearsAt;
        volume.folder = folders.GetFolder().getChildFile(juce::String::charToString(driveLetter));
        volume.folder.createDirectory();
        volumes.AddVolume(volume);
        return volumes.GetRoot(driveLetter).toStdString();
    }

    ScopedTemporaryFolder folders{"zelm-media"};
    SimulatedClock clock;
    SimulatedVolumeManager volumes{clock};
};
} // namespace

TEST_F(RemovableMediaTest, OnlyMountedRemovableVolumesAreNamedInDriveOrder)
{
    AddVolume('C', "system", false);
    const auto card = AddVolume('F', "CARD", true, 5000);
    const auto stick = AddVolume('D', "STICK", true);
    AddVolume('E', "data", false);

    // Only D is named: C and E are not removable, and F appears at 5000 while the clock has not
    // yet advanced.
    EXPECT_EQ(RemovableMediaFolders::Find(volumes), std::vector<std::filesystem::path>{stick});
    clock.Advance(5000);
    // Once the clock reaches 5000 the card is offered too, and the list follows drive letters, D
    // before F, not the order the volumes were added.
    EXPECT_EQ(RemovableMediaFolders::Find(volumes), (std::vector<std::filesystem::path>{stick, card}));

    // A stick taken off the system is no longer offered.
    volumes.OpenVolume(volumes.GetRoot('D'), VolumeManager::Access::readWrite)->Dismount();
    EXPECT_EQ(RemovableMediaFolders::Find(volumes), std::vector<std::filesystem::path>{card});
}

TEST_F(RemovableMediaTest, TheFileSystemGetsThemFromTheCurrentLayer)
{
    const auto stick = AddVolume('D', "STICK", true);
    Corvane::FileSystem& fileSystem = *Corvane::FileSystem::GetInstance();
    // A stale entry that Update must replace, not add to.
    fileSystem.SetRemovableMediaFolders({"/stale"});
    {
        ScopedLayer<VolumeManager> installed(volumes);
        // Update with no manager given reads the current layer, here the installed simulated one;
        // the list it sets stays after the layer ends.
        RemovableMediaFolders::Update(fileSystem);
    }
    EXPECT_EQ(fileSystem.GetRemovableMediaFolders(), std::vector<std::filesystem::path>{stick});

    SimulatedVolumeManager none(clock);
    // A manager passed explicitly is used instead of the current layer; one with no volumes
    // empties the list.
    RemovableMediaFolders::Update(fileSystem, none);
    EXPECT_TRUE(fileSystem.GetRemovableMediaFolders().empty());
}
