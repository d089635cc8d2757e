// Restores that fail: every failure ends in the status line and the failed state, with the service
// running again; none of them may pass as a success. A failure before the first write leaves the volume
// alone, every later one flushes and dismounts what was written.

#include "Framework/FileSizeLimit.h"
#include "RestoreFixture.h"

#include <libusb.h>

#include <cstring>

using namespace RestoreTesting;
using ObjectTesting::FileSizeLimit;

namespace
{
// Declared ahead so that FailureCase::prepare can take the fixture by reference.
class RestoreFailureTest;

/** What becomes of the instrument's volume. */
enum class Volume
{
    untouched,  // the restore failed before writing
    dismounted, // flushed first, so that what was written reached the instrument
    flushFailed // left mounted: dismounting it would lose what did not reach it
};

// One failure: its name, the expected status line, and what must become of the volume.
struct FailureCase
{
    const char* name;
    const char* expected; // "$root" stands for the volume's root
    // Chooses the volume journal the test expects, from none at all to a flush and a dismount.
    Volume volume;
    // Runs on the fixture before the restore to plant the fault, and returns the archive to
    // restore.
    std::function<juce::MemoryBlock(RestoreFailureTest&)> prepare;
};

void PrintTo(const FailureCase& failure, std::ostream* out)
{
    *out << failure.name;
}

class RestoreFailureTest : public RestoreTest, public testing::WithParamInterface<FailureCase>
{
public:
    // A folder entry and two files inside it; most cases restore this archive and differ only in
    // the fault they plant.
    static juce::MemoryBlock BootFolderArchive()
    {
        return MakeZip({{"boot/", {}},
                        {"boot/config.txt", TextBytes("arm_64bit=1\n")},
                        {"boot/cmdline.txt", TextBytes("console=tty1\n")}});
    }

    /** Runs the action on the worker when the restore shows the text. */
    void At(const juce::String& text, std::function<void()> action)
    {
        // Replaces any earlier handler, so only the last At of a test fires; the action runs on
        // the worker each time the status equals the text exactly.
        screen->onStatus = [text, action](const juce::String& shown)
        {
            if (shown == text)
                action();
        };
    }

    /** The written file, changed before it is read back. */
    void ChangeWrittenFileBeforeVerification(std::function<void(const juce::File&)> change)
    {
        // Hooked to the verification status, so the change falls between writing the file and
        // reading it back.
        At("Validating files on device...",
           [this, change] { change(volumeFolder.getChildFile("boot/config.txt")); });
    }

    /** Volumes of the test's own in place of the default one. */
    void ReplaceVolumes(const std::vector<SimulatedVolume>& replacements)
    {
        // The new manager shares the fixture's clock; while the layer below lives it stands in for
        // the default volumes, and the test then checks its journal instead.
        otherVolumes = std::make_unique<SimulatedVolumeManager>(clock);
        otherVolumesLayer = std::make_unique<ScopedLayer<VolumeManager>>(*otherVolumes);
        for (const auto& volume : replacements)
            otherVolumes->AddVolume(volume);
    }

    // Set during the write by At actions, and reset right after the restore so later checks and
    // teardown are not limited.
    std::unique_ptr<FileSizeLimit> fileSizeLimit;
    std::unique_ptr<SimulatedVolumeManager> otherVolumes;
    std::unique_ptr<ScopedLayer<VolumeManager>> otherVolumesLayer;
};

const FailureCase failureCases[] = {
    {"BootClientFails", "Internal Error. USB Boot Mode Failure.", Volume::untouched,
     [](RestoreFailureTest& test)
     {
         // A failing initialisation of the boot client ends the restore before any volume is
         // looked for.
         test.module.initError = -99;
         return RestoreFailureTest::BootFolderArchive();
     }},
    {"DeviceDoesNotComeBackAfterItsFirstStage", "Internal Error. USB Boot Mode Failure.", Volume::untouched,
     [](RestoreFailureTest& test)
     {
         // With a delay of -1 the device never reenumerates after its first stage.
         test.module.reenumerationDelay = -1;
         return RestoreFailureTest::BootFolderArchive();
     }},
    {"FirstStageStopsAsking", "Internal Error. USB Boot Mode Failure.", Volume::untouched,
     [](RestoreFailureTest& test)
     {
         // Every request read times out; after many the device goes, so that a server that never
         // gives up still ends.
         test.module.failTransfer = [reads = 0](const UsbSimulation::Transfer& transfer) mutable
         {
             // Only reads of type 0xC0 and length 260 are matched: the first 999 of them time out,
             // and from the 1000th on they return 0.
             const bool requestRead = transfer.requestType == 0xC0 && transfer.length == 260;
             return requestRead && ++reads < 1000 ? static_cast<int>(LIBUSB_ERROR_TIMEOUT) : 0;
         };
         return RestoreFailureTest::BootFolderArchive();
     }},
    {"FirstStageAsksWithoutEnd", "Internal Error. USB Boot Mode Failure.", Volume::untouched,
     [](RestoreFailureTest& test)
     {
         // A single request for config.txt, repeated without end, so the first stage never
         // finishes asking.
         test.module.fileRequests = {UsbSimulation::FileRequest::Make(0, "config.txt")};
         test.module.repeatFileRequests = true;
         return RestoreFailureTest::BootFolderArchive();
     }},
    {"NoVolumeAfterTenLooks", "Internal Error. Target device mount path not found.", Volume::untouched,
     [](RestoreFailureTest& test)
     {
         // An empty list leaves no volume to find, however many times the restore looks.
         test.ReplaceVolumes({});
         return RestoreFailureTest::BootFolderArchive();
     }},
    {"FolderCannotBeCreated", "$strerror(EEXIST)", Volume::dismounted,
     [](RestoreFailureTest& test)
     {
         // A plain file named "boot" stands where the folder must go, so creating the folder fails
         // with EEXIST.
         test.volumeFolder.getChildFile("boot").replaceWithText("a file where the folder goes");
         return RestoreFailureTest::BootFolderArchive();
     }},
    {"ExistingFileCannotBeDeleted", "Failed to overwrite file: $rootboot/config.txt", Volume::dismounted,
     [](RestoreFailureTest& test)
     {
         // The file to overwrite is a folder with a file inside, so it cannot be deleted.
         test.volumeFolder.getChildFile("boot/config.txt/kept.txt").create();
         return RestoreFailureTest::BootFolderArchive();
     }},
    {"FileEntryBeforeItsFolder", "Failed to open file: $rootdata/a.txt", Volume::dismounted,
     [](RestoreFailureTest&) {
         // The file comes before its folder's entry, so its folder does not exist yet when it is
         // opened.
         return MakeZip({{"data/a.txt", TextBytes("a")}, {"data/", {}}});
     }},
    {"ShortReadFromTheArchive", "Failed reading zip stream : boot/config.txt", Volume::dismounted,
     [](RestoreFailureTest&) { return WithBrokenLocalHeader(RestoreFailureTest::BootFolderArchive(), 1); }},
    {"EntryClaimingThreeGiBItDoesNotHold", "Failed reading zip stream : big.bin", Volume::dismounted,
     [](RestoreFailureTest&)
     {
         const auto archive = MakeZip({{"a.txt", TextBytes("a")}, {"big.bin", PatternBytes(1000, 4)}});
         // Entry 1 is big.bin, which declares 0xC0000000 bytes (3 GiB) but holds only 1000.
         return WithDeclaredSize(archive, 1, 0xC0000000u);
     }},
    {"WriteOfABlockFails", "Failed writing to file: $rootbig.bin", Volume::dismounted,
     [](RestoreFailureTest& test)
     {
         // The 64 KiB limit starts only when writing begins, so the 300000-byte file fails on a
         // block write.
         test.At("Writing files to device...",
                 [&test] { test.fileSizeLimit = std::make_unique<FileSizeLimit>(65536); });
         return MakeZip({{"big.bin", PatternBytes(300000, 5)}}, 6);
     }},
    {"WriteOfTheBufferedRestFails", "Failed writing to file: $rootsmall.bin", Volume::dismounted,
     [](RestoreFailureTest& test)
     {
         // A 4096-byte limit on a 10000-byte stored file makes the write of its buffered rest
         // fail.
         test.At("Writing files to device...",
                 [&test] { test.fileSizeLimit = std::make_unique<FileSizeLimit>(4096); });
         return MakeZip({{"small.bin", PatternBytes(10000, 6)}});
     }},
    {"WrittenFileGoneBeforeVerification", "Failed to open: $rootboot/config.txt", Volume::dismounted,
     [](RestoreFailureTest& test)
     {
         test.ChangeWrittenFileBeforeVerification([](const juce::File& file) { file.deleteFile(); });
         return RestoreFailureTest::BootFolderArchive();
     }},
    {"WrittenFileDiffers", "Failed checksum verification for: boot/config.txt", Volume::dismounted,
     [](RestoreFailureTest& test)
     {
         test.ChangeWrittenFileBeforeVerification([](const juce::File& file)
                                                  { file.replaceWithText("arm_64bit=0\n"); });
         return RestoreFailureTest::BootFolderArchive();
     }},
    {"WrittenFileLongerThanItsEntry", "Failed checksum verification for: boot/config.txt", Volume::dismounted,
     [](RestoreFailureTest& test)
     {
         test.ChangeWrittenFileBeforeVerification([](const juce::File& file) { file.appendText("x"); });
         return RestoreFailureTest::BootFolderArchive();
     }},
    {"WrittenFileShorterThanItsEntry", "Checksum calculation failed on: boot/config.txt", Volume::dismounted,
     [](RestoreFailureTest& test)
     {
         // Emptied, the file cannot yield a checksum at all, unlike a longer or changed file,
         // which fails the comparison.
         test.ChangeWrittenFileBeforeVerification([](const juce::File& file) { file.replaceWithText(""); });
         return RestoreFailureTest::BootFolderArchive();
     }},
    {"LaterEntryOfTheSameNameReplacedTheFile", "Failed checksum verification for: a.txt", Volume::dismounted,
     [](RestoreFailureTest&) {
         // Two entries with the same name: the second overwrites the first, so the first entry's
         // checksum no longer matches.
         return MakeZip({{"a.txt", TextBytes("first")}, {"a.txt", TextBytes("second")}});
     }},
    {"CancelRaisedWhileVerifying", "Checksum calculation failed on: boot/config.txt", Volume::dismounted,
     [](RestoreFailureTest& test)
     {
         // Cancelling during verification shows as a failed checksum calculation, not as a
         // separate cancel status.
         test.At("Validating files on device...",
                 [&test] { test.screen->GetThread()->cancelRequested = true; });
         return RestoreFailureTest::BootFolderArchive();
     }},
    {"VolumeCannotBeFlushed", "Failed to flush device: $root", Volume::flushFailed,
     [](RestoreFailureTest& test)
     {
         // Its flush fails, so the volume stays mounted: the journal holds the flush attempt and
         // no dismount.
         auto volume = RestoreTest::MakeVolume(test.folders, RestoreTest::volumeLetter, "raspberrypi");
         volume.flushFails = true;
         test.ReplaceVolumes({volume});
         return RestoreFailureTest::BootFolderArchive();
     }},
};

juce::String Expected(const char* text, const juce::String& root)
{
    // For example, "Failed to flush device: $root" becomes that text followed by RootText();
    // entries such as "$rootboot/config.txt" join with no added separator.
    return juce::String(text).replace("$strerror(EEXIST)", std::strerror(EEXIST)).replace("$root", root);
}
} // namespace

TEST_P(RestoreFailureTest, EndsFailedWithTheServiceBackAndWhatWasWrittenFlushedAndDismounted)
{
    // Prepare must run first, since it may replace the volumes or plant faults on the module.
    const auto archive = GetParam().prepare(*this);
    const auto status = RestoreArchive(archive);
    // Removed before the checks, so a limit set during the write cannot affect the checks or the
    // teardown.
    fileSizeLimit = nullptr;

    EXPECT_EQ(status, Expected(GetParam().expected, RootText()));
    EXPECT_EQ(screen->GetCurrentState(), State::failed);
    EXPECT_TRUE(screen->GetCancelButton().isVisible());
    EXPECT_TRUE(ServiceRuns());
    EXPECT_EQ(services.GetOpenHandleCount(), 0);

    // When a case replaced the volumes, the journal to check is that manager's and not the default
    // one.
    const auto& usedVolumes = otherVolumes != nullptr ? *otherVolumes : volumes;
    // A flush opens the volume read-write, flushes it and closes it again; a dismount reopens it
    // read-only, locks, dismounts and closes.
    const juce::StringArray flushAttempt{"Open E: readWrite", "Flush E:", "Close E:"};
    const juce::StringArray dismount{"Open E: read", "Lock E:", "Dismount E:", "Close E:"};
    juce::StringArray journal;
    // Untouched expects an empty journal, flushFailed the flush attempt alone, and dismounted the
    // flush followed by the dismount.
    if (GetParam().volume != Volume::untouched)
        journal.addArray(flushAttempt);
    if (GetParam().volume == Volume::dismounted)
        journal.addArray(dismount);
    EXPECT_EQ(usedVolumes.GetJournal(), journal);
    EXPECT_EQ(usedVolumes.IsDismounted(volumeLetter), GetParam().volume == Volume::dismounted);
    EXPECT_EQ(usedVolumes.GetOpenHandleCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(EveryFailure, RestoreFailureTest, testing::ValuesIn(failureCases),
                         [](const testing::TestParamInfo<FailureCase>& testInfo)
                         { return testInfo.param.name; });

TEST_F(RestoreTest, APackageWithoutItsRestoreArchiveFailsAfterTheBoot)
{
    RestorePackageBuilder builder;
    // With no name, the package carries no restore archive, which is found missing only after the
    // boot.
    builder.restoreArchiveName = {};

    EXPECT_EQ(TransferDirectly(builder.Build()), "Failed to open boot partition data file");
    // The stages run through the boot before the missing archive ends the restore.
    EXPECT_EQ(screen->GetStages(), (std::vector<int>{0, 1, 2, 1, 3, 4}));
    EXPECT_TRUE(ServiceRuns());
    EXPECT_TRUE(ListTree(volumeFolder).isEmpty());
    // Nothing was written, so the volume is left mounted.
    EXPECT_FALSE(volumes.IsDismounted(volumeLetter));
}
