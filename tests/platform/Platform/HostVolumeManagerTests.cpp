// The Linux volume layer on a mount table and label folder made by the test.

#include "Platform/HostVolumeManager.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <utility>
#include <vector>

using namespace Corvane::Platform;

namespace
{
/** A folder with device files, a label folder linking to them and a mount table. */
class HostVolumeTest : public testing::Test
{
protected:
    // Only folders are made here; each test writes the mount table itself, and one deletes the
    // label folder to check its absence.
    HostVolumeTest()
    {
        devices.createDirectory();
        labels.createDirectory();
        mountPoint.createDirectory();
        sysDevices.createDirectory();
        blocks.createDirectory();
    }

    // Removes the whole tree, links included.
    ~HostVolumeTest() override { folder.deleteRecursively(); }

    // An empty file standing in for a device; its absolute path is the source field the mount
    // table lines use.
    juce::String Device(const juce::String& name)
    {
        const auto device = devices.getChildFile(name);
        device.create();
        return device.getFullPathName();
    }

    // labels is folder/by-label, so "../dev/<name>" resolves to the file Device made. Encoded
    // names such as "my\x20data" are expected back decoded, as "my data".
    void Label(const juce::String& encodedName, const juce::String& device)
    {
        // Relative, like the system's own links.
        std::filesystem::create_symlink("../dev/" + juce::File(device).getFileName().toStdString(),
                                        labels.getChildFile(encodedName).getFullPathName().toStdString());
    }

    // Replaces the whole table on every call.
    void WriteMountTable(const juce::String& text) { table.replaceWithText(text); }

    /** A disk's folder as the kernel lists it, with its "removable" flag and its partitions. */
    void Disk(const juce::String& name, const juce::String& majorMinor, const char* removable,
              const std::vector<std::pair<juce::String, juce::String>>& partitions = {})
    {
        // Each block link, named by major:minor, points at the disk's or the partition's folder;
        // the test expects a partition to take its disk's flag, so sdb1 at 8:17 reads sdb's "1".
        const auto disk = sysDevices.getChildFile(name);
        disk.createDirectory();
        disk.getChildFile("removable").replaceWithText(removable);
        std::filesystem::create_directory_symlink(
            disk.getFullPathName().toStdString(),
            blocks.getChildFile(majorMinor).getFullPathName().toStdString());
        for (const auto& [partition, number] : partitions)
        {
            const auto partitionFolder = disk.getChildFile(partition);
            partitionFolder.createDirectory();
            partitionFolder.getChildFile("partition").replaceWithText("1");
            std::filesystem::create_directory_symlink(
                partitionFolder.getFullPathName().toStdString(),
                blocks.getChildFile(number).getFullPathName().toStdString());
        }
    }

    // Built from paths only, so each call reads the files as they are at that moment.
    HostVolumeManager Manager() const { return HostVolumeManager(table, labels, blocks); }

    // A fresh uuid keeps each test's tree apart.
    juce::File folder = juce::File(std::filesystem::temp_directory_path().string())
                            .getChildFile("zelm-mounts-" + juce::Uuid().toString());
    juce::File devices = folder.getChildFile("dev");
    juce::File labels = folder.getChildFile("by-label");
    juce::File mountPoint = folder.getChildFile("mounted");
    juce::File table = folder.getChildFile("mountinfo");
    juce::File sysDevices = folder.getChildFile("sys-devices");
    juce::File blocks = folder.getChildFile("sys-dev-block");
};
} // namespace

TEST_F(HostVolumeTest, LabelledFileSystemsAreLetteredFromCInMountOrder)
{
    const auto boot = Device("sdb1");
    const auto data = Device("sdb2");
    const auto early = Device("sdc1");
    Device("sdd1");
    Label("bootfs", boot);
    Label("my\\x20data", data);
    Label("early", early);

    // Letters follow the mount id, not line order: "early" (38) gets C ahead of boot (40) and data
    // (41). Later mounts of boot's 8:17, unlabelled sdd1, proc and the truncated last line add no
    // letter, and the mount point's \040 reads back as a space.
    WriteMountTable("22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
                    "40 22 8:17 / /media/pi/boot rw,relatime shared:5 - vfat " +
                    boot +
                    " rw\n"
                    "41 22 8:18 / /media/pi/my\\040disk rw - ext4 " +
                    data +
                    " rw\n"
                    "38 22 8:33 / /mnt/early rw - ext4 " +
                    early +
                    " rw\n"
                    "45 22 8:17 /sub /mnt/bind rw - vfat " +
                    boot +
                    " rw\n"
                    "46 22 8:17 / /mnt/again rw - vfat " +
                    boot +
                    " rw\n"
                    "47 22 8:49 / /mnt/unlabelled rw - ext4 " +
                    devices.getChildFile("sdd1").getFullPathName() +
                    " rw\n"
                    "50 22 0:5 / /proc rw,nosuid - proc proc rw\n"
                    "51 22 0:6 / /broken\n");

    auto manager = Manager();
    const auto volume = [&manager](char letter) { return manager.GetVolumeInformation(letter); };

    ASSERT_TRUE(volume('C').has_value());
    EXPECT_EQ(volume('C')->root, "/mnt/early/");
    EXPECT_EQ(volume('C')->label, "early");
    ASSERT_TRUE(volume('D').has_value());
    EXPECT_EQ(volume('D')->root, "/media/pi/boot/");
    EXPECT_EQ(volume('D')->label, "bootfs");
    ASSERT_TRUE(volume('E').has_value());
    EXPECT_EQ(volume('E')->root, "/media/pi/my disk/");
    EXPECT_EQ(volume('E')->label, "my data");
    EXPECT_FALSE(volume('F').has_value());
    // Lettering starts at C, so A and B are never given.
    EXPECT_FALSE(volume('A').has_value());
    EXPECT_FALSE(volume('B').has_value());
}

TEST_F(HostVolumeTest, TwentyFourthVolumeIsZAndLaterOnesHaveNoLetter)
{
    juce::String mountTable;
    // Mount ids 100 to 125 keep the mounts in label order.
    for (int i = 0; i < 26; ++i)
    {
        const auto device = Device("disk" + juce::String(i));
        Label("label" + juce::String(i), device);
        mountTable << juce::String(100 + i) << " 1 8:" << i << " / /mnt/v" << i << " rw - ext4 " << device
                   << " rw\n";
    }
    WriteMountTable(mountTable);

    auto manager = Manager();
    // All 26 are listed even though only 24 can be lettered.
    EXPECT_EQ(manager.ListLabelledMounts().size(), 26u);
    // C to Z is 24 letters, so index 23, label23, is the last with a letter; label24 and label25
    // get none.
    ASSERT_TRUE(manager.GetVolumeInformation('Z').has_value());
    EXPECT_EQ(manager.GetVolumeInformation('Z')->label, "label23");
    EXPECT_FALSE(manager.GetVolumeInformation('Z' + 1).has_value());
}

TEST_F(HostVolumeTest, MountedVolumeOpensAndFlushes)
{
    const auto device = Device("sde1");
    Label("raspberrypi", device);
    // A real folder as mount point, so OpenVolume has something to open.
    WriteMountTable("60 1 8:65 / " + mountPoint.getFullPathName() + " rw - vfat " + device + " rw\n");

    auto manager = Manager();
    const auto root = mountPoint.getFullPathName() + "/";
    // Roots end with a slash.
    ASSERT_EQ(manager.GetVolumeInformation('C')->root, root);

    const auto volume = manager.OpenVolume(root, VolumeManager::Access::readWrite);
    ASSERT_NE(volume, nullptr);
    EXPECT_TRUE(volume->Flush());

    // A path that no mount table line names opens nothing.
    EXPECT_EQ(manager.OpenVolume("/not/mounted/", VolumeManager::Access::read), nullptr);

    mountPoint.deleteRecursively();
    EXPECT_FALSE(volume->Flush()) << "a mount point that went away cannot be flushed";
}

TEST_F(HostVolumeTest, AVolumeIsRemovableWhenItsDiskIs)
{
    // sdb is removable with partition sdb1 at 8:17, sda is fixed with sda2 at 8:2, and mmcblk0 is
    // a removable disk with no partitions, mounted whole at 179:0.
    Disk("sdb", "8:16", "1\n", {{"sdb1", "8:17"}});
    Disk("sda", "8:0", "0\n", {{"sda2", "8:2"}});
    Disk("mmcblk0", "179:0", "1\n");
    juce::String mountTable;
    // 8:99 has no block link, and "../../x" would climb out of the block folder; both are expected
    // to read as not removable.
    const std::pair<const char*, const char*> mounts[] = {
        {"stick", "8:17"}, {"system", "8:2"}, {"card", "179:0"}, {"unknown", "8:99"}, {"climbing", "../../x"},
    };
    // Rising mount ids keep the letters in list order, C to G.
    int id = 30;
    for (const auto& [label, number] : mounts)
    {
        const auto device = Device(label);
        Label(label, device);
        mountTable << juce::String(id++) << " 1 " << number << " / /media/" << label << " rw - vfat "
                   << device << " rw\n";
    }
    WriteMountTable(mountTable);

    auto manager = Manager();
    const std::pair<char, bool> expected[] = {
        {'C', true}, {'D', false}, {'E', true}, {'F', false}, {'G', false}};
    for (const auto& [letter, removable] : expected)
    {
        SCOPED_TRACE(letter);
        const auto volume = manager.GetVolumeInformation(letter);
        ASSERT_TRUE(volume.has_value());
        EXPECT_EQ(volume->removable, removable);
    }
}

TEST_F(HostVolumeTest, NoLabelFolderMeansNoVolumes)
{
    WriteMountTable("22 1 8:1 / / rw - ext4 /dev/sda1 rw\n");
    // The table still names a mount, yet without the label folder no letter is given.
    labels.deleteRecursively();

    EXPECT_FALSE(Manager().GetVolumeInformation('C').has_value());
}
