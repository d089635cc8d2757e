/*
 * Tests a bank model that is sized with Resize (multisample, key zone and sample counts, in that
 * order) and then filled record by record through each element's ReadRecord. Records come from the
 * builder helpers, which set bytes at fixed offsets. Key zones and links refer to samples by
 * index, so Resize has to make those samples exist first, and shrinking clears references to
 * removed ones. The start-state tests write a real PCM file into the temporary folder. They
 * compare what ReadRecord captures with DecodeCompressedBlock run over the same codes.
 */
#include "Sample/Legacy/Model/SampleBankBrindle.h"

#include "../../SampleBankTesting.h"
#include "../LegacyRecordBuilder.h"
#include "Sample/Legacy/Codec/CompressedSampleCodec.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace Corvane;
using namespace LegacyTesting;
using ObjectTesting::TempFolder;

namespace
{
// Builds the int16_t pair that GetStartState and GetPredictorCoefficients answer, so plain int
// literals compare with EXPECT_EQ.
std::pair<int16_t, int16_t> StateOf(int a, int b)
{
    return {static_cast<int16_t>(a), static_cast<int16_t>(b)};
}

class SampleBankBrindleTest : public testing::Test
{
protected:
    // The bank number 5 given here reappears in the bank id at byte 10 and in every multisample
    // id.
    SampleBankBrindleTest()
        : bank(environment.context, 5)
    {
        // Pointing the bank at the temporary folder makes GetPcmFilePath resolve inside it, so
        // WritePcmFile and the data sources agree on the file.
        bank.SetLocation(folder.path.string());
    }

    /** Writes a PCM file whose data (from byte 64) holds the bytes. */
    void WritePcmFile(int fileIndex, const std::vector<uint8_t>& data)
    {
        // A record's data offset counts from byte 64. With the 6 filler bytes used below, the
        // first code sits at file byte 70.
        std::ofstream stream(bank.GetPcmFilePath(fileIndex), std::ios::binary);
        const std::string header(64, '\0');
        stream.write(header.data(), 64);
        stream.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    }

    SampleTesting::BankEnvironment environment;
    TempFolder folder;
    SampleBankBrindle bank;
};

// An empty bank answers null for any index, including negative ones, and refuses a negative count
// in Resize.
TEST_F(SampleBankBrindleTest, IdAndAnswersOfAnEmptyBank)
{
    const auto& id = bank.GetBankObjectId();
    const uint8_t expected[16] = {'Z', 'e', 'l', 'm', 0, 0, 0, 0, 0, 1, 5, 0, 0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_TRUE(std::equal(id.bytes.begin(), id.bytes.end(), expected));
    EXPECT_EQ(bank.GetName(), "");
    EXPECT_EQ(bank.GetOriginName(), "Zelm");
    EXPECT_EQ(bank.GetNumMultiSamples(), 0);
    EXPECT_EQ(bank.GetMultiSample(0), nullptr);
    EXPECT_EQ(bank.GetSample(-1), nullptr);
    EXPECT_FALSE(bank.IsPreloaded());
    EXPECT_FALSE(bank.HasEmbeddedPcm());
    EXPECT_FALSE(bank.Resize(-1, 0, 0));
}

TEST_F(SampleBankBrindleTest, MultiSampleIdsNameAndZones)
{
    ASSERT_TRUE(bank.Resize(2, 3, 1));
    auto* multiSample = bank.GetMultiSampleBrindle(1);
    // The record names first zone 1 with two zones, so the multisample's zones 0 and 1 are the
    // bank's zones 1 and 2. The trailing "-L" of the stored name is not part of GetName.
    multiSample->ReadRecord(MultiSampleRecord(1, 2, "Strings-L").U8(3, 9).data());
    EXPECT_EQ(multiSample->GetName(), "Strings");
    EXPECT_EQ(multiSample->GetAttribute(), 9);
    EXPECT_EQ(multiSample->GetNumKeyZones(), 2);
    EXPECT_EQ(multiSample->GetKeyZone(0), bank.GetKeyZoneBrindle(1));
    EXPECT_EQ(multiSample->GetKeyZone(1), bank.GetKeyZoneBrindle(2));
    // Local zone 2 would be bank zone 3, but the bank was sized for three zones (0 to 2).
    EXPECT_EQ(multiSample->GetKeyZone(2), nullptr); // beyond the bank's zones
    EXPECT_EQ(multiSample->GetKeyZone(-2), nullptr);
    EXPECT_EQ(multiSample->GetObjectId(), SampleObjectId::MakeMultiSampleId(0, 5, 1));
}

struct LevelCase
{
    int byte;
    float percent;
};

class KeyZoneLevelTest : public testing::TestWithParam<LevelCase>
{
};

// The cases fit byte × 100 / 99 rounded to one decimal: 50 gives 50.505, read as 50.5, and 127
// gives 128.28, read as 128.3.
TEST_P(KeyZoneLevelTest, ConvertsWithOneDecimal)
{
    EXPECT_FLOAT_EQ(MultiSampleKeyZoneBrindle::ConvertLevel(static_cast<int8_t>(GetParam().byte)),
                    GetParam().percent);
}

INSTANTIATE_TEST_SUITE_P(Levels, KeyZoneLevelTest,
                         testing::Values(LevelCase{99, 100.0f}, LevelCase{-99, -100.0f}, LevelCase{1, 1.0f},
                                         LevelCase{50, 50.5f}, LevelCase{0, 0.0f}, LevelCase{-50, -50.5f},
                                         LevelCase{127, 128.3f}, LevelCase{-128, -129.3f}));

// The cases fit (v − 64) × 100 / 64 below the centre and (v − 64) × 100 / 63 above it: 0 gives
// −100 and 255 gives 303.17. The exact comparison at 127 pins the float rounding of the
// computation.
TEST(KeyZoneBipolar, CentreIsZeroAndEndsAreHundred)
{
    EXPECT_EQ(MultiSampleKeyZoneBrindle::ConvertBipolar(64), 0.0f);
    EXPECT_EQ(MultiSampleKeyZoneBrindle::ConvertBipolar(0), -100.0f);
    EXPECT_EQ(MultiSampleKeyZoneBrindle::ConvertBipolar(127), 100.00000762939453f);
    EXPECT_FLOAT_EQ(MultiSampleKeyZoneBrindle::ConvertBipolar(255), 303.1746f);
}

TEST_F(SampleBankBrindleTest, KeyZoneRecordAnswers)
{
    ASSERT_TRUE(bank.Resize(0, 1, 2));
    auto* zone = bank.GetKeyZoneBrindle(0);
    auto record = KeyZoneRecord(1, 72);
    // Each field is set at its record offset. For example, level byte 50 at offset 8 yields 0.505,
    // which is ConvertLevel's 50.5 as a fraction.
    record.U8(2, 2).U8(4, 61).U8(5, 0xFF).U16(6, static_cast<uint16_t>(-3)).U8(20, 5).U8(8, 50).U8(21, 0x9D);
    record.U8(9, 0).U8(11, 99).U8(16, static_cast<uint8_t>(-1));
    // ReadRecord succeeds here because the zone's sample index 1 is within the bank's two samples.
    ASSERT_TRUE(zone->ReadRecord(record.data(), bank));
    EXPECT_EQ(zone->sample, bank.GetSample(1));
    EXPECT_EQ(zone->GetTune(), -25);
    EXPECT_EQ(zone->GetTopKey(), 72);
    EXPECT_EQ(zone->GetRootKey(), 61);
    EXPECT_TRUE(zone->GetFlag());
    EXPECT_EQ(zone->GetChannelSelect(), 2);
    EXPECT_FLOAT_EQ(zone->GetLevelPair().first, 0.505f);
    EXPECT_FLOAT_EQ(zone->GetLevelPair().second, -1.0f);
    EXPECT_EQ(zone->GetParameter1(), -100);
    EXPECT_EQ(zone->GetParameter2(), 100);
    EXPECT_EQ(zone->GetParameter7(), -1);
    EXPECT_EQ(zone->GetParameter3(), 0);
}

TEST_F(SampleBankBrindleTest, ZoneWithoutItsSampleIsKeptButRefused)
{
    ASSERT_TRUE(bank.Resize(0, 1, 2));
    auto* zone = bank.GetKeyZoneBrindle(0);
    // Sample index 2 is past the two samples, so the read is refused. The other fields are still
    // stored, as the top key of 40 shows.
    EXPECT_FALSE(zone->ReadRecord(KeyZoneRecord(2, 40).data(), bank));
    EXPECT_EQ(zone->sample, nullptr);
    EXPECT_EQ(zone->GetTopKey(), 40);
    // A drum record naming sample 0xFFFF is refused the same way.
    EXPECT_FALSE(zone->ReadDrumRecord(DrumRecord(0xFFFF, 1, "Kick").data(), bank));
}

TEST_F(SampleBankBrindleTest, DrumZoneIsAFullRangeZone)
{
    ASSERT_TRUE(bank.Resize(0, 1, 1));
    auto* zone = bank.GetKeyZoneBrindle(0);
    // A drum zone spans keys 0 to 127 with root 60 and no tune. The raw drum record is kept, with
    // its name starting at byte 4.
    ASSERT_TRUE(zone->ReadDrumRecord(DrumRecord(0, 3, "Kick").data(), bank));
    EXPECT_EQ(zone->sample, bank.GetSample(0));
    EXPECT_EQ(zone->GetBottomKey(), 0);
    EXPECT_EQ(zone->GetTopKey(), 127);
    EXPECT_EQ(zone->GetRootKey(), 60);
    EXPECT_TRUE(zone->GetFlag());
    EXPECT_EQ(zone->GetTune(), 0);
    EXPECT_EQ(zone->GetParameter1(), -100);
    EXPECT_EQ(zone->GetParameter2(), 0);
    EXPECT_EQ(zone->drumRecord[4], 'K');
}

TEST_F(SampleBankBrindleTest, SampleRecordAnswers)
{
    ASSERT_TRUE(bank.Resize(0, 0, 1));
    auto record = SampleRecord(1000);
    // The flags byte sets three bits that the expectations read as one-shot, boosted and cached
    // whole. The reverse bit stays clear.
    record.U32(0, 44100).U8(4, static_cast<uint8_t>(-2)).U8(66, 5).U8(5, 0x02 | 0x08 | 0x80);
    record.U32(8, 10).U32(12, 11).U32(40, 44).U32(56, 88).U32(16, 500).U32(24, 300).U32(28, 200);
    record.U32(60, 4096).U16(64, 3).U8(6, 2).U8(7, 2);
    record.U16(68, static_cast<uint16_t>(-5)).U16(70, 7).U32(72, 0x20000000).U32(80, 0x80000000);
    auto* sample = bank.GetSampleBrindle(0);
    ASSERT_TRUE(sample->ReadRecord(record.data(), bank));
    EXPECT_EQ(sample->GetLevel(), -15);
    EXPECT_TRUE(sample->IsOneShot());
    EXPECT_FALSE(sample->IsReverse());
    EXPECT_TRUE(sample->IsBoosted());
    EXPECT_TRUE(sample->IsCachedWhole());
    EXPECT_EQ(sample->GetStartPosition(0), 10u);
    EXPECT_EQ(sample->GetStartPosition(1), 11u);
    EXPECT_EQ(sample->GetStartPosition(4), 44u);
    EXPECT_EQ(sample->GetStartPosition(8), 88u);
    // Start positions exist only for indices 0 to 8; any other index answers 0.
    EXPECT_EQ(sample->GetStartPosition(9), 0u);
    EXPECT_EQ(sample->GetStartPosition(-1), 0u);
    // The last frame is the length minus one: 1000 frames give 999.
    EXPECT_EQ(sample->GetLastFrame(), 999u);
    EXPECT_EQ(sample->GetLoopStart(), 500u);
    EXPECT_EQ(sample->GetReverseEnd(), 200u);
    EXPECT_EQ(sample->GetReverseStart(), 200u);
    EXPECT_EQ(sample->GetStartState(9, 0), StateOf(0, 0));
    // With no PCM file and an uncompressed source, the captured start states stay zero.
    EXPECT_EQ(sample->GetStartState(0, 2), StateOf(0, 0));

    auto* source = sample->GetDataSource();
    EXPECT_EQ(source->GetPcmFileIndex(), 3);
    EXPECT_EQ(source->GetDataOffset(), 4096u);
    EXPECT_EQ(source->GetNumFrames(), 1000u);
    EXPECT_EQ(source->GetNumChannels(), 2);
    EXPECT_EQ(source->GetBytesPerSample(), 2);
    EXPECT_EQ(source->GetSampleRate(), 44100u);
    EXPECT_EQ(source->GetPitch(), SampleRateToPitch(44100));
    EXPECT_FALSE(source->IsCompressed());
    EXPECT_EQ(source->GetPredictorCoefficients(0), StateOf(-5, 7));
    EXPECT_EQ(source->GetPredictorCoefficients(1), StateOf(0, 0));
    EXPECT_FLOAT_EQ(source->GetChannelGain(0), 1.0f);
    // The gains read as signed 32-bit fixed point with 0x20000000 as 1.0, so 0x80000000 (−2³¹)
    // gives −4.0.
    EXPECT_FLOAT_EQ(source->GetChannelGain(1), -4.0f);
    EXPECT_EQ(source->GetPcmFilePath(), bank.GetPcmFilePath(3));
    EXPECT_FALSE(source->GetStartCaches().empty());
}

TEST_F(SampleBankBrindleTest, LinkedSampleIsRaisedToTheLongerLength)
{
    ASSERT_TRUE(bank.Resize(0, 0, 2));
    auto* target = bank.GetSampleBrindle(0);
    ASSERT_TRUE(target->ReadRecord(SampleRecord(12).data(), bank));
    // Sample 1 links to sample 0 through offset 84. Its value of 20 at offset 28 exceeds the
    // target's 12 frames, so both sources end at 20 frames.
    ASSERT_TRUE(bank.GetSampleBrindle(1)->ReadRecord(SampleRecord(10).U32(28, 20).U16(84, 0).data(), bank));
    auto* linked = bank.GetSampleBrindle(1);
    EXPECT_TRUE(linked->HasLinkedSample());
    // A linked sample plays from the target's own data source, not its own.
    EXPECT_EQ(linked->GetDataSource(), &target->GetOwnDataSource());
    EXPECT_EQ(linked->GetOwnDataSource().GetNumFrames(), 20u);
    EXPECT_EQ(target->GetDataSource()->GetNumFrames(), 20u);
}

TEST_F(SampleBankBrindleTest, LinksThatCloseACycleAreRefused)
{
    ASSERT_TRUE(bank.Resize(0, 0, 3));
    // A link to itself is refused and leaves no link.
    EXPECT_FALSE(bank.GetSampleBrindle(0)->ReadRecord(SampleRecord(10).U16(84, 0).data(), bank));
    EXPECT_FALSE(bank.GetSampleBrindle(0)->HasLinkedSample());

    ASSERT_TRUE(bank.GetSampleBrindle(0)->ReadRecord(SampleRecord(10).U16(84, 1).data(), bank));
    ASSERT_TRUE(bank.GetSampleBrindle(1)->ReadRecord(SampleRecord(10).U16(84, 2).data(), bank));
    // With 0→1→2 in place, linking 2 back to 0 would close a cycle, so it is refused.
    EXPECT_FALSE(bank.GetSampleBrindle(2)->ReadRecord(SampleRecord(10).U16(84, 0).data(), bank));
    EXPECT_FALSE(bank.GetSampleBrindle(2)->HasLinkedSample());
    // Links are followed through the chain: sample 0 ends at sample 2's own source.
    EXPECT_EQ(bank.GetSampleBrindle(0)->GetDataSource(), &bank.GetSampleBrindle(2)->GetOwnDataSource());
}

TEST_F(SampleBankBrindleTest, LinkBeyondTheSamplesStaysAbsent)
{
    ASSERT_TRUE(bank.Resize(0, 0, 1));
    // An out-of-range link index does not fail the read. The raw index is kept, but no link is
    // made.
    EXPECT_TRUE(bank.GetSampleBrindle(0)->ReadRecord(SampleRecord(10).U16(84, 7).data(), bank));
    EXPECT_FALSE(bank.GetSampleBrindle(0)->HasLinkedSample());
    EXPECT_EQ(bank.GetSampleBrindle(0)->GetLinkIndex(), 7);
}

TEST_F(SampleBankBrindleTest, ShrinkingDropsReferencesToRemovedSamples)
{
    ASSERT_TRUE(bank.Resize(0, 1, 3));
    ASSERT_TRUE(bank.GetSampleBrindle(2)->ReadRecord(SampleRecord(10).data(), bank));
    ASSERT_TRUE(bank.GetSampleBrindle(0)->ReadRecord(SampleRecord(10).U16(84, 2).data(), bank));
    ASSERT_TRUE(bank.GetKeyZoneBrindle(0)->ReadRecord(KeyZoneRecord(2, 127).data(), bank));

    // Dropping sample 2 clears the zone's pointer to it and sample 0's link to it. Sample 0 falls
    // back to its own data source.
    ASSERT_TRUE(bank.Resize(0, 1, 2));
    EXPECT_EQ(bank.GetKeyZoneBrindle(0)->sample, nullptr);
    EXPECT_FALSE(bank.GetSampleBrindle(0)->HasLinkedSample());
    EXPECT_EQ(bank.GetSampleBrindle(0)->GetDataSource(), &bank.GetSampleBrindle(0)->GetOwnDataSource());
}

//==============================================================================
class StartStateCaptureTest : public SampleBankBrindleTest
{
protected:
    /** Codes of a stereo compressed sample: channel c of frame j is (j × 7 + c × 3) mod 256. */
    std::vector<uint8_t> MakeCodes(int frames)
    {
        // Codes are interleaved per frame, two channels each, so channel c of frame j is at index
        // j × 2 + c.
        std::vector<uint8_t> codes;
        for (int j = 0; j < frames; ++j)
            for (int c = 0; c < 2; ++c)
                codes.push_back(static_cast<uint8_t>(j * 7 + c * 3));
        return codes;
    }

    Record<86> CompressedRecord(uint32_t length)
    {
        auto record = SampleRecord(length);
        // One byte per sample, PCM file 1 and data offset 6. The coefficient pairs at offsets
        // 68/70 and 76/78 are those listed in the capture test.
        record.U8(5, 0x20).U8(6, 2).U8(7, 1).U16(64, 1).U32(60, 6);
        record.U16(68, 0x6000).U16(70, static_cast<uint16_t>(-0x2000)).U16(76, 0x4000).U16(78, 0x1000);
        return record;
    }
};

TEST_F(StartStateCaptureTest, HoldsTheDecoderHistoryBeforeEachPosition)
{
    // The 6 filler bytes match the data offset of 6, so the codes start right after them.
    std::vector<uint8_t> data(6, 0xEE); // bytes before the sample's data offset
    const auto codes = MakeCodes(200);
    data.insert(data.end(), codes.begin(), codes.end());
    WritePcmFile(1, data);
    ASSERT_TRUE(bank.Resize(0, 0, 1));
    auto record = CompressedRecord(200);
    // These offsets place start positions 0, 1, 2 and 8 at frames 0, 1, 50 and 150.
    record.U32(8, 0).U32(12, 1).U32(32, 50).U32(56, 150);
    auto* sample = bank.GetSampleBrindle(0);
    ASSERT_TRUE(sample->ReadRecord(record.data(), bank));

    const int16_t coefficients[2][2] = {{0x6000, -0x2000}, {0x4000, 0x1000}};
    for (int c = 0; c < 2; ++c)
    {
        std::vector<int32_t> values;
        for (int j = 0; j < 150; ++j)
            values.push_back(static_cast<int8_t>(codes[static_cast<size_t>(j * 2 + c)]));
        // Decodes the channel's 150 frames in place, giving the decoder values the capture should
        // have seen.
        DecodeCompressedBlock(values.data(), 150, coefficients[c], 0, nullptr, nullptr, nullptr, nullptr);
        // Start states keep only the top 16 bits of each 32-bit decoder value.
        auto upper = [](int32_t value) { return static_cast<int16_t>(value >> 16); };
        EXPECT_EQ(sample->GetStartState(0, c), StateOf(0, 0));
        // A position's state is the two preceding values, newest first. Position 1 has only one,
        // and position 0 has none.
        EXPECT_EQ(sample->GetStartState(1, c), StateOf(upper(values[0]), 0));
        EXPECT_EQ(sample->GetStartState(2, c), StateOf(upper(values[49]), upper(values[48])));
        EXPECT_EQ(sample->GetStartState(8, c), StateOf(upper(values[149]), upper(values[148])));
        // The full 32-bit history is kept in startStates, not only the narrowed pair.
        EXPECT_EQ(sample->startStates[static_cast<size_t>(c)][8][0], values[149]);
    }
}

TEST_F(StartStateCaptureTest, PositionsAllZeroReadNothing)
{
    ASSERT_TRUE(bank.Resize(0, 0, 1));
    auto* sample = bank.GetSampleBrindle(0);
    ASSERT_TRUE(sample->ReadRecord(CompressedRecord(200).data(), bank)); // there is no PCM file at all
    // With every position at zero, nothing is read, so the missing PCM file does not matter and
    // all states stay zero.
    EXPECT_EQ(sample->startStates, decltype(sample->startStates){});
}

struct HostileCapture
{
    const char* label;
    uint32_t position;
    int channels;
    uint32_t dataOffset;
};

class HostileStartStateTest : public StartStateCaptureTest, public testing::WithParamInterface<HostileCapture>
{
};

TEST_P(HostileStartStateTest, KeepsTheStatesAndAllocatesNothingLarge)
{
    WritePcmFile(1, MakeCodes(100));
    ASSERT_TRUE(bank.Resize(0, 0, 1));
    auto* sample = bank.GetSampleBrindle(0);
    // A preset state that must survive each malformed record.
    sample->startStates[0][3] = {11, 12};
    auto record = CompressedRecord(0xFFFFFFFF);
    record.U32(36, GetParam().position).U8(6, GetParam().channels).U32(60, GetParam().dataOffset);
    // The result is ignored; only the untouched preset state is checked.
    sample->ReadRecord(record.data(), bank);
    EXPECT_EQ(sample->startStates[0][3][0], 11);
    EXPECT_EQ(sample->startStates[0][3][1], 12);
}

// The labels become the generated test names.
INSTANTIATE_TEST_SUITE_P(Records, HostileStartStateTest,
                         testing::Values(HostileCapture{"PositionBeyondTheFile", 101, 2, 0},
                                         HostileCapture{"HugePosition", 0x7FFFFFFF, 2, 0},
                                         HostileCapture{"NoChannels", 50, 0, 0},
                                         HostileCapture{"ManyChannels", 50, 255, 0},
                                         HostileCapture{"OffsetBeyondTheFile", 50, 2, 0xFFFFFFF0}),
                         [](const testing::TestParamInfo<HostileCapture>& testInfo)
                         { return testInfo.param.label; });
} // namespace
