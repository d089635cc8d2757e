/*
 * Tests SampleBankLibraryAccess over a real SampleBankManager whose banks are plain bank folders,
 * written under a temporary collections folder. Each test opens banks through AccessFixture::Open
 * and checks that the access object's answers, given UUIDs of collections, agree with the manager
 * or with the files on disk.
 */
#include "Sample/SampleBankLibraryAccess.h"

#include "Database/SoundLibrary/SoundLibrarySampleBankServices.h"
#include "Object/Storable/Uuid.h"
#include "Sample/SampleBankManager.h"
#include "SampleBankGenerator.h"
#include "SampleBankTesting.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

using namespace Corvane;
using namespace SampleTesting;

namespace
{

Poco::UUID ToUuid(const SampleObjectId& id)
{
    return SoundLibrarySampleBankServices::ToUuid(id);
}

struct CollectionServices : TestServices
{
    std::string GetCollectionsFolder() override { return collections; }
    std::string collections;
};

struct AccessFixture
{
    // Members are built in declaration order, so pool and services exist before the manager is
    // given their addresses, and the manager exists before access. Destruction runs the other way.
    AccessFixture()
        : pool(nullptr)
        , manager(nullptr, &pool, &services)
        , access(manager)
    {
        // 8 << 20 is 8 MiB of PCM memory for the pool.
        pool.AllocateMemory(8 << 20);
        services.collections = (folder.path / "Collections").string();
    }

    std::filesystem::path Folder(uint8_t origin, uint16_t number)
    {
        return services.GetCollectionFolder(SampleObjectId::MakeBankId(origin, number));
    }

    /** Opens a bank of the number and origin; with ownUuids its multisamples carry UUIDs of their own. */
    void Open(uint16_t number, const char* origin, const std::vector<std::string>& ownUuids = {})
    {
        BankDescription bank;
        bank.bankNumber = number;
        bank.origin = std::string(origin);
        bank.samples[0].frames = 3000;
        bank.samples[0].ranges = {{0, 0, 999}};
        // Given own UUIDs, the default multisample is dropped, so the bank holds exactly one
        // multisample per UUID, in the given order.
        if (!ownUuids.empty())
            bank.multiSamples.clear();
        for (const std::string& uuid : ownUuids)
        {
            MultiSampleDescription multiSample;
            multiSample.uuid = uuid;
            bank.multiSamples.push_back(multiSample);
        }
        // The PCM file holds the 3000 frames at two bytes each plus 64 spare bytes, seeded by the
        // bank number. A failing ASSERT_TRUE in this helper returns only from Open, not from the
        // calling test.
        const auto path = WritePlainBank(Folder(SampleObjectId::GetOriginFromName(origin), number), bank,
                                         {MakePattern(6064, number)});
        ASSERT_TRUE(manager.OpenBankFile(path.string()));
    }

    ObjectTesting::TempFolder folder;
    PcmMemoryPool pool;
    CollectionServices services;
    SampleBankManager manager;
    SampleBankLibraryAccess access;
};

const std::string ownA = "0123456789abcdef";
const std::string ownB = "fedcba9876543210";

} // namespace

TEST(SampleBankLibraryAccess, ListsOnlyTheOwnMultisamplesOfAnOpenBank)
{
    AccessFixture fixture;
    fixture.Open(7, "Zelm");
    fixture.Open(8, "User", {ownA, ownB});

    struct Case
    {
        SampleObjectId collection;
        bool answered;
        std::vector<std::string> uuids;
    };
    // The bank opened as "Zelm" has origin 0 and the one opened as "User" has origin 2. Only the
    // bank whose multisamples carry their own UUIDs answers.
    const Case cases[] = {
        {SampleObjectId::MakeBankId(0, 7), false, {}},          // factory multisamples only
        {SampleObjectId::MakeBankId(2, 8), true, {ownA, ownB}}, // its own
        {SampleObjectId::MakeBankId(2, 9), false, {}},          // not open
        {SampleObjectId::MakeBankId(0, 8), false, {}},          // same number, other origin
    };
    for (const Case& c : cases)
    {
        std::vector<Poco::UUID> uuids;
        EXPECT_EQ(fixture.access.GetOwnMultiSampleUuids(nullptr, ToUuid(c.collection), uuids), c.answered)
            << c.collection.ToString();
        // The UUIDs are turned back into their 16 raw bytes so they can be compared with the
        // strings handed to Open.
        std::vector<std::string> bytes;
        for (const Poco::UUID& uuid : uuids)
        {
            std::string text;
            Uuid::ToBytes(uuid, text);
            bytes.push_back(text);
        }
        EXPECT_EQ(bytes, c.uuids) << c.collection.ToString();
    }
}

TEST(SampleBankLibraryAccess, PcmSizeAndRemovalGoToTheManager)
{
    AccessFixture fixture;
    fixture.Open(7, "Zelm");
    fixture.Open(9, "Quem");
    const auto seven = ToUuid(SampleObjectId::MakeBankId(0, 7));

    // The access object passes the manager's PCM size through, and a collection that is not open
    // gives 0.
    const uint64_t size = fixture.access.GetBankPcmSize(nullptr, seven);
    EXPECT_GT(size, 0u);
    EXPECT_EQ(size, static_cast<uint64_t>(fixture.manager.GetBankPcmSize(SampleObjectId::MakeBankId(0, 7))));
    EXPECT_EQ(fixture.access.GetBankPcmSize(nullptr, ToUuid(SampleObjectId::MakeBankId(0, 8))), 0u);

    // Removal goes by bank key; afterwards only bank 9, opened as "Quem" and so of origin 1,
    // remains open.
    fixture.access.RemoveBank(nullptr, SampleObjectId::MakeBankId(0, 7).GetBankKey());
    EXPECT_EQ(fixture.manager.GetNumBanks(), 1);
    EXPECT_EQ(fixture.manager.FindBank(SampleObjectId::MakeBankId(0, 7)), nullptr);
    EXPECT_NE(fixture.manager.FindBank(SampleObjectId::MakeBankId(1, 9)), nullptr);
    EXPECT_EQ(fixture.access.GetBankPcmSize(nullptr, seven), 0u);
}

TEST(SampleBankLibraryAccess, CollectionSizesCountEveryFileAndThePrecacheLength)
{
    AccessFixture fixture;
    const auto id = SampleObjectId::MakeBankId(0, 7);
    const auto folder = fixture.Folder(0, 7);
    fixture.Open(7, "Zelm");
    std::filesystem::create_directories(folder / "sub");
    ObjectTesting::WriteFileBytes((folder / "sub" / "extra").string(), std::string(100, 'x'));

    // The expected size walks the folder recursively, so the 100-byte file in "sub" is counted
    // alongside the bank's own files.
    uint64_t expected = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        if (entry.is_regular_file())
            expected += entry.file_size();
    int32_t precacheLength = -1;
    fixture.manager.GetCollectionFolderSize(id, precacheLength);
    ASSERT_GT(precacheLength, 0);

    // ramSize starts at a nonzero value to show that the call overwrites it with the precache
    // length, and with 0 for a collection that has no folder.
    uint64_t ramSize = 12345;
    EXPECT_EQ(fixture.access.GetCollectionSizes(folder, ToUuid(id), ramSize), expected);
    EXPECT_EQ(ramSize, static_cast<uint64_t>(precacheLength));

    ramSize = 12345;
    EXPECT_EQ(fixture.access.GetCollectionSizes(fixture.Folder(0, 99),
                                                ToUuid(SampleObjectId::MakeBankId(0, 99)), ramSize),
              0u);
    EXPECT_EQ(ramSize, 0u);
}
