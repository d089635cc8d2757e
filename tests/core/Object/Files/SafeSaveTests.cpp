/*
 * Tests the safe save and backup load of a settings note, and the WriteFileSafely and
 * UpdateObjectInfoInFileSafely helpers, on real files in a temporary folder. A save writes its new
 * contents to path.tmp and, by default, ends with the previous file as path.bak.
 * FailingFileOperations makes one chosen step fail, or offers no name exchange, so each failure
 * branch can be checked for leaving the file and its backup as they were. The load tests put
 * corrupt files beside backups and check that a readable backup is read and moved into place. The
 * Save and Load helpers capture the standard error stream so exact messages can be compared.
 */
#include "ObjectFileTesting.h"

#include "Object/Files/SafeFileSave.h"
#include "Object/Files/StoredObjectFile.h"
#include "Storage/ObjectInfo.pb.h"

#include <gtest/gtest.h>

using namespace ObjectFileTesting;
namespace fs = std::filesystem;
using Step = FailingFileOperations::Step;

namespace
{

// Fixture whose path sits in a settings subfolder of a fresh TempFolder; backup and temporary are
// built from path by appending .bak and .tmp, so they must stay declared after path for their
// initialisers to see it.
struct SafeSaveTest : ::testing::Test
{
    /** Saves and returns what was written to the standard error stream. */
    std::string Save(bool expected)
    {
        ::testing::internal::CaptureStderr();
        // EXPECT_EQ rather than ASSERT, so the capture is always ended and its text returned even
        // when the result differs from the expected one.
        EXPECT_EQ(note.SaveToFileSafely(path), expected);
        return ::testing::internal::GetCapturedStderr();
    }

    // Same as Save but through LoadFromFileWithBackup, so tests can check from the messages
    // whether the backup was used.
    std::string Load(bool expected)
    {
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(note.LoadFromFileWithBackup(path), expected);
        return ::testing::internal::GetCapturedStderr();
    }

    // symlink_status looks at a link itself, so a leftover symbolic link at the temporary path
    // counts even when its target is gone.
    bool Exists(const std::string& file) const { return fs::exists(fs::symlink_status(file)); }

    /** A corrupt file beside a good backup with these values. */
    void CorruptFileBesideBackup(int32_t noteValue, int32_t velocityValue)
    {
        // The settings subfolder may not exist yet, and the two files are written directly rather
        // than through a save.
        fs::create_directories(fs::path(path).parent_path());
        WriteFileBytes(backup, NoteFileImage(noteValue, velocityValue));
        // Bytes that are no valid note image make path unreadable; only the backup holds values a
        // load can end up with.
        WriteFileBytes(path, "corrupt");
    }

    TempFolder folder;
    const std::string path = folder.File("settings/Corvane.preferences");
    const std::string backup = path + ".bak";
    const std::string temporary = path + ".tmp";
    TestNote note{"Settings"};
};

} // namespace

TEST_F(SafeSaveTest, TheFirstSaveCreatesTheFileAndTheNextKeepsThePreviousAsBackup)
{
    // This first save runs before the settings folder has been made and is still expected to
    // succeed and write the note's image.
    SetNote(note, 61, 101);
    EXPECT_EQ(Save(true), "") << "a first save has nothing to back up";
    EXPECT_EQ(ReadFileBytes(path), NoteFileImage(61, 101));
    EXPECT_FALSE(Exists(backup));
    EXPECT_FALSE(Exists(temporary));

    SetNote(note, 62, 102);
    EXPECT_EQ(Save(true), "");
    EXPECT_EQ(ReadFileBytes(path), NoteFileImage(62, 102));
    // The second save turns the first version into the backup: file 62/102, backup 61/101.
    EXPECT_EQ(ReadFileBytes(backup), NoteFileImage(61, 101));
    EXPECT_FALSE(Exists(temporary));

    // A third save shows the backup is replaced every time rather than kept from the first save:
    // it moves from 61/101 to 62/102.
    SetNote(note, 63, 103);
    EXPECT_EQ(Save(true), "");
    EXPECT_EQ(ReadFileBytes(path), NoteFileImage(63, 103));
    EXPECT_EQ(ReadFileBytes(backup), NoteFileImage(62, 102)) << "the backup is always the version before";
}

TEST_F(SafeSaveTest, AFailureAtAnyStepLeavesTheFileAndItsBackupAsTheyWere)
{
    // Each case names the step for the trace, the step made to fail, whether a name exchange is
    // offered, whether the temporary path is a link to /dev/full, and the text the error message
    // must start with.
    struct Case
    {
        const char* step;
        Step failing;
        bool canExchange;
        bool writeToFullDevice;
        const char* message;
    };
    const Case cases[] = {
        {"write", Step::none, true, true, "Cannot save temporary file: "},
        {"fsync", Step::sync, true, false, "Cannot save temporary file: "},
        {"new and old file swapping names", Step::exchange, true, false,
         "Cannot write back from temporary file ("},
        {"old file to backup", Step::renameToBackup, true, false, "Cannot make backup ("},
        {"old file copied, without an exchange", Step::copyToBackup, false, false, "Cannot make backup ("},
        {"new file into place, without an exchange", Step::renameIntoPlace, false, false,
         "Cannot write back from temporary file ("},
        {"old file to backup, without an exchange", Step::renameToBackup, false, false,
         "Cannot make backup ("},
    };

    // Every case starts again from file 1/1 and backup 2/2, so a case that changed them cannot
    // leak into the next.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.step);
        fs::create_directories(fs::path(path).parent_path());
        WriteFileBytes(path, NoteFileImage(1, 1));
        WriteFileBytes(backup, NoteFileImage(2, 2));
        if (c.writeToFullDevice)
        {
            // Without /dev/full, as on systems other than Linux, the write-failure case is skipped
            // rather than failed.
            if (!fs::exists("/dev/full"))
                continue;
            fs::create_symlink("/dev/full", temporary); // every write fails with "no space left"
        }

        // Scoped to this iteration, so each case gets a fresh instance with only its own step
        // failing.
        FailingFileOperations operations(c.failing, c.canExchange);
        // 99/99 differs from both files, so new content reaching path or backup would show in the
        // checks below.
        SetNote(note, 99, 99);
        const std::string message = Save(false);

        // rfind from position 0 can only match at the very start, so this checks that the message
        // begins with the expected text.
        EXPECT_EQ(message.rfind(c.message, 0), 0u) << message;
        // The message must also name the file being saved.
        EXPECT_NE(message.find(path), std::string::npos) << message;
        EXPECT_EQ(ReadFileBytes(path), NoteFileImage(1, 1));
        EXPECT_EQ(ReadFileBytes(backup), NoteFileImage(2, 2));
        // Neither temporary name may be left behind, including the .tmp beside the backup.
        EXPECT_FALSE(Exists(temporary));
        EXPECT_FALSE(Exists(backup + ".tmp"));
    }
}

TEST_F(SafeSaveTest, WithoutAnExchangeTheFileHoldsAWholeVersionAtEveryStep)
{
    // Two saves first, so the file holds 2/2 and the backup 1/1 before the save being watched.
    SetNote(note, 1, 1);
    Save(true);
    SetNote(note, 2, 2);
    Save(true);

    // Were the process to stop after any step, the file would still hold the last good version
    // or, once it is in place, the new one; the backup is replaced only after that.
    FailingFileOperations operations(Step::none, false);
    int steps = 0;
    // Runs after each file operation of the next save and checks the files as they are at that
    // moment.
    operations.afterEachStep = [&]
    {
        ++steps;
        const std::string file = ReadFileBytes(path);
        EXPECT_TRUE(file == NoteFileImage(2, 2) || file == NoteFileImage(3, 3)) << "after step " << steps;
        // While the old version is still in place, the backup must not yet have been replaced by
        // it.
        if (file == NoteFileImage(2, 2))
        {
            EXPECT_EQ(ReadFileBytes(backup), NoteFileImage(1, 1)) << "after step " << steps;
        }
    };
    SetNote(note, 3, 3);
    EXPECT_EQ(Save(true), "");
    // At least two steps ran, so the callback saw some intermediate state and not only the end.
    EXPECT_GE(steps, 2);
    EXPECT_EQ(ReadFileBytes(path), NoteFileImage(3, 3));
    EXPECT_EQ(ReadFileBytes(backup), NoteFileImage(2, 2));
    EXPECT_FALSE(Exists(temporary));
    EXPECT_FALSE(Exists(backup + ".tmp"));
}

TEST_F(SafeSaveTest, TheNewContentsAreSyncedBeforeTheOldFileIsMoved)
{
    FailingFileOperations operations;
    SetNote(note, 70, 70);
    // The save succeeds, and the counter shows at least one sync was made.
    Save(true);
    EXPECT_GE(operations.syncs, 1);

    // A failed first save leaves nothing behind.
    fs::remove(path);
    // Now only the sync fails; with no earlier file there is nothing to back up, and the temporary
    // must be removed as well.
    operations.failing = Step::sync;
    Save(false);
    EXPECT_FALSE(Exists(path));
    EXPECT_FALSE(Exists(backup));
    EXPECT_FALSE(Exists(temporary));
}

//==============================================================================
TEST_F(SafeSaveTest, LoadFallsBackToAReadableBackupAndPutsItInPlace)
{
    // The file is corrupt and the backup holds 10/20.
    CorruptFileBesideBackup(10, 20);

    // 1/1 beforehand, so the values after the load can only have come from the backup.
    SetNote(note, 1, 1);
    const std::string message = Load(true);
    EXPECT_EQ(message, "Restoring from backup file: " + path + "\n");
    EXPECT_EQ(NoteText(note), "10/20");
    // The backup is moved, not copied: path now holds its image and the backup is gone.
    EXPECT_EQ(ReadFileBytes(path), NoteFileImage(10, 20));
    EXPECT_FALSE(Exists(backup));

    // A good file is read as it is.
    SetNote(note, 1, 1);
    // This load finds a good file, so it prints nothing and reads it directly.
    EXPECT_EQ(Load(true), "");
    EXPECT_EQ(NoteText(note), "10/20");
}

TEST_F(SafeSaveTest, AFailedSaveIsRepairedByTheNextLoad)
{
    // The state a save leaves when it stops between its two renames and cannot put the old file
    // back: the last good version only in the backup.
    SetNote(note, 30, 40);
    Save(true);
    // Renaming the saved file to the backup leaves only the backup, the state such an interrupted
    // save leaves.
    fs::rename(path, backup);

    SetNote(note, 1, 1);
    Load(true);
    // The load takes 30/40 from the backup and puts the file back at path.
    EXPECT_EQ(NoteText(note), "30/40");
    EXPECT_EQ(ReadFileBytes(path), NoteFileImage(30, 40));
}

TEST_F(SafeSaveTest, WithoutAReadableBackupLoadFailsAndLeavesBothFilesAlone)
{
    fs::create_directories(fs::path(path).parent_path());
    // With neither file present the load fails quietly and prints nothing.
    EXPECT_EQ(Load(false), "") << "neither file is there before the first save";
    WriteFileBytes(backup, "corrupt backup");
    // A corrupt backup alone fails with a restore message; the test removes it again before the
    // next case.
    EXPECT_NE(Load(false).find("Cannot restore from backup file ("), std::string::npos);
    fs::remove(backup);

    WriteFileBytes(path, "corrupt file");
    WriteFileBytes(backup, "corrupt backup");
    const std::string message = Load(false);
    EXPECT_NE(message.find("Cannot restore from backup file ("), std::string::npos) << message;
    // A failed restore leaves both corrupt files byte for byte as they were.
    EXPECT_EQ(ReadFileBytes(path), "corrupt file");
    EXPECT_EQ(ReadFileBytes(backup), "corrupt backup");

    // A backup of another kind does not read either.
    EXPECT_TRUE(Corvane::WriteMessageToFile(backup, ZelmProtocolMessage::NoteAndVelocity(), "Scale", 0,
                                            nullptr, false));
    // A well-formed Scale file without object info is no note image, so loading from it fails as
    // well and the backup stays where it is.
    Load(false);
    EXPECT_TRUE(Exists(backup));
}

TEST_F(SafeSaveTest, ABackupThatReadsButCannotBeMovedStillLoads)
{
    CorruptFileBesideBackup(50, 60);

    // The backup reads but cannot be renamed into place: the load still succeeds with its values,
    // reports the failed restore and leaves the backup where it was.
    FailingFileOperations operations(Step::renameFromBackup);
    SetNote(note, 1, 1);
    const std::string message = Load(true);
    EXPECT_NE(message.find("Cannot restore from backup file ("), std::string::npos) << message;
    EXPECT_EQ(NoteText(note), "50/60");
    EXPECT_EQ(ReadFileBytes(backup), NoteFileImage(50, 60));
}

//==============================================================================
TEST(SafeFileSaveTest, BytesReplaceTheFileAndTheOldOneBecomesTheBackup)
{
    TempFolder folder;
    const std::string path = folder.File("sound");
    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(Corvane::WriteFileSafely(path, "first"));
    // The second content holds an embedded NUL and is 7 bytes long, so the byte after the NUL must
    // be written too.
    ASSERT_TRUE(Corvane::WriteFileSafely(path, std::string("second\0", 7)));
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(ReadFileBytes(path), std::string("second\0", 7));
    EXPECT_EQ(ReadFileBytes(path + ".bak"), "first");
    EXPECT_FALSE(fs::exists(path + ".tmp"));
}

TEST(SafeFileSaveTest, WithoutBackupTheFileIsReplacedInOneRenameAndNothingIsLeftBeside)
{
    TempFolder folder;
    const std::string path = folder.File("bank");
    ::testing::internal::CaptureStderr();
    // SafeSaveBackup::none keeps no .bak, and a first save in this mode prints nothing.
    ASSERT_TRUE(Corvane::WriteFileSafely(path, "first", Corvane::SafeSaveBackup::none));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "") << "a first save without backup is normal";
    ASSERT_TRUE(Corvane::WriteFileSafely(path, "second", Corvane::SafeSaveBackup::none));
    EXPECT_EQ(ReadFileBytes(path), "second");

    // A failed write or rename leaves the file as it was.
    for (const Step failing : {Step::sync, Step::renameIntoPlace})
    {
        // A failing sync and a failing rename into place both leave "second" as the file's
        // content.
        FailingFileOperations operations(failing);
        ::testing::internal::CaptureStderr();
        EXPECT_FALSE(Corvane::WriteFileSafely(path, "third", Corvane::SafeSaveBackup::none));
        ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(ReadFileBytes(path), "second");
    }
    std::vector<std::string> names;
    // After all the saves, the failed ones included, the folder holds only the file itself,
    // neither a .bak nor a .tmp.
    for (const auto& entry : fs::directory_iterator(folder.path))
        names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"bank"}) << "no backup and no temporary file";
}

TEST(SafeFileSaveTest, ObjectInfoIsReplacedSafelyKeepingTheOldFileAsBackup)
{
    TempFolder folder;
    const std::string path = folder.File("safe.performance");
    const auto first = MakeInfo("First");
    // A blob with an embedded NUL, stored as Performance version 2 with an object info named
    // First.
    ASSERT_TRUE(Corvane::WriteBlobToFile(path, std::string("\1\2\0\3", 4), "Performance", 2, &first, false));
    // Kept to compare with the backup the safe update must produce.
    const std::string before = ReadFileBytes(path);

    ::testing::internal::CaptureStderr();
    // The new name is longer than First, so the info item grows.
    ASSERT_TRUE(Corvane::UpdateObjectInfoInFileSafely(path, MakeInfo("Second, and longer")));
    ::testing::internal::GetCapturedStderr();
    std::string blob;
    ZelmProtocolMessage::ObjectInfo info;
    // The blob reads back unchanged alongside the new info.
    ASSERT_TRUE(Corvane::ReadBlobFromFile(path, blob, "Performance", 2, &info));
    EXPECT_EQ(blob, std::string("\1\2\0\3", 4));
    EXPECT_EQ(info.name(), "Second, and longer");
    EXPECT_EQ(ReadFileBytes(path + ".bak"), before);
    EXPECT_FALSE(fs::exists(path + ".tmp"));

    // A file whose info cannot be replaced alone, a missing file and a failing step change nothing.
    const std::string plain = folder.File("plain");
    // A file written without object info has no info item to replace, so the update fails and
    // makes no backup.
    ASSERT_TRUE(Corvane::WriteBlobToFile(plain, "x", "Scale", 0, nullptr, false));
    EXPECT_FALSE(Corvane::UpdateObjectInfoInFileSafely(plain, first));
    EXPECT_FALSE(fs::exists(plain + ".bak"));
    EXPECT_FALSE(Corvane::UpdateObjectInfoInFileSafely(folder.File("missing"), first));

    const std::string now = ReadFileBytes(path);
    // A failing sync or name exchange leaves file and backup as they were and no temporary behind.
    for (const auto step : {Step::sync, Step::exchange})
    {
        FailingFileOperations failing(step);
        ::testing::internal::CaptureStderr();
        EXPECT_FALSE(Corvane::UpdateObjectInfoInFileSafely(path, MakeInfo("Third")));
        ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(ReadFileBytes(path), now);
        EXPECT_EQ(ReadFileBytes(path + ".bak"), before);
        EXPECT_FALSE(fs::exists(path + ".tmp"));
    }
}
