// Entry names of a restore archive come from a downloaded file: a name that is not UTF-8 or could reach
// outside the instrument's volume (or onto its root) fails the restore before anything is written.

#include "RestoreFixture.h"

#include "HostileInputs.h"
#include "UsbBootUtility/RestoreEntryPath.h"

using namespace RestoreTesting;

namespace
{
struct HostileName
{
    const char* name;
    const char* shown = nullptr; // how the failure names it, when not as it stands
};

void PrintTo(const HostileName& hostile, std::ostream* out)
{
    *out << testing::PrintToString(std::string(hostile.name));
}

class HostileEntryNameTest : public RestoreTest, public testing::WithParamInterface<HostileName>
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

/** The name as the archive holds it: its bytes, valid UTF-8 or not. */
juce::String RawName(const char* bytes)
{
    return juce::String(juce::CharPointer_UTF8(bytes));
}
} // namespace

TEST_P(HostileEntryNameTest, FailsToOpenTheEntryBeforeAnythingIsWritten)
{
    const auto outsideFolder = folders.getChildFile("outside");
    outsideFolder.createDirectory();
    ASSERT_TRUE(outsideFolder.createSymbolicLink(volumeFolder.getChildFile("linked"), true));
    const auto kept = volumeFolder.getChildFile("kept.txt");
    ASSERT_TRUE(kept.replaceWithText("kept"));
    const auto before = OutsideTheVolume(folders);

    // Put together as bytes: a name that is not UTF-8 is no text to work on.
    auto bytes = std::string(GetParam().name);
    if (const auto at = bytes.find("$outside"); at != std::string::npos)
        bytes.replace(at, 8, outsideFolder.getFullPathName().toStdString());
    const auto name = RawName(bytes.c_str());
    const auto shown = GetParam().shown != nullptr ? juce::String::fromUTF8(GetParam().shown) : name;
    // The entries before the hostile one would replace a file and write new ones.
    const auto archive =
        MakeZip({{"boot/", {}},
                 {"boot/config.txt", TextBytes("arm_64bit=1\n")},
                 {"kept.txt", TextBytes("replaced\n")},
                 {name, bytes.ends_with('/') ? juce::MemoryBlock() : TextBytes("escaped\n")}});

    EXPECT_EQ(RestoreArchive(archive), "Failed to open file: " + shown);
    EXPECT_EQ(screen->GetCurrentState(), State::failed);
    EXPECT_TRUE(ServiceRuns());
    EXPECT_EQ(OutsideTheVolume(folders), before);
    EXPECT_EQ(ListTree(volumeFolder), juce::StringArray({"kept.txt", "linked/"}));
    EXPECT_EQ(kept.loadFileAsString(), "kept");
    EXPECT_TRUE(volumes.GetJournal().isEmpty()) << "nothing written, nothing to flush";
}

INSTANTIATE_TEST_SUITE_P(Names, HostileEntryNameTest,
                         testing::Values(HostileName{"../escape.txt"}, HostileName{"boot/../../escape.txt"},
                                         HostileName{"../escaped/"}, HostileName{"$outside/absolute.txt"},
                                         HostileName{"$outside/absolute/"}, HostileName{"C:escape.txt"},
                                         HostileName{"c:/escape.txt"},
                                         HostileName{"boot\\..\\..\\escape.txt"},
                                         HostileName{"boot\\config.txt"}, HostileName{"boot//twice.txt"},
                                         HostileName{"boot//"}, HostileName{""}, HostileName{"."},
                                         HostileName{"boot/."}, HostileName{"./"}, HostileName{"././"},
                                         HostileName{"linked/escape.txt"}, HostileName{"linked/deeper/"},
                                         // Not UTF-8: shown with a replacement character for each stray byte.
                                         HostileName{"\x9a\xc5\x87\xaf", "\xef\xbf\xbd\xc5\x87\xef\xbf\xbd"},
                                         HostileName{"\x9e", "\xef\xbf\xbd"}));

TEST_F(RestoreTest, PackagesOfTheHostileCorpusFailBeforeWriting)
{
    for (const char* name : {"pkg-name-crash.zip", "pkg-name-root.zip"})
    {
        SCOPED_TRACE(name);
        ResetModule();
        const auto bytes = HostileInputs::Read(std::filesystem::path(ZELM_HOSTILE_INPUTS_DIR) / name);

        const auto status = TransferDirectly(juce::MemoryBlock(bytes.data(), bytes.size()));

        EXPECT_TRUE(status.startsWith("Failed to open file: ")) << status;
        EXPECT_TRUE(ListTree(volumeFolder).isEmpty());
        EXPECT_TRUE(ServiceRuns());
    }
}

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
        {"./", nullptr},
        {"./.", nullptr},
        {"\x9e", nullptr},                 // a stray continuation byte
        {"\x9a\xc5\x87\xaf", nullptr},     // valid in the middle only
        {"a\xc0\xaf.txt", nullptr},        // an overlong "/"
        {"\xed\xa0\x80.txt", nullptr},     // a surrogate
        {"\xf4\x90\x80\x80.txt", nullptr}, // beyond U+10FFFF
        {"\xe6\x97\xa5\xe6\x9c\xac.txt", "\xe6\x97\xa5\xe6\x9c\xac.txt"},
        {"\xf0\x9f\x8e\xb9/", "\xf0\x9f\x8e\xb9"},
    };
    for (const auto& [name, expected] : cases)
    {
        const auto target = ResolveRestoreEntryPath(root, RawName(name));
        if (expected == nullptr)
            EXPECT_FALSE(target.has_value()) << '"' << name << "\" gives " << target->getFullPathName();
        else if (target.has_value())
            EXPECT_EQ(target->getFullPathName(), root.getFullPathName() + "/" + RawName(expected)) << name;
        else
            ADD_FAILURE() << '"' << name << "\" is refused";
    }

    root.deleteRecursively();
    outside.deleteRecursively();
}
