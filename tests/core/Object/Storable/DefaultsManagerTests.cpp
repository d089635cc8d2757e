/*
 * Tests the defaults manager, which maps a storable type name to a .defaults file and lets objects
 * recall, read and write their default settings. The DefaultsTest fixture gives each test a file
 * system rooted in a temporary folder, and deletes the manager singleton before and after each
 * test so that GetInstance builds a fresh one. User and factory folders lie under
 * Internal/Defaults below that root. Tests write note images into these folders, scan them, and
 * check which value a fresh TestNote recalls, covering installs, scan depth, failed writes, a
 * missing root and concurrent use.
 */
#include "ObjectFileTesting.h"

#include "Object/Files/FileSystem.h"
#include "Object/Storable/DefaultsManager.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <thread>

using namespace ObjectFileTesting;
using Corvane::DefaultsManager;
using Corvane::FileSystem;
namespace fs = std::filesystem;

namespace
{

/** A file system below a temporary root and a fresh defaults manager; both start over afterwards. */
struct DefaultsTest : ::testing::Test
{
    void SetUp() override
    {
        // Deleting the singleton makes the next GetInstance call create a new manager, so entries
        // registered by an earlier test do not carry over.
        delete DefaultsManager::GetInstance();
        // The root must be set up before any defaults path exists; the test that needs no root
        // deletes the file system itself.
        ASSERT_TRUE(FileSystem::GetInstance()->Initialize(folder.path, false));
    }

    void TearDown() override
    {
        delete DefaultsManager::GetInstance();
        // The file system singleton is deleted too, so the next SetUp initializes it again on that
        // test's own temporary folder.
        delete FileSystem::GetInstance();
    }

    fs::path UserFolder() const { return folder.path / "Internal" / "Defaults" / "User"; }
    fs::path FactoryFolder() const { return folder.path / "Internal" / "Defaults" / "Factory"; }

    // Writes a note file image with the given note value and velocity 100, creating any missing
    // parent folders first.
    static void WriteDefaults(const fs::path& file, int32_t noteValue)
    {
        fs::create_directories(file.parent_path());
        WriteFileBytes(file.string(), NoteFileImage(noteValue, 100));
    }

    /** The note value that a fresh note recalls, or -1 when it recalls nothing. */
    static int32_t Recalled()
    {
        TestNote fresh("Fresh");
        // No test stores -1 as a note value, so -1 can only mean that the recall failed.
        return fresh.RecallDefaultSettings() ? fresh.note.GetValue().ToInt() : -1;
    }

    TempFolder folder;
};

} // namespace

// Only a name that ends in the exact lower-case .defaults extension yields a type name, which is
// everything before that extension; a.b.defaults gives a.b, while Scale.Defaults, a bare defaults
// and Scale.defaults.bak all give the empty string.
TEST(DefaultsManager, TypeNamesComeOnlyFromTheExactExtension)
{
    const std::pair<const char*, const char*> cases[] = {
        {"Scale.defaults", "Scale"}, {"a.b.defaults", "a.b"},    {"Scale.Defaults", ""}, {"defaults", ""},
        {"Scale.txt", ""},           {"Scale.defaults.bak", ""},
    };
    for (const auto& [fileName, typeName] : cases)
        EXPECT_EQ(DefaultsManager::GetTypeNameFromFileName(fileName), typeName) << fileName;
}

TEST_F(DefaultsTest, UserDefaultsWinAtStartAndTheLatestInstallWinsUntilTheNext)
{
    WriteDefaults(UserFolder() / "NoteAndVelocity.defaults", 61);
    WriteDefaults(FactoryFolder() / "NoteAndVelocity.defaults", 62);
    // At scan time both folders hold a NoteAndVelocity file, and the user's file, with value 61,
    // is the one a fresh note recalls.
    EXPECT_TRUE(DefaultsManager::GetInstance()->ScanDefaultsFolders());
    EXPECT_EQ(Recalled(), 61);

    // Installing factory defaults replaces what is recalled while the program runs.
    WriteDefaults(folder.path / "import" / "NoteAndVelocity.defaults", 63);
    // Installing copies the file into the factory folder, as the byte check below shows, and
    // registers it at once, so the recall switches to 63 although the user's file still exists.
    EXPECT_TRUE(DefaultsManager::GetInstance()->InstallDefaultsFile(
        (folder.path / "import" / "NoteAndVelocity.defaults").string(), false));
    EXPECT_EQ(ReadFileBytes((FactoryFolder() / "NoteAndVelocity.defaults").string()), NoteFileImage(63, 100));
    EXPECT_EQ(Recalled(), 63);

    // At the next start the user's file wins again.
    delete DefaultsManager::GetInstance();
    // A new manager rescans and again prefers the user folder, so the recall gives 61 rather than
    // the installed 63.
    DefaultsManager::GetInstance()->ScanDefaultsFolders();
    EXPECT_EQ(Recalled(), 61);

    // A file without the .defaults extension is refused.
    EXPECT_FALSE(DefaultsManager::GetInstance()->InstallDefaultsFile(folder.File("Scale.txt"), true));
}

TEST_F(DefaultsTest, OnlyDefaultsFilesAreFoundAtAnyDepth)
{
    // A .txt file is ignored, a .defaults file two folders deep is found, and an empty .defaults
    // file still gets an entry under its type name.
    WriteDefaults(UserFolder() / "NoteAndVelocity.txt", 70);
    WriteDefaults(UserFolder() / "Presets" / "Deep" / "NoteAndVelocity.defaults", 71);
    WriteFileBytes((UserFolder() / "Unreadable.defaults").string(), "");
    DefaultsManager& manager = *DefaultsManager::GetInstance();
    manager.ScanDefaultsFolders();
    EXPECT_EQ(Recalled(), 71);
    EXPECT_NE(manager.Find("Unreadable"), nullptr) << "an empty file is read completely";

    // A kind's stored file of the wrong kind recalls nothing and leaves the object alone.
    manager.RegisterDefaultsFile("NoteAndVelocity", folder.File("missing"));
    EXPECT_EQ(Recalled(), 71) << "an unreadable file changes nothing";
    WriteFileBytes(folder.File("corrupt"), "not a stored object");
    // Registering a corrupt file succeeds and replaces the entry; only the later read of that file
    // fails.
    ASSERT_TRUE(manager.RegisterDefaultsFile("NoteAndVelocity", folder.File("corrupt")));
    TestNote note("Note");
    SetNote(note, 5, 5);
    EXPECT_FALSE(note.RecallDefaultSettings());
    EXPECT_TRUE(note.HasDefaultSettings()) << "the entry stays";
    EXPECT_EQ(NoteText(note), "5/5");

    // Scanning a folder that does not exist reports failure.
    EXPECT_FALSE(manager.ScanFolder(folder.path / "missing"));
}

TEST_F(DefaultsTest, WrittenDefaultsAreRecalledAtOnce)
{
    TestNote note("Note");
    EXPECT_FALSE(note.HasDefaultSettings());
    SetNote(note, 5, 5);
    // Before anything is written the kind has no entry, so both recall and read fail and the
    // values set just before stay in place.
    EXPECT_FALSE(note.RecallDefaultSettings());
    EXPECT_FALSE(note.ReadDefaultSettings());
    EXPECT_EQ(NoteText(note), "5/5");

    SetNote(note, 80, 90);
    // Writing stores the file in the user folder and registers it, so another object of the same
    // kind reads 80/90 without a rescan.
    ASSERT_TRUE(note.WriteAsDefaults());
    EXPECT_TRUE(note.HasDefaultSettings());
    EXPECT_EQ(ReadFileBytes((UserFolder() / "NoteAndVelocity.defaults").string()), NoteFileImage(80, 90));

    TestNote fresh("Fresh");
    ASSERT_TRUE(fresh.ReadDefaultSettings());
    EXPECT_EQ(NoteText(fresh), "80/90");

    // What is not storable has no defaults.
    ServerObject plain("Plain");
    // A plain ServerObject is not storable, so it can neither write defaults nor recall them.
    EXPECT_FALSE(plain.WriteAsDefaults());
    EXPECT_FALSE(plain.RecallDefaultSettings());
}

TEST_F(DefaultsTest, AFailedWriteKeepsTheDefaultsThereWere)
{
    TestNote note("Note");
    SetNote(note, 61, 101);
    // The 61/101 image written here is the baseline that each failing case below must leave
    // intact, both on disk and in what is recalled.
    ASSERT_TRUE(note.WriteAsDefaults());
    const std::string file = (UserFolder() / "NoteAndVelocity.defaults").string();

    /** A note whose file breaks off after its own item. */
    struct BreakingNote : NoteWithExtra
    {
        using NoteWithExtra::NoteWithExtra;
        // Writes part of an extra payload and then throws, so the write stops partway through the
        // file.
        void WriteExtraPayloads(CodedStreamOutput& output) override
        {
            output.WriteBlob("half");
            throw std::runtime_error("the write breaks off");
        }
    };
    struct Case
    {
        const char* name;
        std::function<bool()> write;
    };
    const Case cases[] = {
        {"the write breaks off",
         []
         {
             BreakingNote broken("Broken");
             SetNote(broken, 5, 5);
             return broken.WriteAsDefaults();
         }},
        {"the new contents do not reach the storage",
         []
         {
             // While this object is in scope the sync step fails, so the new bytes never reach
             // storage.
             FailingFileOperations operations(FailingFileOperations::Step::sync);
             TestNote unsynced("Unsynced");
             SetNote(unsynced, 80, 90);
             return unsynced.WriteAsDefaults();
         }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ::testing::internal::CaptureStderr();
        EXPECT_FALSE(c.write());
        ::testing::internal::GetCapturedStderr();
        // Neither failure touches the earlier file or the registered entry.
        EXPECT_EQ(ReadFileBytes(file), NoteFileImage(61, 101));
        EXPECT_EQ(Recalled(), 61);
    }

    // The next start finds the defaults that were last written whole.
    delete DefaultsManager::GetInstance();
    DefaultsManager::GetInstance()->ScanDefaultsFolders();
    EXPECT_EQ(Recalled(), 61);
}

TEST_F(DefaultsTest, WithoutAStorageRootNothingIsWrittenAnywhere)
{
    delete FileSystem::GetInstance();
    // Records whether a Defaults folder already existed in the working folder, so the check below
    // only catches a folder that this test created.
    const bool hadFolder = fs::exists("Defaults");

    TestNote note("Note");
    EXPECT_FALSE(note.WriteAsDefaults());
    // Scanning still reports success without a root, but it registers nothing.
    EXPECT_TRUE(DefaultsManager::GetInstance()->ScanDefaultsFolders());
    WriteDefaults(folder.path / "NoteAndVelocity.defaults", 1);
    EXPECT_FALSE(DefaultsManager::GetInstance()->InstallDefaultsFile(
        (folder.path / "NoteAndVelocity.defaults").string(), true));
    EXPECT_EQ(fs::exists("Defaults"), hadFolder) << "the working folder is no substitute";
    EXPECT_FALSE(note.HasDefaultSettings());
}

TEST_F(DefaultsTest, RecallsAndWritesFromSeveralThreads)
{
    WriteDefaults(UserFolder() / "NoteAndVelocity.defaults", 10);
    DefaultsManager::GetInstance()->ScanDefaultsFolders();

    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
    {
        threads.emplace_back(
            [this, t]
            {
                // Thread t writes a file with value 20 + t, but only threads 0 and 2 register
                // theirs, so values 21 and 23 from the odd threads' files must never be recalled.
                const std::string file = folder.File("writer" + std::to_string(t) + ".defaults");
                WriteFileBytes(file, NoteFileImage(20 + t, 100));
                for (int i = 0; i < 50; ++i)
                {
                    if (t % 2 == 0)
                    {
                        DefaultsManager::GetInstance()->RegisterDefaultsFile("NoteAndVelocity", file);
                    }
                    else
                    {
                        const int32_t recalled = Recalled();
                        EXPECT_TRUE(recalled == 10 || recalled == 20 || recalled == 22) << recalled;
                    }
                }
            });
    }
    for (auto& thread : threads)
        thread.join();
}
