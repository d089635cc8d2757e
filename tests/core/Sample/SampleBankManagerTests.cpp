/*
 * Tests SampleBankManager over banks written to a temporary collections folder by the bank
 * generator. It covers the start-up scan, lookups by bank and multisample id, user-id resolution
 * through the sound database, replacing and removing banks while listeners are told, preload and
 * memory sizes, precache lengths, and packaged single-file banks. CountingServices and
 * ManagerListener record what the manager asks for and announces, and the tests check those
 * records.
 */
#include "Sample/SampleBankManager.h"

#include "Sample/Bank/SampleStartCache.h"
#include "SampleBankGenerator.h"
#include "SampleBankTesting.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

using namespace Corvane;
using namespace SampleTesting;
using ObjectTesting::TempFolder;

namespace
{
// One sample of the given frames, whose single precache range covers its first 1000 bytes, or 500
// frames at two bytes each.
BankDescription Bank(int32_t number, const char* origin = "Zelm", uint32_t frames = 3000)
{
    BankDescription bank;
    bank.bankNumber = number;
    bank.origin = std::string(origin);
    bank.name = "Bank " + std::to_string(number);
    bank.samples[0].frames = frames;
    bank.samples[0].ranges = {{0, 0, 999}};
    return bank;
}

// Two bytes per frame plus 64 spare bytes, seeded by the bank number so that each bank's PCM
// differs.
std::vector<std::string> PcmFor(const BankDescription& bank)
{
    return {MakePattern(bank.samples[0].frames * 2 + 64, static_cast<uint32_t>(bank.bankNumber))};
}

// Services that count which collections the manager asked about.
struct CountingServices : TestServices
{
    // Records each key the manager asks about before passing the question on, so a test can see
    // which banks a preload reached and in what order.
    bool IsSampleCollectionPreloaded(const SampleObjectId& id) override
    {
        asked.push_back(id.GetBankKey());
        return TestServices::IsSampleCollectionPreloaded(id);
    }
    std::string GetCollectionsFolder() override { return collections; }

    std::vector<int32_t> asked;
    std::string collections;
};

struct ManagerFixture
{
    // The pool size is a parameter because AvailablePcmMemoryLeavesRoomForCountedBanks needs an
    // exact amount; the default is 8 MiB.
    explicit ManagerFixture(int32_t poolBytes = 8 << 20)
        : pool(nullptr)
        , manager(nullptr, &pool, &services)
    {
        pool.AllocateMemory(poolBytes);
        services.collections = (folder.path / "Collections").string();
    }

    std::filesystem::path SampleFolder() const { return folder.path / "Collections" / "Sample"; }

    std::filesystem::path WriteBank(const BankDescription& bank, const std::string& subfolder)
    {
        return WritePlainBank(SampleFolder() / subfolder, bank, PcmFor(bank));
    }

    // Marks the bank's collection as preloaded by the text of its bank id, built from the origin
    // name just as WritePlainBank names the files.
    void Preload(const BankDescription& bank)
    {
        services.preloadedCollections.insert(
            SampleObjectId::MakeBankId(SampleObjectId::GetOriginFromName(*bank.origin),
                                       static_cast<uint16_t>(bank.bankNumber))
                .ToString());
    }

    TempFolder folder;
    PcmMemoryPool pool;
    CountingServices services;
    SampleBankManager manager;
};

struct ManagerListener : SampleBankManager::Listener
{
    void SampleBankRemoving(SampleBankManager&, const SampleObjectId& id) override
    {
        events.push_back("removing " + id.ToString());
    }
    void SampleBankRemoved(SampleBankManager& manager, const SampleObjectId& id) override
    {
        events.push_back("removed " + id.ToString());
        // Looks up the id while the removal is being announced, so the test can see whether a
        // replacement is already in place.
        foundOnRemoved.push_back(manager.FindBank(id));
        // Removes itself from inside the broadcast, to show that the manager copes with its
        // listener list changing during a notification.
        if (removeSelf)
            manager.RemoveListener(this);
    }
    std::vector<std::string> events;
    /** The bank under the id once the old one had gone. */
    std::vector<SampleBankBase*> foundOnRemoved;
    bool removeSelf = false;
};
} // namespace

TEST(SampleBankManagerTests, StartUpScanOpensBankFilesAtAnyDepthAndRefusesBrokenOnes)
{
    ManagerFixture fixture;
    fixture.WriteBank(Bank(7), "00-0007");
    // The scan must search subfolders, since this bank lies three levels below its collection
    // folder.
    fixture.WriteBank(Bank(8, "User"), "02-0008/deeper/still");
    // A multisample id's text is no bank file name.
    WriteFile(fixture.SampleFolder() / "00-0009" / SampleObjectId::MakeMultiSampleId(0, 9, 1).ToString(),
              BuildBankMetadata(Bank(9)));
    // Torn: the file ends early.
    const auto torn = BuildBankMetadata(Bank(10));
    // Cutting the last 12 bytes leaves metadata that no longer parses.
    WriteFile(fixture.SampleFolder() / "00-000a" / SampleObjectId::MakeBankId(0, 10).ToString(),
              std::vector<uint8_t>(torn.begin(), torn.end() - 12));
    // Complete metadata but no PCM file.
    WriteFile(fixture.SampleFolder() / "00-000b" / SampleObjectId::MakeBankId(0, 11).ToString(),
              BuildBankMetadata(Bank(11)));

    // The refusals are reported on stderr, so it is captured to check the reasons and the ids.
    testing::internal::CaptureStderr();
    fixture.manager.Initialize();
    const std::string log = testing::internal::GetCapturedStderr();

    // Only banks 7 and 8 open; the misnamed bank 9 file, the torn bank 10 and bank 11, which has
    // no PCM, are all refused.
    EXPECT_EQ(fixture.manager.GetNumBanks(), 2);
    EXPECT_NE(log.find("torn or corrupt"), std::string::npos) << log;
    EXPECT_NE(log.find(SampleObjectId::MakeBankId(0, 10).ToString()), std::string::npos);
    EXPECT_NE(log.find(SampleObjectId::MakeBankId(0, 11).ToString()), std::string::npos);

    // A multisample id finds the bank of its origin and number; a different origin with the same
    // number finds nothing.
    auto* bank = fixture.manager.FindBank(SampleObjectId::MakeMultiSampleId(0, 7, 0));
    ASSERT_NE(bank, nullptr);
    EXPECT_EQ(bank->GetName(), "Bank 7");
    EXPECT_EQ(bank->GetLocation(), (fixture.SampleFolder() / "00-0007").string());
    EXPECT_EQ(fixture.manager.FindBank(SampleObjectId::MakeMultiSampleId(1, 7, 0)), nullptr); // key 0x10007
    EXPECT_NE(fixture.manager.FindBank(SampleObjectId::MakeMultiSampleId(2, 8, 3)), nullptr);

    // Scanning a folder that does not exist reports failure.
    EXPECT_FALSE(fixture.manager.ScanFolder((fixture.folder.path / "missing").string()));
}

TEST(SampleBankManagerTests, MissingCollectionsGiveNoBanks)
{
    ManagerFixture fixture;
    fixture.manager.Initialize();
    // The second Initialize runs with no collections folder at all.
    fixture.services.collections.clear();
    fixture.manager.Initialize();
    EXPECT_EQ(fixture.manager.GetNumBanks(), 0);
}

TEST(SampleBankManagerTests, UserMultisampleResolvesThroughTheSoundDatabase)
{
    ManagerFixture fixture;
    fixture.manager.OpenBankFile(fixture.WriteBank(Bank(7, "Quem"), "01-0007").string());
    fixture.manager.OpenBankFile(fixture.WriteBank(Bank(0), "00-0000").string());

    SampleObjectId user = SampleObjectId::MakeMultiSampleId(2, 3, 4);
    user.bytes[6] = 0x41;
    ZelmProtocolMessage::SoundDatabase::Record record;
    record.mutable_info()->add_reference_uuid(SampleObjectId::MakeMultiSampleId(1, 7, 0).ToByteString());
    fixture.services.records[user.ToBase64()] = record;

    // The user id has no bank of its own, so the manager looks it up in the sound database by its
    // Base64 text and takes the record's one reference, which points at bank 7 of origin 1.
    EXPECT_EQ(fixture.manager.ResolveBankObjectId(user), SampleObjectId::MakeMultiSampleId(1, 7, 0));
    auto* bank = fixture.manager.FindBank(user);
    ASSERT_NE(bank, nullptr);
    EXPECT_EQ(bank->GetName(), "Bank 7");
    ASSERT_FALSE(fixture.services.lookups.empty());
    EXPECT_EQ(fixture.services.lookups.back(), user.ToBase64());
    // 16 id bytes in Base64 give 24 characters.
    EXPECT_EQ(fixture.services.lookups.back().size(), 24u);

    // Two references resolve to nothing, which looks up key 0.
    fixture.services.records[user.ToBase64()].mutable_info()->add_reference_uuid(
        SampleObjectId::MakeMultiSampleId(1, 8, 0).ToByteString());
    // With two references the id resolves to the empty id; FindBank then lands on the bank of key
    // 0, which is why bank 0 of origin 0 was opened.
    EXPECT_EQ(fixture.manager.ResolveBankObjectId(user), SampleObjectId());
    ASSERT_NE(fixture.manager.FindBank(user), nullptr);
    EXPECT_EQ(fixture.manager.FindBank(user)->GetName(), "Bank 0");

    SampleObjectId unknown = user;
    unknown.bytes[7] = 9;
    // An id with no record resolves to the empty id.
    EXPECT_EQ(fixture.manager.ResolveBankObjectId(unknown), SampleObjectId());
}

TEST(SampleBankManagerTests, ReopeningABankReplacesItAndTellsListenersOfTheOldOne)
{
    ManagerFixture fixture;
    const auto path = fixture.WriteBank(Bank(7), "00-0007").string();
    ManagerListener listener;
    ManagerListener leaving;
    leaving.removeSelf = true;
    fixture.manager.AddListener(&listener);
    fixture.manager.AddListener(&leaving);

    // A first opening replaces nothing, so the listeners hear nothing.
    ASSERT_TRUE(fixture.manager.OpenBankFile(path));
    EXPECT_TRUE(listener.events.empty());
    SampleBankBase* first = fixture.manager.FindBank(SampleObjectId::MakeBankId(0, 7));
    ASSERT_TRUE(fixture.manager.OpenBankFile(path));
    EXPECT_NE(fixture.manager.FindBank(SampleObjectId::MakeBankId(0, 7)), first);
    const std::string id = SampleObjectId::MakeBankId(0, 7).ToString();
    EXPECT_EQ(listener.events, (std::vector<std::string>{"removing " + id, "removed " + id}));
    // Told that the old bank has gone, a listener already finds its successor.
    EXPECT_EQ(listener.foundOnRemoved,
              (std::vector<SampleBankBase*>{fixture.manager.FindBank(SampleObjectId::MakeBankId(0, 7))}));

    // The listener that left during the broadcast hears nothing more.
    fixture.manager.RemoveBank(SampleObjectId::MakeBankId(0, 7).GetBankKey());
    // Removal sends removing and removed once more, making four events for the listener that
    // stayed.
    EXPECT_EQ(listener.events.size(), 4u);
    EXPECT_EQ(listener.foundOnRemoved.back(), nullptr) << "a removed bank has no successor";
    // The listener that left during the first broadcast keeps only that broadcast's two events.
    EXPECT_EQ(leaving.events.size(), 2u);
    EXPECT_EQ(fixture.manager.GetNumBanks(), 0);
    // Removing a key that is no longer open is expected to do nothing harmful.
    fixture.manager.RemoveBank(0x7);
}

TEST(SampleBankManagerTests, OpensBanksWhereTheSoundLibraryKeepsThem)
{
    ManagerFixture fixture;
    const auto path = fixture.WriteBank(Bank(5), "00-0005").string();
    // OpenBank goes by bank number and origin and asks the services where the bank's file is;
    // until a path is registered it fails.
    EXPECT_FALSE(fixture.manager.OpenBank(5, 0));
    fixture.services.objectPaths[SampleObjectId::MakeBankId(0, 5).ToString()] = path;
    EXPECT_TRUE(fixture.manager.OpenBank(5, 0));

    // Opening for import returns a bank without adding one to the manager, so the count stays at
    // 1.
    auto imported = fixture.manager.OpenBankFileForImport(path);
    ASSERT_NE(imported, nullptr);
    EXPECT_EQ(imported->GetName(), "Bank 5");
    EXPECT_EQ(fixture.manager.GetNumBanks(), 1);
}

TEST(SampleBankManagerTests, PreloadSizesAndPreloading)
{
    ManagerFixture fixture;
    const auto first = Bank(3), second = Bank(4), user = Bank(1, "User");
    fixture.Preload(first);
    fixture.Preload(second);
    fixture.Preload(user);
    fixture.manager.OpenBankFile(fixture.WriteBank(first, "00-0003").string());
    fixture.manager.OpenBankFile(fixture.WriteBank(second, "00-0004").string());
    fixture.manager.OpenBankFile(fixture.WriteBank(user, "02-0001").string());
    fixture.manager.OpenBankFile(fixture.WriteBank(Bank(6), "00-0006").string()); // not preloaded

    const int32_t perBank = 1000 + 32; // the one precache range and its guard bytes
    EXPECT_EQ(fixture.manager.GetBankPcmSize(SampleObjectId::MakeMultiSampleId(0, 3, 0)), perBank);
    EXPECT_EQ(fixture.manager.GetPreloadPcmSize(), 3 * perBank);
    // Four banks, with one PCM file each.
    EXPECT_EQ(fixture.manager.GetPcmFileCount(), 4);

    // A cancel already set stops after the first bank in key order.
    std::atomic<bool> cancel{true};
    fixture.services.asked.clear();
    // With cancel already set, only bank 3, the lowest key, is asked about, and since the preload
    // size stays the same, bank 3 is still counted as not yet preloaded.
    fixture.manager.PreloadBanks(nullptr, &cancel);
    EXPECT_EQ(fixture.services.asked, std::vector<int32_t>{3});
    EXPECT_EQ(fixture.manager.GetPreloadPcmSize(), 3 * perBank);

    // A full preload leaves nothing pending, so the preload size drops to 0.
    fixture.manager.PreloadBanks(nullptr, nullptr);
    EXPECT_EQ(fixture.manager.GetPreloadPcmSize(), 0);
    auto* bank = fixture.manager.FindBank(SampleObjectId::MakeBankId(0, 4));
    ASSERT_TRUE(bank->IsPreloaded());
    // The precache range covers frames 0 to 499; starting at frame 10 leaves 490 frames, and the
    // data begins at byte 20 of the PCM.
    auto [data, frames] = bank->GetSample(0)->GetDataSource()->FindStartCacheData(10, false);
    EXPECT_EQ(frames, 490u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(data), 20), PcmFor(second)[0].substr(20, 20));

    fixture.manager.OpenAllPcmFiles(nullptr, 5242880, nullptr);
    // Once all PCM files are opened, the bank has a valid descriptor for file 0.
    EXPECT_GE(bank->GetPcmFileDescriptor(0), 0);

    fixture.services.supportsPreload = false;
    // When the services do not support preloading, a bank reports no PCM size to preload.
    EXPECT_EQ(fixture.manager.GetBankPcmSize(SampleObjectId::MakeMultiSampleId(0, 3, 0)), 0);
}

TEST(SampleBankManagerTests, AvailablePcmMemoryLeavesRoomForCountedBanks)
{
    ManagerFixture fixture(10000016);
    // The pool of 10,000,016 bytes leaves 8,000,000 available before any bank is counted.
    EXPECT_EQ(fixture.manager.GetAvailablePcmMemory(), 8000000);

    const auto counted = Bank(3);
    fixture.Preload(counted);
    fixture.manager.OpenBankFile(fixture.WriteBank(counted, "00-0003").string());
    // The precache file claims 9,000,000 bytes of data.
    const auto precache = fixture.SampleFolder() / "00-0003" /
                          SampleObjectId::MakePcmFileId(0, 3, SampleObjectId::precacheFileIndex).ToString();
    std::string image = ObjectTesting::ReadFileBytes(precache.string());
    // Bytes 60 to 63 of a PCM image hold its PCM block's length, as MakePcmImage lays it out, so
    // this makes the precache file claim 9,000,000 bytes.
    image.replace(60, 4, LittleEndian32(9000000));
    WriteFile(precache, image);
    // The claimed precache size exceeds the 8,000,000 available, so no PCM memory is left.
    EXPECT_EQ(fixture.manager.GetAvailablePcmMemory(), 0);
}

TEST(SampleBankManagerTests, CollectionFolderSizeAndPrecacheLength)
{
    ManagerFixture fixture;
    const auto bank = Bank(7);
    const auto path = fixture.WriteBank(bank, "00-0007");
    std::filesystem::create_directories(path.parent_path() / "sub");
    int64_t expected = 0;
    // Only the files directly in the bank's folder are summed; the new subfolder is empty either
    // way.
    for (const auto& entry : std::filesystem::directory_iterator(path.parent_path()))
        if (entry.is_regular_file())
            expected += static_cast<int64_t>(entry.file_size());

    int32_t precacheLength = -1;
    EXPECT_EQ(fixture.manager.GetCollectionFolderSize(SampleObjectId::MakeBankId(0, 7), precacheLength),
              expected);
    // The one range of 1000 bytes plus its 32 guard bytes.
    EXPECT_EQ(precacheLength, 1032);

    precacheLength = -1;
    // For an absent collection both the size and the precache length are 0.
    EXPECT_EQ(fixture.manager.GetCollectionFolderSize(SampleObjectId::MakeBankId(0, 99), precacheLength), 0);
    EXPECT_EQ(precacheLength, 0);
}

TEST(SampleBankManagerTests, PrecacheLengthIsReadByTheFilesName)
{
    ManagerFixture fixture;
    fixture.WriteBank(Bank(7), "00-0007");
    int32_t walked = -1;
    fixture.manager.GetCollectionFolderSize(SampleObjectId::MakeBankId(0, 7), walked);
    EXPECT_EQ(fixture.manager.GetPrecacheLength(SampleObjectId::MakeBankId(0, 7)), walked);
    EXPECT_EQ(walked, 1032);
    EXPECT_EQ(fixture.manager.GetPrecacheLength(SampleObjectId::MakeBankId(0, 99)), 0);

    // A collection of another origin: its own precache file, else the one of origin 0.
    const auto folder = fixture.SampleFolder() / "01-0007";
    std::filesystem::create_directories(folder);
    const auto precacheOf = [&](uint8_t origin) {
        return folder /
               SampleObjectId::MakePcmFileId(origin, 7, SampleObjectId::precacheFileIndex).ToString();
    };
    // A 64-byte image whose bytes 60 to 63 hold the claimed PCM length, with no PCM after it; only
    // the header is read for the length.
    std::string image(64, '\0');
    image.replace(60, 4, LittleEndian32(500));
    WriteFile(precacheOf(0), image);
    // With only the origin-0 precache file in the origin-1 folder, that file's 500 is used.
    EXPECT_EQ(fixture.manager.GetPrecacheLength(SampleObjectId::MakeBankId(1, 7)), 500);
    image.replace(60, 4, LittleEndian32(700));
    WriteFile(precacheOf(1), image);
    // Once the origin's own precache file exists, its 700 takes precedence.
    EXPECT_EQ(fixture.manager.GetPrecacheLength(SampleObjectId::MakeBankId(1, 7)), 700);
}

TEST(SampleBankManagerTests, PackagedBankOpensUnderTheGivenNumberAndReadsItsBlocks)
{
    ManagerFixture fixture;
    auto description = Bank(7);
    fixture.Preload(description); // the collection as the metadata names it
    const auto pcm = PcmFor(description);
    const auto metadata = BuildBankMetadata(description);
    const auto file = fixture.folder.File("packaged.bank");
    WriteFile(file, MakePackagedBankFile(metadata, MakePrecacheData(description, pcm), pcm));

    EXPECT_TRUE(SampleBankManager::CheckPackagedBankFile(file));
    // The number and origin given to OpenPackagedBank decide the bank's id, not the 7 written in
    // the metadata.
    SampleBankBase* bank = fixture.manager.OpenPackagedBank(file, 42, 2);
    ASSERT_NE(bank, nullptr);
    EXPECT_EQ(bank->GetBankObjectId(), SampleObjectId::MakeBankId(2, 42));
    EXPECT_EQ(fixture.manager.FindBank(SampleObjectId::MakeMultiSampleId(2, 42, 0)), bank);
    EXPECT_TRUE(bank->HasEmbeddedPcm());

    // A start cache loaded on demand reads from the PCM block inside the file.
    auto* source = bank->GetSample(0)->GetDataSource();
    // Frames 2000 to 2099 are 100 frames, which start at byte 4000 of the PCM at two bytes per
    // frame.
    source->AddStartCacheRange(2000, 2099, false, false);
    ASSERT_TRUE(source->AcquireStartCache(2000, false, 3));
    auto [data, frames] = source->FindStartCacheData(2000, false);
    EXPECT_EQ(frames, 100u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(data), 200), pcm[0].substr(4000, 200));
    // Releases the cache acquired above, so the bank is left without that reference before it
    // preloads.
    source->ReleaseStartCache(2000, false, true);

    // Preloading reads the precache block of the same file.
    EXPECT_TRUE(bank->Preload(nullptr, nullptr));
    auto [cached, count] = source->FindStartCacheData(0, false);
    // The precache range covers the first 500 frames, and its data is the start of the PCM.
    EXPECT_EQ(count, 500u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(cached), 100), pcm[0].substr(0, 100));
}

TEST(SampleBankManagerTests, CorruptPackagedBankIsRefused)
{
    ManagerFixture fixture;
    auto description = Bank(7);
    const auto pcm = PcmFor(description);
    auto metadata = BuildBankMetadata(description);
    metadata[0] ^= 0x40; // the root offset points outside the buffer
    const auto file = fixture.folder.File("packaged.bank");
    WriteFile(file, MakePackagedBankFile(metadata, MakePrecacheData(description, pcm), pcm));
    testing::internal::CaptureStderr();
    // The refusal is logged with the file's name.
    EXPECT_EQ(fixture.manager.OpenPackagedBank(file, 7, 0), nullptr);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("packaged.bank"), std::string::npos);

    // A file of only the four magic bytes, with nothing after them, is refused as well.
    WriteFile(file, std::string("Zelm"));
    testing::internal::CaptureStderr();
    EXPECT_EQ(fixture.manager.OpenPackagedBank(file, 7, 0), nullptr);
    testing::internal::GetCapturedStderr();
    // Neither refused file left a bank open.
    EXPECT_EQ(fixture.manager.GetNumBanks(), 0);
}
