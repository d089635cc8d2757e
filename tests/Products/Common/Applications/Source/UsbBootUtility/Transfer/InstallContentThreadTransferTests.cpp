// Restores that succeed or end by the user's hand: what reaches the volume, what the screen shows on
// the way, and what becomes of the hardware-detection service.

#include "RestoreFixture.h"

#include "../../Shell/ShellTestSupport.h"

using namespace RestoreTesting;
using Corvane::Common::Testing::RunMessagesUntil;

namespace
{
/** Whether the file holds exactly these bytes. */
bool Holds(const juce::File& file, const juce::MemoryBlock& bytes)
{
    juce::MemoryBlock read;
    // A file that cannot be loaded counts as not holding the bytes; sizes are compared first,
    // since std::equal walks only the read range and would otherwise run past the expected block.
    return file.loadFileAsData(read) && read.getSize() == bytes.getSize() &&
           std::equal(read.begin(), read.end(), bytes.begin());
}

std::uint64_t SizeOf(const std::vector<ZipEntryData>& entries)
{
    // Folder entries and empty files add nothing, so the sum is the number of bytes the restore
    // writes.
    std::uint64_t sum = 0;
    for (const auto& entry : entries)
        sum += entry.bytes.getSize();
    return sum;
}

/** Waits on the worker until the message thread has entered the state (it runs the loop meanwhile); the
    minute's limit only guards against a hang. */
bool WaitForState(const UsbBootComponent& screen, int state)
{
    const auto deadline = juce::Time::getMillisecondCounter() + 60000;
    // The test thread sleeps in 1 ms steps; the final comparison counts a state reached just at
    // the deadline.
    while (screen.GetCurrentState() != state && juce::Time::getMillisecondCounter() < deadline)
        juce::Thread::sleep(1);
    return screen.GetCurrentState() == state;
}
} // namespace

TEST_F(RestoreTest, WritesEveryEntryVerifiesItAndEndsDone)
{
    // Nested folders, an empty file, a file of exactly 131072 bytes and one that is 17 bytes past
    // three such units cover the edges of the writing.
    const std::vector<ZipEntryData> entries{
        {"boot/", {}},
        {"boot/overlays/", {}},
        {"boot/config.txt", TextBytes("arm_64bit=1\n")},
        {"boot/overlays/big.dtbo", PatternBytes(3 * 131072 + 17, 1)},
        {"boot/one-block.bin", PatternBytes(131072, 2)},
        {"empty.txt", {}},
        {"kernel.img", PatternBytes(70000, 3)},
    };
    const auto archive = MakeZip(entries, 6);
    ASSERT_LT(archive.getSize(), 131072u) << "a larger archive would make the validation pause";

    // One record per status text: the progress counts and the service state at the moment the text
    // was set.
    struct Moment
    {
        juce::String text;
        std::uint64_t current, total;
        bool serviceRuns;
    };
    std::vector<Moment> moments;
    bool lockedBeforeWriting = false;
    // This runs on the worker before the text is shown; at the writing text it holds the worker
    // until the message thread is in transferringLocked, which proves the screen locked before the
    // first byte was written.
    screen->onStatus = [&](const juce::String& text)
    {
        const auto& thread = *screen->GetThread();
        moments.push_back({text, thread.current, thread.total, ServiceRuns()});
        if (text == "Writing files to device...")
            lockedBeforeWriting = WaitForState(*screen, State::transferringLocked);
    };

    EXPECT_EQ(RestoreArchive(archive), "Files written successfully.");
    EXPECT_EQ(screen->GetCurrentState(), State::done);
    EXPECT_TRUE(lockedBeforeWriting);
    EXPECT_EQ(screen->states, (std::vector<int>{0, 1, 2, 3, 5}));
    EXPECT_TRUE(screen->GetInstructionsText().isVisible());
    EXPECT_EQ(screen->GetInstructionsText().getText(), "The Zelm Alpha is restored.");

    // Every entry is on the volume as it is in the archive, with the entry's time.
    EXPECT_EQ(ListTree(volumeFolder),
              juce::StringArray({"boot/", "boot/config.txt", "boot/one-block.bin", "boot/overlays/",
                                 "boot/overlays/big.dtbo", "empty.txt", "kernel.img"}));
    // The archive is read back with juce::ZipFile to get each entry's time; the loop relies on
    // getEntry(i) being the entry written from entries[i].
    juce::MemoryInputStream archiveStream(archive, false);
    const juce::ZipFile archiveAsRead(archiveStream);
    for (int i = 0; i < (int)entries.size(); ++i)
    {
        const auto& entry = entries[(size_t)i];
        // Folders have no bytes or time to check; ListTree above already covers them.
        if (entry.name.endsWith("/"))
            continue;
        const auto file = volumeFolder.getChildFile(entry.name);
        EXPECT_TRUE(Holds(file, entry.bytes)) << entry.name;
        EXPECT_EQ(file.getLastModificationTime(), archiveAsRead.getEntry(i)->fileTime) << entry.name;
    }

    // The boot's texts and stages, then the restore's own.
    const auto texts = screen->GetTexts();
    // Guarantees the slice below has room: the boot's texts must come before the restore's own.
    ASSERT_GT(texts.size(), restoreTexts.size());
    EXPECT_EQ(texts[0], "Waiting for USB Boot Device...");
    // Only the tail is compared, the last restoreTexts.size() texts, so the boot's varying texts
    // do not matter.
    EXPECT_EQ(juce::StringArray(texts.begin() + texts.size() - restoreTexts.size(), restoreTexts.size()),
              restoreTexts);
    EXPECT_EQ(screen->GetStages(), (std::vector<int>{0, 1, 2, 1, 3, 4}));

    // The bar fills three times: the boot's five stages, the bytes written, twice the bytes digested.
    const auto size = SizeOf(entries);
    // Finds the first record with the text; a text never shown adds a failure and yields a zeroed
    // record, so the checks below fail rather than read garbage.
    const auto at = [&](const char* text)
    {
        for (const auto& moment : moments)
            if (moment.text == text)
                return moment;
        ADD_FAILURE() << "never shown: " << text;
        return Moment{};
    };
    EXPECT_EQ(at("Mount point found...").current, 4u);
    EXPECT_EQ(at("Mount point found...").total, 5u);
    EXPECT_EQ(at("Writing files to device...").current, 5u);
    // Here size is 12 + 393233 + 131072 + 70000 = 594317, so writing runs to 594317 of 594317, and
    // verification doubles both counts to 1188634.
    EXPECT_EQ(at("Validating files on device...").current, size);
    EXPECT_EQ(at("Validating files on device...").total, size);
    EXPECT_EQ(at("Unmounting device...").current, 2 * size);
    EXPECT_EQ(at("Unmounting device...").total, 2 * size);

    // The service is stopped while the restore runs and started again at its end.
    EXPECT_FALSE(at("Target device connected. Looking for mount point...").serviceRuns);
    EXPECT_TRUE(ServiceRuns());

    // The volume is flushed, then locked and dismounted.
    EXPECT_EQ(volumes.GetJournal(),
              juce::StringArray({"Open E: readWrite", "Flush E:", "Close E:", "Open E: read",
                                 "Lock E:", "Dismount E:", "Close E:"}));
    EXPECT_TRUE(volumes.IsDismounted(volumeLetter));
    EXPECT_NE(output.find("mount disk is " + RootText().toStdString()), std::string::npos) << output;
}

TEST_F(RestoreTest, TheVerificationReadsTheVolumeWithoutReadingTheArchiveAgain)
{
    const std::vector<ZipEntryData> entries{{"boot/", {}},
                                            {"boot/a.bin", PatternBytes(3 * 131072 + 5, 1)},
                                            {"b.bin", PatternBytes(200000, 2)},
                                            {"empty.txt", {}}};
    // Here size is 393221 + 200000 = 593221.
    const auto size = SizeOf(entries);
    // Stored in a stored archive, so that the bytes read from the package are the entries' bytes.
    RestorePackageBuilder builder;
    builder.restoreArchive = MakeZip(entries);
    builder.compressionLevel = 0;
    package = builder.Build();
    // Counts every byte the transfer reads from the package.
    CountingStream packageStream(package);

    std::vector<std::uint64_t> verified; // the bar's count at each report while verifying
    bool verifying = false;
    // The flag holds only while the latest text is the validating one, so reports after
    // "Unmounting device..." are not collected.
    screen->onStatus = [&](const juce::String& text) { verifying = text == "Validating files on device..."; };
    screen->onProgress = [&]
    {
        if (verifying)
            verified.push_back(screen->GetThread()->current);
    };

    // This runs on the test thread without validation, so every package byte counted is read by
    // the transfer itself; an empty result means success.
    EXPECT_EQ(TransferDirectly(packageStream), "");
    EXPECT_TRUE(volumes.IsDismounted(volumeLetter));
    EXPECT_GE(packageStream.bytesRead, (std::int64_t)size);
    // With size 593221 the limit is 889831: reading the entries once stays below it, while reading
    // them again for verification would come near 1186442.
    EXPECT_LT(packageStream.bytesRead, (std::int64_t)(size + size / 2)) << "the entries were read twice";

    // Both sides of the comparison count; the bar goes only forward and ends full.
    ASSERT_FALSE(verified.empty());
    // Non-decreasing: a count that fell back during verification would fail here.
    EXPECT_TRUE(std::is_sorted(verified.begin(), verified.end()));
    EXPECT_EQ(verified.back(), 2 * size);
    EXPECT_EQ(screen->GetThread()->total, 2 * size);
}

TEST_F(RestoreTest, TheVolumeIsTheLowestDriveWhoseLabelContainsTheWordInLowerCase)
{
    struct LabelCase
    {
        const char* title;
        std::vector<std::pair<char, const char*>> volumes;
        char expected; // 0: none is the instrument's
    };
    // In the first case the fixture's drive E also carries the lower-case label and would be the
    // lowest match, so the F expected there shows that only the case's own volume manager is
    // consulted.
    const LabelCase cases[] = {
        {"a label in capitals is another volume", {{'D', "RASPBERRYPI"}, {'F', "raspberrypi"}}, 'F'},
        {"a label containing the word", {{'C', "system"}, {'D', "boot-raspberrypi-2"}}, 'D'},
        {"the lower letter of two", {{'H', "raspberrypi"}, {'G', "raspberrypi"}}, 'G'},
        {"drive Z is never looked at", {{'Z', "raspberrypi"}}, 0},
    };

    const auto archive = MakeZip({{"cmdline.txt", TextBytes("console=tty1\n")}});
    int caseNumber = 0;
    for (const auto& test : cases)
    {
        SCOPED_TRACE(test.title);
        // The module is reset for each case, so every restore boots it afresh.
        ResetModule();

        SimulatedVolumeManager caseVolumes(clock);
        const ScopedLayer<VolumeManager> layer(caseVolumes);
        // Each case gets its own folder, so a file written in an earlier case cannot satisfy a
        // later check.
        const auto caseFolder = folders.getChildFile("case" + juce::String(++caseNumber));
        for (const auto& [letter, label] : test.volumes)
            caseVolumes.AddVolume(MakeVolume(caseFolder, letter, label));

        const auto status = RestoreArchive(archive);
        // The file must exist on the expected drive and nowhere else; when nothing is expected, it
        // exists on no drive.
        for (const auto& [letter, label] : test.volumes)
            EXPECT_EQ(
                caseFolder.getChildFile(juce::String::charToString(letter) + "/cmdline.txt").existsAsFile(),
                letter == test.expected)
                << letter;
        if (test.expected == 0)
            EXPECT_EQ(status, "Internal Error. Target device mount path not found.");
        else
            EXPECT_EQ(status, "Files written successfully.");
    }
}

TEST_F(RestoreTest, TheVolumeIsLookedForEveryTwoSecondsUntilItAppears)
{
    SimulatedVolumeManager lateVolumes(clock);
    const ScopedLayer<VolumeManager> layer(lateVolumes);
    screen->onStatus = [&](const juce::String& text)
    {
        if (text != "Target device connected. Looking for mount point...")
            return;
        // The volume is added only once the looking has begun, and it appears 5000 ms of simulated
        // time later.
        auto volume = MakeVolume(folders, 'K', "raspberrypi");
        volume.appearsAt = clock.GetMilliseconds() + 5000; // between the second and the third look
        lateVolumes.AddVolume(volume);
        // Clearing the sleeps drops the boot's own, so the first sleeps recorded are those of the
        // looking.
        clock.ClearSleeps();
    };

    EXPECT_EQ(RestoreArchive(MakeZip({{"a.txt", TextBytes("a")}})), "Files written successfully.");
    const auto sleeps = clock.GetSleeps();
    // Three 2000 ms waits carry the clock past the 5000 ms mark; the next sleep is 1000 ms, so
    // there was no fourth 2000 ms wait and the volume was found once it had appeared.
    EXPECT_EQ(std::vector<int>(sleeps.begin(), sleeps.begin() + 4),
              (std::vector<int>{2000, 2000, 2000, 1000}));
    EXPECT_TRUE(folders.getChildFile("K/a.txt").existsAsFile());
}

TEST_F(RestoreTest, AFolderOnlyArchiveMakesTheFoldersAndVerifiesNothing)
{
    EXPECT_EQ(RestoreArchive(MakeZip({{"boot/", {}}, {"boot/overlays/", {}}, {"data/", {}}})),
              "Files written successfully.");
    EXPECT_EQ(screen->GetCurrentState(), State::done);
    EXPECT_EQ(ListTree(volumeFolder), juce::StringArray({"boot/", "boot/overlays/", "data/"}));
    // Even with no file to compare, the verification step still runs and shows its text.
    EXPECT_TRUE(screen->GetTexts().contains("Validating files on device..."));
}

TEST_F(RestoreTest, ExistingFilesAreReplacedEvenWhenReadOnly)
{
    // Whether a read-only file can be deleted is the folder's matter on this system: it can.
    const auto existing = volumeFolder.getChildFile("config.txt");
    ASSERT_TRUE(existing.replaceWithText("an older and longer configuration\n"));
    ASSERT_TRUE(existing.setReadOnly(true));
    // A file the archive does not name shows that the restore leaves other files on the volume
    // alone.
    volumeFolder.getChildFile("stale.txt").replaceWithText("not in the archive");

    EXPECT_EQ(RestoreArchive(MakeZip({{"config.txt", TextBytes("new\n")}})), "Files written successfully.");
    EXPECT_EQ(existing.loadFileAsString(), "new\n");
    EXPECT_TRUE(volumeFolder.getChildFile("stale.txt").existsAsFile())
        << "what the archive does not name stays";
}

TEST_F(RestoreTest, AServiceThatWasStoppedIsNotStartedAfterwards)
{
    // This manager replaces the fixture's for this test, holding the service already stopped.
    SimulatedServiceControlManager stoppedServices(clock);
    const ScopedLayer<ServiceControlManager> layer(stoppedServices);
    SimulatedService service;
    service.name = "ShellHWDetection";
    service.state = ServiceState::stopped;
    stoppedServices.AddService(service);

    EXPECT_EQ(RestoreArchive(MakeZip({{"a.txt", TextBytes("a")}})), "Files written successfully.");
    EXPECT_EQ(stoppedServices.GetStatus("ShellHWDetection").currentState, ServiceState::stopped);
    for (const auto& line : stoppedServices.GetJournal())
        EXPECT_FALSE(line.startsWith("Start")) << line;
    // Every handle the restore opened on the service manager was closed again.
    EXPECT_EQ(stoppedServices.GetOpenHandleCount(), 0);
}

TEST_F(RestoreTest, ABootCancelledWhileWaitingForTheDeviceEndsQuietlyAndRestartsTheService)
{
    module.appearsAt = -1; // the instrument is never switched on in its boot mode
    bool closed = false;
    // The flag records that the screen asked to close.
    screen->onClose = [&](bool) { closed = true; };

    package = MakePackage(MakeZip({{"a.txt", TextBytes("a")}}));
    screen->SetPackage(package.getData(), package.getSize(), {});
    // The screen starts out in the ready state: wait for the validation's own answer.
    ASSERT_TRUE(RunMessagesUntil([this] { return screen->IsSettledIn(State::ready); }));

    // Standard output is captured to catch the boot client's abort message.
    testing::internal::CaptureStdout();
    screen->buttonClicked(&screen->GetStartButton());
    // A stage list of exactly {0} is the point at which the boot waits for the device, as the
    // status line checked below confirms.
    const bool waiting = RunMessagesUntil([this] { return screen->GetStages() == std::vector<int>{0}; });
    EXPECT_FALSE(ServiceRuns());
    screen->buttonClicked(&screen->GetCancelButton()); // returns once the worker has ended
    Corvane::Common::Testing::RunPendingMessages();
    output = testing::internal::GetCapturedStdout();

    // Asserted only after the capture has ended, so a failure never leaves standard output
    // captured.
    ASSERT_TRUE(waiting);
    EXPECT_TRUE(closed);
    EXPECT_FALSE(screen->GetThread()->isThreadRunning());
    // The screen stays in transferring, and the volume shows no tree and no journal entry: nothing
    // was opened or written.
    EXPECT_EQ(screen->GetCurrentState(), State::transferring);
    EXPECT_EQ(GetStatusLine(), "Waiting for USB Boot Device...");
    EXPECT_TRUE(ServiceRuns());
    EXPECT_TRUE(ListTree(volumeFolder).isEmpty());
    EXPECT_TRUE(volumes.GetJournal().isEmpty());
    EXPECT_NE(output.find("aborting USB boot search"), std::string::npos) << output;
}
