/*
 * Tests reading a legacy bank metadata file built by MetaDataBuilder: a header, then pairs, then
 * the record sections in a fixed order. ReadAll chains the readers with &&, so the first failure
 * stops the rest. Only a header failure writes a problem text. Malformed files, with a bad magic
 * or version, truncated data, huge counts or pair members past the records, must all be refused,
 * whether by the header or by a section.
 */
#include "Sample/Legacy/Remap/LegacyBankMetaDataFile.h"

#include "../LegacyMetaDataBuilder.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <functional>

using namespace Corvane;
using LegacyTesting::MetaDataBuilder;
using ObjectTesting::TempFolder;

namespace
{
// Three multisample names with 0 and 1 paired, three drum names with 1 and 2 paired, four zones
// and five samples.
MetaDataBuilder TypicalFile()
{
    MetaDataBuilder file;
    file.multiSampleNames = {"Piano-L", "Piano-R", "Organ"};
    file.multiSamplePairs = {{0, 1}};
    file.drumNames = {"Kick", "Snare-L", "Snare-R"};
    file.drumPairs = {{1, 2}};
    file.keyZones = 4;
    file.samples = 5;
    return file;
}

// The order matters: each reader depends on the ones before it, and the short circuit stops at the
// first refusal.
bool ReadAll(LegacyBankMetaDataFile& file, std::string& problem)
{
    return file.ReadHeader(problem) && file.ReadPairs() && file.ReadMultiSampleRecords() &&
           file.ReadKeyZoneRecords() && file.ReadSampleRecords() && file.ReadDrumSampleRecords();
}

TEST(LegacyBankMetaDataFile, ReadsEverySection)
{
    TempFolder folder;
    ObjectTesting::WriteFileBytes(folder.File("meta"), TypicalFile().Build());
    LegacyBankMetaDataFile file(folder.File("meta"));
    std::string problem;
    ASSERT_TRUE(ReadAll(file, problem));
    // Counts are indexed as in the builder's counts array: 0 is the multisamples and 3 is the
    // drums.
    EXPECT_EQ(file.GetCount(0), 3u);
    EXPECT_EQ(file.GetCount(3), 3u);
    ASSERT_EQ(file.GetMultiSamplePairs().size(), 1u);
    EXPECT_EQ(file.GetMultiSamplePairs()[0].right, 1);
    EXPECT_EQ(file.GetDrumSamplePairs()[0].left, 1);
    // Names come back space-padded to 24 characters: "Organ" plus 19 spaces.
    EXPECT_EQ(file.GetMultiSampleName(2), "Organ" + std::string(19, ' '));
    EXPECT_EQ(file.GetDrumSampleName(1).substr(0, 7), "Snare-L");
    // Index 3 is past the three drum names and answers empty.
    EXPECT_EQ(file.GetDrumSampleName(3), "");
}

TEST(LegacyBankMetaDataFile, MissingFileDoesNotOpen)
{
    TempFolder folder;
    LegacyBankMetaDataFile file(folder.File("none"));
    EXPECT_FALSE(file.IsOpen());
}

struct HostileFile
{
    const char* label;
    std::function<std::string()> build;
    const char* headerProblem; // empty: the header reads and a section is refused
};

class HostileMetaDataTest : public testing::TestWithParam<HostileFile>
{
};

TEST_P(HostileMetaDataTest, IsRefusedWithoutReadingPastItsEnd)
{
    TempFolder folder;
    ObjectTesting::WriteFileBytes(folder.File("meta"), GetParam().build());
    LegacyBankMetaDataFile file(folder.File("meta"));
    std::string problem;
    EXPECT_FALSE(ReadAll(file, problem));
    // An empty expected problem means the header read and a later section refused.
    EXPECT_EQ(problem, GetParam().headerProblem);
}

// Applies one change to a fresh typical file.
MetaDataBuilder With(std::function<void(MetaDataBuilder&)> change)
{
    auto file = TypicalFile();
    change(file);
    return file;
}

INSTANTIATE_TEST_SUITE_P(
    Files, HostileMetaDataTest,
    testing::Values(HostileFile{"WrongMagic",
                                [] { return With([](auto& f) { f.magic = "NUVIAMTX"; }).Build(); },
                                "Bad metadata file"},
                    HostileFile{"OldVersion", [] { return With([](auto& f) { f.version = 2; }).Build(); },
                                "Bad metadata file"},
                    HostileFile{"Empty", [] { return std::string(); }, "Bad metadata file"},
                    HostileFile{"ShortCounts", [] { return TypicalFile().Build().substr(0, 30); },
                                "Read array sizes failed"},
                    HostileFile{"TruncatedRecords", [] { return TypicalFile().Build().substr(0, 200); }, ""},
                    HostileFile{"HugeCount",
                                []
                                {
                                    auto file = TypicalFile();
                                    // The counts no longer match the records written, so the first
                                    // section's size is impossible.
                                    file.counts = {0xFFFFFFFF, 4, 5, 3, 0, 1, 1};
                                    return file.Build(true);
                                },
                                ""},
                    HostileFile{"HugePairCount",
                                []
                                {
                                    auto file = TypicalFile();
                                    file.counts = {3, 4, 5, 3, 0, 0x7FFFFFFF, 1};
                                    return file.Build(true);
                                },
                                ""},
                    HostileFile{"PairMemberBeyondRecords",
                                [] {
                                    // Member 3 is past the three multisample records.
                                    return With([](auto& f) { f.multiSamplePairs = {{0, 3}}; }).Build();
                                },
                                ""},
                    HostileFile{"DrumPairMemberBeyondRecords",
                                [] {
                                    // Member 0xFFFF is past the three drum records.
                                    return With([](auto& f) { f.drumPairs = {{0xFFFF, 0}}; }).Build();
                                },
                                ""}),
    [](const testing::TestParamInfo<HostileFile>& testInfo) { return testInfo.param.label; });
} // namespace
