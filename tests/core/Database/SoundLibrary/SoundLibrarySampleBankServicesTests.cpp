/*
 * Checks that the sample-bank services taken from an initialized library answer preload questions,
 * record lookups by column text and file paths from the library's own state.
 */
#include "Database/SoundLibrary/SoundLibrarySampleBankServices.h"

#include "SoundLibraryTesting.h"

#include <gtest/gtest.h>

using namespace SoundLibraryTesting;

namespace
{

TEST(SoundLibrarySampleBankServices, AnswersFromTheLibrary)
{
    LibraryRoot root;
    SoundLibrary& library = root.Initialized();
    SampleBankServices& services = library.GetSampleBankServices();
    const SampleObjectId bank = SampleObjectId::MakeBankId(1, 7);
    const SampleObjectId other = SampleObjectId::MakeBankId(1, 8);

    /** Marks every collection as holding PCM data, so that preload can be set. */
    class WithPcm : public NoEngineSampleBankAccess
    {
    public:
        uint64_t GetCollectionSizes(const std::filesystem::path&, const Poco::UUID&, uint64_t& ram) override
        {
            ram = 10;
            return 0;
        }
    } banks;
    // The bank access is set only while the two collections are registered, one with preload and
    // one without; the later preload answers come from that registration, with no access set.
    library.SetSampleBankAccess(&banks);
    library.RegisterCollection(UuidFromBytes(bank.ToByteString()), true);
    library.RegisterCollection(UuidFromBytes(other.ToByteString()), false);
    library.SetSampleBankAccess(nullptr);
    // A multi-sample of bank 1-7 takes its bank's preload, while the same group under origin 0 is
    // another bank.
    EXPECT_TRUE(services.IsSampleCollectionPreloaded(SampleObjectId::MakeMultiSampleId(1, 7, 3)));
    EXPECT_FALSE(services.IsSampleCollectionPreloaded(other));
    EXPECT_FALSE(services.IsSampleCollectionPreloaded(SampleObjectId::MakeBankId(0, 7)));

    const SampleObjectId multiSample = SampleObjectId::MakeMultiSampleId(1, 7, 0);
    library.GetDatabase()->InsertOrReplaceRecord(
        MakeRecord(UuidFromBytes(multiSample.ToByteString()), "ms", 2));
    Record record;
    ASSERT_TRUE(services.ReadRecordByColumnText(1, multiSample.ToBase64(), record));
    EXPECT_EQ(record.info().name(), "ms");
    // Column numbers outside the table's columns give false.
    for (const int column : {-1, 29, 4096})
        EXPECT_FALSE(services.ReadRecordByColumnText(column, "x", record)) << column;

    // Paths come back as strings equal to the library's own.
    EXPECT_EQ(services.GetCollectionsFolder(), library.GetCollectionsFolder().string());
    EXPECT_EQ(services.GetObjectFilePath(bank),
              library.GetObjectFilePath(UuidFromBytes(bank.ToByteString())).string());
}

} // namespace
