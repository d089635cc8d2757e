/*
 * Checks how SoundLibrary keeps its list of sample collections. It covers folders found at start,
 * sizes reported by a sample bank access, preload flags saved in a preferences file, names drawn
 * from multisample rows, and removal of a collection along with its folder, rows and bank. Each
 * test starts the library singleton with a FakeBanks access installed before Initialize, and some
 * tests delete the instance and start again to see what survives. Preferences files are written
 * and read as stored messages, so damaged or unknown entries can be placed on disk.
 */
#include "Database/SoundLibrary/SoundLibrary.h"

#include "Database/SoundLibraryPreferences.pb.h"
#include "Object/Files/StoredObjectFile.h"
#include "ObjectFileTesting.h"
#include "SoundLibraryTesting.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <thread>

using namespace SoundLibraryTesting;

namespace
{

/** Sample banks as the engine would answer: PCM sizes per collection and the banks removed. */
class FakeBanks : public NoEngineSampleBankAccess
{
public:
    // Keeps the storage size that the base class computes and replaces only the RAM size, taken
    // from pcmSizes, or 0 for a collection that is not listed.
    uint64_t GetCollectionSizes(const std::filesystem::path& folder, const Poco::UUID& collection,
                                uint64_t& ramSize) override
    {
        const uint64_t storage = NoEngineSampleBankAccess::GetCollectionSizes(folder, collection, ramSize);
        const auto it = pcmSizes.find(collection);
        ramSize = it != pcmSizes.end() ? it->second : 0;
        return storage;
    }

    // Records the key of each removed bank so tests can check which bank went.
    void RemoveBank(EngineContext*, int32_t bankKey) override { removedBanks.push_back(bankKey); }

    uint64_t GetBankPcmSize(EngineContext*, const Poco::UUID& collection) override
    {
        // Only the collection FactoryUuid(0, 1, 1, -1) has open PCM data, 4096 bytes of it.
        return collection == FactoryUuid(0, 1, 1, -1) ? 4096 : 0;
    }

    std::map<Poco::UUID, uint64_t> pcmSizes;
    std::vector<int32_t> removedBanks;
};

using SoundLibraryTesting::CommittedRowCounter;

class SoundLibraryCollectionsTest : public ::testing::Test
{
protected:
    // The bank access is set before Initialize, so the scan of collection folders at start already
    // uses FakeBanks.
    SoundLibrary& Start()
    {
        SoundLibrary* library = SoundLibrary::GetInstance();
        library->SetSampleBankAccess(&banks);
        library->Initialize();
        return *library;
    }

    std::filesystem::path Folder(const std::string& name)
    {
        // Installed collections live under Internal/Collections/Sample, with one folder per
        // collection.
        return root.Internal() / "Collections" / "Sample" / name;
    }

    // The folder's one file gives its storage size, so MakeFolder(name, 10) leads to a storageSize
    // of 10.
    void MakeFolder(const std::string& name, size_t bytes)
    {
        std::filesystem::create_directories(Folder(name));
        std::ofstream(Folder(name) / "bank.pcm", std::ios::binary) << std::string(bytes, 'p');
    }

    /** Writes a preferences file of (UUID bytes, preload) entries; returns its path. */
    std::string StorePreferences(const std::vector<std::pair<std::string, bool>>& entries)
    {
        ZelmProtocolMessage::SoundLibraryPreferences stored;
        for (const auto& [uuid, preload] : entries)
        {
            auto* entry = stored.add_preload_collection();
            entry->set_uuid(uuid);
            entry->set_preload(preload);
        }
        const std::string path = (root.Internal() / "SoundLibrary.preferences").string();
        EXPECT_TRUE(WriteMessageToFile(path, stored, "SoundLibraryPreferences", 0, nullptr, true));
        return path;
    }

    static std::string BytesOf(const Poco::UUID& uuid)
    {
        std::string bytes;
        Uuid::ToBytes(uuid, bytes);
        return bytes;
    }

    ZelmProtocolMessage::SoundLibraryPreferences ReadPreferences()
    {
        ZelmProtocolMessage::SoundLibraryPreferences preferences;
        EXPECT_TRUE(ReadMessageFromFile((root.Internal() / "SoundLibrary.preferences").string(), preferences,
                                        "SoundLibraryPreferences", 0, nullptr));
        return preferences;
    }

    // Takes the group from UUID bytes 10 and 11 as little-endian and the first FactoryUuid
    // argument from byte 4. It then stores a type 2 row for the item, with the given name as its
    // collection name.
    void AddMultiSample(SoundLibrary& library, const Poco::UUID& collection, int32_t item,
                        const std::string& name)
    {
        std::string bytes;
        Uuid::ToBytes(collection, bytes);
        const auto group =
            static_cast<uint16_t>(static_cast<uint8_t>(bytes[10]) | (static_cast<uint8_t>(bytes[11]) << 8));
        Record record = MakeRecord(FactoryUuid(static_cast<uint8_t>(bytes[4]), 2, group, item), "ms", 2);
        record.mutable_info()->set_collection_name(name);
        library.GetDatabase()->InsertOrReplaceRecord(record);
    }

    LibraryRoot root;
    FakeBanks banks;
};

TEST_F(SoundLibraryCollectionsTest, InstalledFoldersAreRegisteredWithTheirStoredPreloadFlags)
{
    const Poco::UUID first = FactoryUuid(0, 1, 1, -1);
    const Poco::UUID second = FactoryUuid(1, 1, 0xAB, -1);
    banks.pcmSizes = {{first, 1000}, {second, 2000}};
    MakeFolder("00-0001", 10);
    MakeFolder("01-00AB", 20);
    // A folder name that does not parse and a plain file named like a folder are both passed over,
    // which leaves two collections.
    MakeFolder("zz-0001", 5);
    std::ofstream(Folder("02-0004")) << "a file named like a collection folder";

    SoundLibrary& library = Start();
    auto collections = library.GetSampleCollections();
    ASSERT_EQ(collections.size(), 2u);
    EXPECT_EQ(collections[first].origin, "Zelm");
    EXPECT_EQ(collections[second].origin, "Quem");
    EXPECT_EQ(collections[first].storageSize, 10u);
    EXPECT_EQ(collections[second].ramSize, 2000u);
    // No preferences are stored yet, so the default of true from registration applies.
    EXPECT_TRUE(collections[first].preload);

    EXPECT_TRUE(library.SetSampleCollectionPreload(first, false));
    // Deleting the singleton and starting again reads the flag back from the preferences file.
    delete SoundLibrary::GetInstance();

    SoundLibrary& again = Start();
    collections = again.GetSampleCollections();
    EXPECT_FALSE(collections[first].preload);
    EXPECT_TRUE(collections[second].preload);
}

TEST_F(SoundLibraryCollectionsTest, CollectionSizesFollowTheOpenBanks)
{
    SoundLibrary& library = Start();
    library.RegisterCollection(FactoryUuid(0, 1, 1, -1), false);
    library.RegisterCollection(FactoryUuid(0, 1, 2, -1), false);
    // UpdateCollectionSizes asks GetBankPcmSize about each collection, so only the first gets
    // 4096.
    library.UpdateCollectionSizes(nullptr);
    auto collections = library.GetSampleCollections();
    EXPECT_EQ(collections[FactoryUuid(0, 1, 1, -1)].ramSize, 4096u);
    EXPECT_EQ(collections[FactoryUuid(0, 1, 2, -1)].ramSize, 0u);
}

TEST_F(SoundLibraryCollectionsTest, PreferencesAreWrittenForEveryKnownCollection)
{
    const Poco::UUID withPcm = FactoryUuid(0, 1, 1, -1);
    const Poco::UUID withoutPcm = FactoryUuid(0, 1, 2, -1);
    banks.pcmSizes = {{withPcm, 64}};
    SoundLibrary& library = Start();
    RecordingListener listener;
    library.AddListener(&listener);

    library.RegisterCollection(withPcm, true);
    library.RegisterCollection(withoutPcm, true);
    // A collection with no PCM size is registered without preload even when preload is asked for.
    EXPECT_FALSE(library.GetSampleCollections()[withoutPcm].preload);

    // Unknown collections change nothing, but the file is written all the same.
    EXPECT_TRUE(library.SetSampleCollectionPreload(FactoryUuid(0, 1, 9, -1), true));
    auto preferences = ReadPreferences();
    ASSERT_EQ(preferences.preload_collection_size(), 2);
    EXPECT_EQ(UuidFromBytes(preferences.preload_collection(0).uuid()), withPcm);
    EXPECT_TRUE(preferences.preload_collection(0).preload());
    EXPECT_FALSE(preferences.preload_collection(1).preload());
    // Nothing changed, so no event was sent.
    EXPECT_TRUE(listener.Events().empty());

    // An explicit request turns preload on even without a PCM size, and announces it.
    EXPECT_TRUE(library.SetSampleCollectionPreload(withoutPcm, true));
    EXPECT_EQ(listener.Events(), (std::vector<std::string>{"preload on"}));
    EXPECT_TRUE(ReadPreferences().preload_collection(1).preload());
    // The write goes through a temporary file, which does not remain afterwards.
    EXPECT_FALSE(std::filesystem::exists(root.Internal() / "SoundLibrary.preferences.tmp"));
    library.RemoveListener(&listener);
}

TEST_F(SoundLibraryCollectionsTest, APreloadFlagThatCannotBeSavedIsAnsweredFalse)
{
    const Poco::UUID collection = FactoryUuid(0, 1, 1, -1);
    banks.pcmSizes = {{collection, 64}};
    SoundLibrary& library = Start();
    library.RegisterCollection(collection, true);
    // The file now holds a single entry with preload on, which each failing case has to leave
    // intact.
    ASSERT_TRUE(library.SetSampleCollectionPreload(collection, true));
    const std::filesystem::path file = root.Internal() / "SoundLibrary.preferences";
    const std::filesystem::path temporary = root.Internal() / "SoundLibrary.preferences.tmp";

    struct Case
    {
        const char* name;
        std::function<bool()> set;
    };
    const Case cases[] = {
        {"the new file cannot take the old one's place",
         [&]
         {
             ObjectFileTesting::FailingFileOperations operations(
                 ObjectFileTesting::FailingFileOperations::Step::renameIntoPlace);
             return library.SetSampleCollectionPreload(collection, false);
         }},
        {"the new file cannot be written",
         [&]
         {
             // A directory at the temporary file's path makes writing that file fail.
             std::filesystem::create_directories(temporary / "in the way");
             const bool answered = library.SetSampleCollectionPreload(collection, false);
             std::filesystem::remove_all(temporary);
             return answered;
         }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        testing::internal::CaptureStderr();
        // Each failure is answered false and logged to stderr.
        EXPECT_FALSE(c.set());
        EXPECT_NE(testing::internal::GetCapturedStderr().find("Cannot save the sound library preferences"),
                  std::string::npos);
        const auto stored = ReadPreferences();
        ASSERT_EQ(stored.preload_collection_size(), 1);
        EXPECT_TRUE(stored.preload_collection(0).preload()) << "the file keeps the flag it had";
        EXPECT_FALSE(std::filesystem::exists(temporary));
        // Sets preload on again so the next case starts from the same file.
        ASSERT_TRUE(library.SetSampleCollectionPreload(collection, true));
    }
    EXPECT_TRUE(std::filesystem::exists(file));
}

TEST_F(SoundLibraryCollectionsTest, StoredEntriesOfUnknownOrMalformedCollectionsAreDropped)
{
    const Poco::UUID known = FactoryUuid(0, 1, 1, -1);
    banks.pcmSizes = {{known, 64}};
    MakeFolder("00-0001", 1);
    // Three entries: a collection with no folder, a UUID one byte short, and the installed
    // collection with preload off.
    StorePreferences(
        {{BytesOf(FactoryUuid(0, 1, 7, -1)), true}, {std::string(15, 'Z'), true}, {BytesOf(known), false}});

    SoundLibrary& library = Start();
    ASSERT_EQ(library.GetSampleCollections().size(), 1u);
    // The known entry's stored false overrides the default.
    EXPECT_FALSE(library.GetSampleCollections()[known].preload);
    // Reading the file did not write it; the next write drops what is not known.
    EXPECT_EQ(ReadPreferences().preload_collection_size(), 3);
    library.SetSampleCollectionPreload(known, true);
    EXPECT_EQ(ReadPreferences().preload_collection_size(), 1);
}

TEST_F(SoundLibraryCollectionsTest, DamagedPreferencesLeaveTheRegisteredFlags)
{
    const Poco::UUID known = FactoryUuid(0, 1, 1, -1);
    banks.pcmSizes = {{known, 64}};
    MakeFolder("00-0001", 1);
    const std::string path = StorePreferences({{BytesOf(known), false}});
    const std::string whole = ObjectTesting::ReadFileBytes(path);

    // Damages the file in five ways: empty, cut short, header only, bytes that form no message,
    // and bytes 4 to 7 overwritten.
    const std::vector<std::pair<std::string, std::string>> damaged = {
        {"Empty", ""},
        {"Truncated", whole.substr(0, whole.size() - 3)},
        {"HeaderOnly", whole.substr(0, 8)},
        {"Garbage", std::string(64, '\xFF')},
        {"HugeLength", whole.substr(0, 4) + std::string("\xFF\xFF\xFF\x7F", 4) + whole.substr(8)},
    };
    for (const auto& [name, bytes] : damaged)
    {
        ObjectTesting::WriteFileBytes(path, bytes);
        SoundLibrary& library = Start();
        // When no preference can be read, the registered default of true stays.
        EXPECT_TRUE(library.GetSampleCollections()[known].preload) << name;
        delete SoundLibrary::GetInstance();
    }
}

TEST_F(SoundLibraryCollectionsTest, CollectionNameComesFromItsFirstMultiSample)
{
    SoundLibrary& library = Start();
    const Poco::UUID named = FactoryUuid(0, 1, 5, -1);
    const Poco::UUID unnamed = FactoryUuid(0, 1, 6, -1);
    AddMultiSample(library, named, 0, "Strings");
    // This collection's only row is item 3, so it gets no name and its added event ends in an
    // empty name.
    AddMultiSample(library, unnamed, 3, "Not the first");
    RecordingListener listener;
    library.AddListener(&listener);
    library.AddSampleCollection(named, false);
    library.AddSampleCollection(unnamed, false);
    EXPECT_EQ(listener.Events(), (std::vector<std::string>{"collection added Strings", "collection added "}));
    EXPECT_EQ(library.FindCollectionByName("Strings"), named);
    // An unknown name yields the null UUID.
    EXPECT_EQ(library.FindCollectionByName("Brass"), Poco::UUID::null());
    library.RemoveListener(&listener);
}

TEST_F(SoundLibraryCollectionsTest, RemovingACollectionDeletesItsFolderRowsAndBank)
{
    const Poco::UUID key = FactoryUuid(2, 1, 0x102, -1);
    MakeFolder("02-0102", 10);
    SoundLibrary& library = Start();
    AddMultiSample(library, key, 0, "Mine");
    AddMultiSample(library, key, 1, "Mine");
    const Poco::UUID other = FactoryUuid(2, 1, 0x103, -1);
    AddMultiSample(library, other, 0, "Other");
    library.RegisterCollection(key, false);
    RecordingListener listener;
    library.AddListener(&listener);

    // Not a whole collection: nothing happens.
    EXPECT_FALSE(library.RemoveSampleCollection(nullptr, FactoryUuid(2, 1, 0x102, 5)));
    EXPECT_FALSE(library.RemoveSampleCollection(nullptr, UserUuid(1)));
    EXPECT_TRUE(std::filesystem::exists(Folder("02-0102")));
    EXPECT_TRUE(listener.Events().empty());

    // Counts rows over a separate connection when the removal is announced. Seeing 1 shows that
    // the deletion of both rows was committed first, leaving only Other's row.
    CommittedRowCounter committed((root.Internal() / "Database" / "corvane.db").string());
    library.AddListener(&committed);
    ASSERT_TRUE(library.RemoveSampleCollection(nullptr, key));
    EXPECT_EQ(committed.seen, 1);
    library.RemoveListener(&committed);
    EXPECT_FALSE(std::filesystem::exists(Folder("02-0102")));
    EXPECT_EQ(library.GetDatabase()->CountRows(), 1u);
    // The bank key puts the UUID's first argument at bit 16 and above and the group below it: (2
    // << 16) | 0x102 is 131330.
    EXPECT_EQ(banks.removedBanks, (std::vector<int32_t>{(2 << 16) | 0x102}));
    EXPECT_EQ(listener.Events(), (std::vector<std::string>{"removed 1,2", "collection removed Mine"}));
    // The entry stays until the next start.
    EXPECT_EQ(library.GetSampleCollections().count(key), 1u);
    library.RemoveListener(&listener);
}

TEST_F(SoundLibraryCollectionsTest, CollectionMapIsSafeAcrossThreads)
{
    SoundLibrary& library = Start();
    const Poco::UUID key = FactoryUuid(0, 1, 1, -1);
    banks.pcmSizes = {{key, 64}};
    library.RegisterCollection(key, false);
    std::atomic<bool> done{false};
    std::thread reader(
        [&]
        {
            while (!done.load())
            {
                // Iterates what GetSampleCollections returns while the main thread registers and
                // toggles entries. No multisample rows exist, so every name is empty.
                for (const auto& [uuid, info] : library.GetSampleCollections())
                    EXPECT_EQ(info.name, "");
                library.FindCollectionByName("x");
            }
        });
    for (int i = 0; i < 50; ++i)
    {
        library.SetSampleCollectionPreload(key, (i & 1) == 0);
        library.RegisterCollection(FactoryUuid(0, 1, static_cast<uint16_t>(i + 2), -1), true);
    }
    done.store(true);
    reader.join();
    // The first key plus 50 new ones, which use FactoryUuid groups 2 to 51.
    EXPECT_EQ(library.GetSampleCollections().size(), 51u);
}

} // namespace
