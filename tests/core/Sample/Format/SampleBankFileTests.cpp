/*
 * Tests SampleBankFile's verification of bank metadata buffers, the reading of plain metadata
 * files, and the parsing of packaged bank files into a SampleBankFileLayout. Metadata comes from
 * BuildBankMetadata in the sample test generator, and the tests then corrupt, truncate or
 * hand-build buffers so that each check in the verifier and readers is hit. Packaged files come
 * from MakePackagedBankFile, and a table of cases records which header, entry and length variants
 * the layout reader accepts. A refused layout must leave the output layout empty.
 */
#include "Sample/Format/SampleBankFile.h"

#include "../SampleBankGenerator.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

using namespace Corvane;
using namespace SampleTesting;
using ObjectTesting::TempFolder;

namespace
{
// Runs the verifier over a whole vector; the nullptr case below calls it directly.
bool Verify(const std::vector<uint8_t>& buffer)
{
    return SampleBankFile::VerifySampleBankMetadata(buffer.data(), buffer.size());
}

// Fills in several optional parts of a bank so the verifier walks more than an empty table: sample
// 0 has frames, one range, one coefficient pair and start states, a second sample is linked to
// sample 0, and multi-sample 0 carries two labels.
BankDescription RichFileBank()
{
    BankDescription bank;
    bank.samples[0].frames = 1000;
    bank.samples[0].ranges = {{0, 0, 99}};
    bank.samples[0].coefficients = {{1, 2}};
    bank.samples[0].withStartStates = true;
    SampleDescription linked;
    linked.linkTo = 0;
    bank.samples.push_back(linked);
    bank.multiSamples[0].labels = {"a", "b"};
    return bank;
}
} // namespace

TEST(SampleBankFileTests, VerifierAcceptsGeneratedBanksAndRefusesBrokenHeaders)
{
    auto buffer = BuildBankMetadata(RichFileBank());
    ASSERT_TRUE(Verify(buffer));

    // Seven bytes cannot hold the 4-byte root offset plus the 4-byte file identifier that a
    // FlatBuffers buffer with an identifier starts with.
    EXPECT_FALSE(Verify(std::vector<uint8_t>(buffer.begin(), buffer.begin() + 7)));
    EXPECT_FALSE(SampleBankFile::VerifySampleBankMetadata(nullptr, 0));

    // Overwrites the little-endian root offset in bytes 0 to 3 of a copy, so the original buffer
    // stays valid for the later checks.
    auto withRoot = [&](uint32_t root)
    {
        auto copy = buffer;
        for (int i = 0; i < 4; ++i)
            copy[static_cast<size_t>(i)] = static_cast<uint8_t>(root >> (8 * i));
        return copy;
    };
    // Root offset 0 points back into the header, the buffer size points one past the end, and the
    // top-bit value lies far outside the buffer; all three must be refused.
    EXPECT_FALSE(Verify(withRoot(0)));
    EXPECT_FALSE(Verify(withRoot(static_cast<uint32_t>(buffer.size()))));
    EXPECT_FALSE(Verify(withRoot(0x80000000u)));

    auto wrongId = buffer;
    // Byte 7 is the last of the four identifier bytes.
    wrongId[7] = 'x';
    EXPECT_FALSE(Verify(wrongId));
}

TEST(SampleBankFileTests, VerifierRefusesEveryTruncation)
{
    const auto buffer = BuildBankMetadata(RichFileBank());
    // Every strict prefix, from empty up to one byte short, must fail, so no truncation point
    // slips through.
    for (size_t size = 0; size < buffer.size(); ++size)
        EXPECT_FALSE(Verify(std::vector<uint8_t>(buffer.begin(), buffer.begin() + static_cast<long>(size))))
            << "kept " << size << " of " << buffer.size() << " bytes";
}

TEST(SampleBankFileTests, VerifierRefusesMissingRequiredTables)
{
    // A key zone without its sample link: the builder leaves required fields to the writer.
    flatbuffers::FlatBufferBuilder builder;
    // Only the top key is set on this table, so the required sample link field is missing.
    const auto start = builder.StartTable();
    builder.AddElement<uint8_t>(Format::KeyZoneTable::VT_TOP_KEY, 10, 0);
    std::vector<flatbuffers::Offset<Format::KeyZoneTable>> zones{
        flatbuffers::Offset<Format::KeyZoneTable>(builder.EndTable(start))};
    auto multi =
        Format::CreateMultiSampleTable(builder, builder.CreateString("m"), builder.CreateVector(zones));
    std::vector<flatbuffers::Offset<Format::MultiSampleTable>> multis{multi};
    std::vector<flatbuffers::Offset<Format::SampleTable>> samples;
    // The bank has one multi-sample holding that zone, and an empty sample list.
    auto root = Format::CreateSampleBankTable(builder, 0, 1, 0, builder.CreateString("b"),
                                              builder.CreateVector(multis), builder.CreateVector(samples));
    Format::FinishSampleBankTableBuffer(builder, root);
    // Copies the finished bytes out of the builder before it goes out of scope.
    std::vector<uint8_t> buffer(builder.GetBufferPointer(), builder.GetBufferPointer() + builder.GetSize());
    EXPECT_FALSE(Verify(buffer));
}

TEST(SampleBankFileTests, ReadsPlainBankFiles)
{
    TempFolder folder;
    const auto buffer = BuildBankMetadata(RichFileBank());
    WriteFile(folder.File("good"), buffer);
    // With the second argument true, the file is verified and its full contents are returned
    // unchanged.
    auto read = SampleBankFile::ReadBankMetadata(folder.File("good"), true);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(*read, buffer);

    auto noIdentifier = buffer;
    // Changing byte 4 breaks the file identifier, which is refused even with verification off.
    noIdentifier[4] = 'Q';
    WriteFile(folder.File("noid"), noIdentifier);
    EXPECT_FALSE(SampleBankFile::ReadBankMetadata(folder.File("noid"), false).has_value());

    // Seven bytes, one short of the root offset plus the identifier.
    WriteFile(folder.File("short"), std::string("1234ZBn"));
    EXPECT_FALSE(SampleBankFile::ReadBankMetadata(folder.File("short"), false).has_value());
    EXPECT_FALSE(SampleBankFile::ReadBankMetadata(folder.File("missing"), false).has_value());

    // Torn at the end: the identifier is intact, only verification notices.
    WriteFile(folder.File("torn"), std::vector<uint8_t>(buffer.begin(), buffer.end() - 9));
    EXPECT_TRUE(SampleBankFile::ReadBankMetadata(folder.File("torn"), false).has_value());
    EXPECT_FALSE(SampleBankFile::ReadBankMetadata(folder.File("torn"), true).has_value());
}

// Builds a packaged file with a precache image and two PCM images of 300 and 50 bytes. The
// layout's metadata offset points straight at the metadata, while the precache and PCM offsets
// point at images whose payload starts 64 bytes in.
TEST(SampleBankFileTests, PackagedLayoutGivesEveryBlockAfterItsLength)
{
    TempFolder folder;
    const auto metadata = BuildBankMetadata(RichFileBank());
    const std::string pcm0 = MakePattern(300), pcm1 = MakePattern(50, 1);
    const std::string file = MakePackagedBankFile(metadata, "precache", {pcm0, pcm1});
    WriteFile(folder.File("bank"), file);

    SampleBankFileLayout layout;
    ASSERT_TRUE(SampleBankFile::ReadBankFileLayout(folder.File("bank"), layout));
    EXPECT_EQ(layout.metadataLength, static_cast<int64_t>(metadata.size()));
    EXPECT_EQ(file.substr(static_cast<size_t>(layout.metadataOffset), metadata.size()),
              std::string(metadata.begin(), metadata.end()));
    // The precache length is that of the whole image, prefix included, not just its eight payload
    // bytes.
    EXPECT_EQ(layout.precacheLength, static_cast<int64_t>(MakePcmImage("precache").size()));
    EXPECT_EQ(file.substr(static_cast<size_t>(layout.precacheOffset) + 64, 8), "precache");
    ASSERT_EQ(layout.pcmOffsets.size(), 2u);
    EXPECT_EQ(file.substr(static_cast<size_t>(layout.pcmOffsets[0]) + 64, 300), pcm0);
    EXPECT_EQ(file.substr(static_cast<size_t>(layout.pcmOffsets[1]) + 64, 50), pcm1);

    // Reads the metadata back using the offsets just parsed.
    auto read = SampleBankFile::ReadPackagedMetadata(folder.File("bank"), layout);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(*read, metadata);
}

// Each row is a packaged file and whether the layout reader accepts it. Four named entries are
// required, a fifth of any name is tolerated, at most two PCM blocks are allowed, entry names are
// case-sensitive, entry and file versions are fixed, and every length must fit in the file.
TEST(SampleBankFileTests, PackagedLayoutChecksTheHeaderAndEveryLength)
{
    const auto metadata = BuildBankMetadata(RichFileBank());
    const std::string good = MakePackagedBankFile(metadata, "pre", {"pcm"});
    // Turns a braced list into a std::vector<PayloadEntry> so it can be passed where the builder
    // takes the entry list.
    auto payloads = [](std::vector<PayloadEntry> entries) { return entries; };
    const struct
    {
        const char* name;
        std::string file;
        bool accepted;
    } cases[] = {
        {"standard", good, true},
        {"fifth entry of any name",
         MakePackagedBankFile(
             metadata, "pre", {"pcm"},
             payloads({{"Metadata"}, {"Precache"}, {"PCM"}, {"ObjectInfo"}, {"Anything", 9, 9}})),
         true},
        {"two PCM blocks", MakePackagedBankFile(metadata, "pre", {"a", "b"}), true},
        {"three entries",
         MakePackagedBankFile(metadata, "pre", {"pcm"}, payloads({{"Metadata"}, {"Precache"}, {"PCM"}})),
         false},
        {"six entries",
         MakePackagedBankFile(metadata, "pre", {"pcm"},
                              payloads({{"Metadata"}, {"Precache"}, {"PCM"}, {"ObjectInfo"}, {"x"}, {"y"}})),
         false},
        {"three PCM items", MakePackagedBankFile(metadata, "pre", {"a", "b", "c"}), false},
        {"renamed entry",
         MakePackagedBankFile(metadata, "pre", {"pcm"},
                              payloads({{"MetaData"}, {"Precache"}, {"PCM"}, {"ObjectInfo"}})),
         false},
        {"newer entry version",
         MakePackagedBankFile(metadata, "pre", {"pcm"},
                              payloads({{"Metadata", 1}, {"Precache"}, {"PCM"}, {"ObjectInfo"}})),
         false},
        {"file version 2", MakePackagedBankFile(metadata, "pre", {"pcm"}, {}, 2), false},
        {"wrong tag", "Zelx" + good.substr(4), false},
        {"cut inside the PCM block", good.substr(0, good.size() - 20), false},
        {"cut inside a length", good.substr(0, good.size() - 14 - 3 - 64 - 2), false},
        {"metadata length past the end",
         good.substr(0, 8 + static_cast<size_t>(good[4])) + LittleEndian32(0x7FFFFFF0u) +
             good.substr(12 + static_cast<size_t>(good[4])),
         false},
        {"empty", "", false},
    };
    // Each case gets its own folder so a file from one case cannot affect another.
    for (const auto& c : cases)
    {
        TempFolder folder;
        WriteFile(folder.File("bank"), c.file);
        SampleBankFileLayout layout;
        EXPECT_EQ(SampleBankFile::ReadBankFileLayout(folder.File("bank"), layout), c.accepted) << c.name;
        // A refusal must not leave a partial layout behind: no PCM offsets, a zero metadata offset
        // and a zero precache length.
        if (!c.accepted)
        {
            EXPECT_TRUE(layout.pcmOffsets.empty() && layout.metadataOffset == 0 && layout.precacheLength == 0)
                << c.name;
        }
    }
}
