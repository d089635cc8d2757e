// Entry names of a restore archive come from a downloaded file: a name that could reach outside the
// instrument's volume fails the restore and touches nothing outside it.

#include "RestoreFixture.h"

#include "UsbBootUtility/RestoreEntryPath.h"

using namespace RestoreTesting;

namespace
{
class HostileEntryNameTest : public RestoreTest, public testing::WithParamInterface<const char*>
{
};

/** Every file and folder below the test's folder that is not on the volume or a temporary file. */
juce::StringArray OutsideTheVolume(const juce::File& folders)
{
    juce::StringArray outside;
    for (const auto& path : RestoreTest::ListTree(folders))
        if (!path.startsWith("E/") && !path.startsWith("temp/"))
            outside.add(path);
    return outside;
}
} // namespace

TEST_P(HostileEntryNameTest, FailsToOpenTheEntryAndWritesNothingOutsideTheVolume)
{
    const auto outsideFolder = folders.getChildFile("outside");
    outsideFolder.createDirectory();
    ASSERT_TRUE(outsideFolder.createSymbolicLink(volumeFolder.getChildFile("linked"), true));
    const auto before = OutsideTheVolume(folders);

    const auto name = juce::String(GetParam()).replace("$outside", outsideFolder.getFullPathName());
    const auto archive = MakeZip({{"boot/", {}},
                                  {"boot/config.txt", TextBytes("arm_64bit=1\n")},
                                  {name, name.endsWith("/") ? juce::MemoryBlock() : TextBytes("escaped\n")}});

    EXPECT_EQ(RestoreArchive(archive), "Failed to open file: " + name);
    EXPECT_EQ(screen->GetCurrentState(), State::failed);
    EXPECT_TRUE(ServiceRuns());
    EXPECT_EQ(OutsideTheVolume(folders), before);
    EXPECT_EQ(ListTree(volumeFolder), juce::StringArray({"boot/", "boot/config.txt", "linked/"}))
        << "the entries before it are written, nothing after";
}

INSTANTIATE_TEST_SUITE_P(Names, HostileEntryNameTest,
                         testing::Values("../escape.txt", "boot/../../escape.txt", "../escaped/",
                                         "$outside/absolute.txt", "$outside/absolute/", "C:escape.txt",
                                         "c:/escape.txt", "boot\\..\\..\\escape.txt", "boot\\config.txt",
                                         "boot//twice.txt", "boot//", "", ".", "boot/.", "linked/escape.txt",
                                         "linked/deeper/"));

//==============================================================================
TEST(RestoreEntryPath, NamesBelowTheRootAndNothingElse)
{
    const auto root = juce::File::getSpecialLocation(juce::File::tempDirectory)
                          .getChildFile("zelm-entry-paths-" + juce::Uuid().toString());
    root.createDirectory();
    const auto outside = root.getSiblingFile(root.getFileName() + "-outside");
    outside.createDirectory();
    ASSERT_TRUE(outside.createSymbolicLink(root.getChildFile("linkedFolder"), true));
    ASSERT_TRUE(outside.getChildFile("f.txt").createSymbolicLink(root.getChildFile("linkedFile.txt"), true));

    const std::pair<const char*, const char*> cases[] = {
        // name, path below the root (nullptr: refused)
        {"config.txt", "config.txt"},
        {"boot/overlays/", "boot/overlays"},
        {"./boot/./config.txt", "boot/config.txt"},
        {"~/config.txt", "~/config.txt"},
        {"boot/..config", "boot/..config"},
        {"dir.../", "dir..."},
        {"linkedFile.txt", "linkedFile.txt"}, // the link itself is replaced, its target is not written
        {"", nullptr},
        {"/", nullptr},
        {"/etc/passwd", nullptr},
        {"..", nullptr},
        {"../", nullptr},
        {"a/../b.txt", nullptr},
        {"a//b.txt", nullptr},
        {"a/b//", nullptr},
        {"D:file.txt", nullptr},
        {"z:\\file.txt", nullptr},
        {"a\\b.txt", nullptr},
        {".", nullptr},
        {"linkedFolder/f.txt", nullptr},
        {"linkedFolder/", nullptr},
    };
    for (const auto& [name, expected] : cases)
    {
        const auto target = ResolveRestoreEntryPath(root, name);
        if (expected == nullptr)
            EXPECT_FALSE(target.has_value()) << '"' << name << "\" gives " << target->getFullPathName();
        else if (target.has_value())
            EXPECT_EQ(target->getFullPathName(), root.getFullPathName() + "/" + expected) << name;
        else
            ADD_FAILURE() << '"' << name << "\" is refused";
    }

    root.deleteRecursively();
    outside.deleteRecursively();
}
