/*
 * Converts a legacy sample bank held in memory to the flat bank format, then checks the buffer
 * field by field and through SampleBankFlat. Each test resizes the bank and feeds builder records
 * into the multi-sample, key zone and sample readers. It then calls Convert, which verifies the
 * buffer before returning its root. The fixture owns the buffer, so root and table pointers stay
 * valid only until the next conversion. The comparison tests check that the flat bank's answers
 * match the legacy bank's own accessors.
 */
#include "Sample/Legacy/Model/SampleBankBrindle.h"

#include "../../SampleBankTesting.h"
#include "../LegacyRecordBuilder.h"
#include "Sample/Bank/SampleBankFlat.h"
#include "Sample/Bank/SampleStartCache.h"
#include "Sample/Format/SampleBankFile.h"
#include "Sample/Format/SampleBank_generated.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

using namespace Corvane;
using namespace LegacyTesting;
namespace Format = Corvane::SampleBankFormat;
using ObjectTesting::TempFolder;

namespace
{
// Start states in the converted bank are 16-bit pairs; this builds the expected pair.
std::pair<int16_t, int16_t> State(int a, int b)
{
    return {static_cast<int16_t>(a), static_cast<int16_t>(b)};
}

/** Whether the builder wrote a field; fields equal to their default are left out. */
template <typename TableType> bool HasField(const TableType* table, flatbuffers::voffset_t field)
{
    // Checks whether the field's vtable slot is present, which tells an omitted default apart from
    // a written value.
    return reinterpret_cast<const flatbuffers::Table*>(table)->CheckField(field);
}

class SampleBankBrindleFlatTest : public testing::Test
{
protected:
    // The second argument sets the bank number, which the empty-bank test reads back as 7.
    SampleBankBrindleFlatTest()
        : bank(environment.context, 7)
    {
        // Points the bank at the temporary folder, the same folder SampleBankFlat is given.
        bank.SetLocation(folder.path.string());
    }

    /** Converts the bank; the buffer must verify like any bank file read from disk. */
    const Format::SampleBankTable* Convert()
    {
        // Replaces the previous buffer, so pointers from an earlier Convert no longer apply.
        buffer = bank.ConvertToFlat();
        EXPECT_TRUE(SampleBankFile::VerifySampleBankMetadata(buffer.data(), buffer.size()));
        return SampleBankFile::GetRoot(buffer);
    }

    const Format::SampleTable* ConvertSample(const Record<86>& record)
    {
        // Resize takes the multi-sample, key zone and sample counts in that order, as used
        // throughout; here it leaves one sample.
        EXPECT_TRUE(bank.Resize(0, 0, 1));
        bank.GetSampleBrindle(0)->ReadRecord(record.data(), bank);
        return Convert()->samples()->Get(0);
    }

    /** The converted bank opened as the voice models see it. */
    std::unique_ptr<SampleBankFlat> OpenConverted()
    {
        Convert();
        return std::make_unique<SampleBankFlat>(environment.context, buffer, folder.path.string(), false);
    }

    // Declared before the bank, so the context and the folder already exist when the bank is
    // constructed and located.
    SampleTesting::BankEnvironment environment;
    TempFolder folder;
    SampleBankBrindle bank;
    std::vector<uint8_t> buffer;
};

TEST_F(SampleBankBrindleFlatTest, EmptyBankGivesARootWithEmptyLists)
{
    const auto* root = Convert();
    ASSERT_GE(buffer.size(), 8u);
    // Bytes 4 to 7 of a flatbuffer hold its file identifier.
    EXPECT_EQ(std::string(buffer.begin() + 4, buffer.begin() + 8), "ZBnk");
    EXPECT_EQ(root->bank_number(), 7);
    EXPECT_EQ(root->origin()->str(), "Zelm");
    ASSERT_NE(root->name(), nullptr);
    EXPECT_EQ(root->name()->str(), "");
    EXPECT_EQ(root->multisamples()->size(), 0u);
    EXPECT_EQ(root->samples()->size(), 0u);
    // An unset optional string reads as null, unlike name, which is written even when empty.
    EXPECT_EQ(root->reserved_text(), nullptr);
}

TEST_F(SampleBankBrindleFlatTest, SameBankGivesTheSameBuffer)
{
    ASSERT_TRUE(bank.Resize(1, 1, 1));
    bank.GetMultiSampleBrindle(0)->ReadRecord(MultiSampleRecord(0, 1, "Piano").data());
    bank.GetKeyZoneBrindle(0)->ReadRecord(KeyZoneRecord(0, 127).data(), bank);
    bank.GetSampleBrindle(0)->ReadRecord(SampleRecord(100).data(), bank);
    // Conversion is deterministic: two calls on an unchanged bank give identical bytes.
    EXPECT_EQ(bank.ConvertToFlat(), bank.ConvertToFlat());
}

struct StartsCase
{
    const char* label;
    std::array<uint32_t, 6> starts;
    std::vector<uint32_t> expected;
};

class StartsOneToSixTest : public SampleBankBrindleFlatTest, public testing::WithParamInterface<StartsCase>
{
};

TEST_P(StartsOneToSixTest, KeepsThePositionsUpToTheLastDistinctOne)
{
    auto record = SampleRecord(1000);
    // Start 1 sits at offset 12, and starts 2 to 6 sit at offsets 32 to 48, four bytes apart.
    record.U32(12, GetParam().starts[0]);
    for (size_t k = 1; k < 6; ++k)
        record.U32(32 + 4 * (k - 1), GetParam().starts[k]);
    const auto* sample = ConvertSample(record);
    const auto* starts = sample->starts_1_to_6();
    const auto* states = sample->start_states()->states_1_to_6();
    // When no position is kept, neither the positions nor their states are written.
    if (GetParam().expected.empty())
    {
        EXPECT_EQ(starts, nullptr);
        EXPECT_EQ(states, nullptr);
        return;
    }
    ASSERT_NE(starts, nullptr);
    EXPECT_EQ(std::vector<uint32_t>(starts->begin(), starts->end()), GetParam().expected);
    ASSERT_NE(states, nullptr);
    // One state entry is written for each kept position.
    EXPECT_EQ(states->size(), GetParam().expected.size());
}

// Positions at or past the length become length − 1, so 5000 becomes 999 for 1000 frames. Trailing
// repeats are dropped, so a clamped run of three 999s keeps one.
INSTANTIATE_TEST_SUITE_P(
    Positions, StartsOneToSixTest,
    testing::Values(StartsCase{"RepeatsDropped", {100, 200, 200, 0, 0, 0}, {100, 200}},
                    StartsCase{"OnlyTheLast", {0, 0, 0, 0, 0, 300}, {0, 0, 0, 0, 0, 300}},
                    StartsCase{"BeyondTheLengthIsClamped", {5000, 0, 0, 0, 0, 0}, {999}},
                    StartsCase{"AllZero", {0, 0, 0, 0, 0, 0}, {}},
                    StartsCase{"ClampedRepeats", {999, 1500, 2000, 0, 0, 0}, {999}}),
    [](const testing::TestParamInfo<StartsCase>& testInfo) { return testInfo.param.label; });

TEST_F(SampleBankBrindleFlatTest, SampleFieldsAndTheirDefaults)
{
    auto record = SampleRecord(1000);
    // The length is 1000, so the start of 5000 at offset 8 and the loop start of 2000 at offset 16
    // both clamp to 999. Offset 24 holds 50 and offset 28 holds 20.
    record.U32(8, 5000).U32(16, 2000).U32(52, 300).U32(56, 300).U32(24, 50).U32(28, 20);
    record.U8(4, 3).U8(66, static_cast<uint8_t>(-4)).U8(5, 0x02 | 0x04);
    const auto* sample = ConvertSample(record);
    EXPECT_EQ(sample->data_type(), Format::SampleData_SampleDataTable);
    EXPECT_EQ(sample->start_0(), 999u);
    EXPECT_EQ(sample->loop_start(), 999u);
    EXPECT_EQ(sample->frame_count(), 1000u);
    EXPECT_EQ(sample->start_8(), 300u);
    EXPECT_FALSE(HasField(sample, Format::SampleTable::VT_START_7));
    EXPECT_EQ(sample->reverse_end(), 20u);
    // The reverse start of 50 is read back as 20, the reverse end.
    EXPECT_EQ(sample->reverse_start(), 20u);
    EXPECT_FLOAT_EQ(sample->level(), 2.6f);
    EXPECT_TRUE(sample->one_shot());
    EXPECT_TRUE(sample->reverse());
    // Fields equal to their default are left out, so an absent field here means the default value.
    EXPECT_FALSE(HasField(sample, Format::SampleTable::VT_BOOSTED));

    const auto* data = sample->data_as_SampleDataTable();
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->bytes_per_sample(), 2);
    EXPECT_FALSE(HasField(data, Format::SampleDataTable::VT_CHANNELS));
    EXPECT_FALSE(HasField(data, Format::SampleDataTable::VT_PITCH));
    // An uncompressed sample still writes empty coding and reserved lists, and a precache list.
    EXPECT_EQ(data->channel_coding()->size(), 0u);
    EXPECT_EQ(data->reserved_ranges()->size(), 0u);
    ASSERT_NE(data->precache_ranges(), nullptr);
}

TEST_F(SampleBankBrindleFlatTest, EmptySampleClampsNothing)
{
    // With length 0, the positions pass through unclamped.
    const auto* sample = ConvertSample(SampleRecord(0).U32(8, 77).U32(16, 88).U32(56, 99));
    EXPECT_EQ(sample->start_0(), 77u);
    EXPECT_EQ(sample->loop_start(), 88u);
    EXPECT_FALSE(HasField(sample, Format::SampleTable::VT_START_8)); // not below the length
}

TEST_F(SampleBankBrindleFlatTest, DataOfACompressedStereoSample)
{
    auto record = SampleRecord(100);
    // Byte 5 set to 0x20 marks the sample compressed, and byte 6 gives two channels. Offsets 68 to
    // 72 and 76 to 80 hold each channel's two coefficients and its gain.
    record.U32(0, 44100).U8(5, 0x20).U8(6, 2).U8(7, 1).U16(64, 257).U32(60, 1234);
    record.U16(68, 0xFFFF).U16(70, 2).U32(72, 0x80000000).U16(76, 3).U16(78, 4).U32(80, 0x20000000);
    const auto* data = ConvertSample(record)->data_as_SampleDataTable();
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->file_index(), 1);
    EXPECT_EQ(data->byte_offset(), 1234u);
    EXPECT_EQ(data->frames(), 100u);
    EXPECT_EQ(data->sample_rate(), 44100u);
    EXPECT_EQ(data->channels(), 2);
    EXPECT_FALSE(HasField(data, Format::SampleDataTable::VT_BYTES_PER_SAMPLE));
    EXPECT_EQ(data->compressed(), 1);
    EXPECT_NEAR(data->pitch(), -1.4671, 1e-4);
    ASSERT_EQ(data->channel_coding()->size(), 2u);
    const auto* coding0 = data->channel_coding()->Get(0);
    // Coefficients are widened without sign extension, so 0xFFFF stays 65535.
    EXPECT_EQ(std::vector<int32_t>(coding0->predictor_coefficients()->begin(),
                                   coding0->predictor_coefficients()->end()),
              (std::vector<int32_t>{0xFFFF, 2}));
    // The gain reads as a signed 32-bit value over 2^29: 0x80000000 is −2^31 / 2^29 = −4, and
    // 0x20000000 on channel 1 is 1.
    EXPECT_FLOAT_EQ(coding0->gain(), -4.0f);
    EXPECT_FLOAT_EQ(bank.GetSample(0)->GetDataSource()->GetChannelGain(0), -4.0f);
    EXPECT_FLOAT_EQ(data->channel_coding()->Get(1)->gain(), 1.0f);
}

TEST_F(SampleBankBrindleFlatTest, ChannelCodingSurvivesTheConversion)
{
    struct Case
    {
        uint32_t gain0, gain1;
        uint16_t coefficients[4];
    };
    // Covers both gain signs and extreme coefficient values; the flat data source must match the
    // legacy one exactly.
    const Case cases[] = {
        {0x80000000, 0xE0000000, {0xFFFF, 0x8000, 0x7FFF, 0x0001}}, // negative gains -4 and -1
        {0xFFFFFFFF, 0x7FFFFFFF, {0, 0, 0xFFFE, 0x1234}},           // the smallest negative, the largest
        {0x20000000, 0, {1, 2, 3, 4}},
    };
    for (const Case& c : cases)
    {
        auto record = SampleRecord(100);
        record.U8(5, 0x20).U8(6, 2).U32(72, c.gain0).U32(80, c.gain1);
        record.U16(68, c.coefficients[0]).U16(70, c.coefficients[1]);
        record.U16(76, c.coefficients[2]).U16(78, c.coefficients[3]);
        // Each case refills the single sample before converting again.
        ASSERT_TRUE(bank.Resize(0, 0, 1));
        bank.GetSampleBrindle(0)->ReadRecord(record.data(), bank);
        const auto flat = OpenConverted();
        const auto* legacy = bank.GetSample(0)->GetDataSource();
        const auto* converted = flat->GetSample(0)->GetDataSource();
        for (int channel = 0; channel < 2; ++channel)
        {
            EXPECT_FLOAT_EQ(converted->GetChannelGain(channel), legacy->GetChannelGain(channel))
                << std::hex << c.gain0 << " channel " << channel;
            EXPECT_EQ(converted->GetPredictorCoefficients(channel), legacy->GetPredictorCoefficients(channel))
                << std::hex << c.gain0 << " channel " << channel;
        }
    }
}

TEST_F(SampleBankBrindleFlatTest, LinkedSamplesKeepTheirIndex)
{
    ASSERT_TRUE(bank.Resize(0, 0, 2));
    bank.GetSampleBrindle(0)->ReadRecord(SampleRecord(10).data(), bank);
    // Replacing the 0xFFFF at offset 84 with 0 links sample 1 to sample 0.
    bank.GetSampleBrindle(1)->ReadRecord(SampleRecord(10).U16(84, 0).data(), bank);
    const auto* sample = Convert()->samples()->Get(1);
    EXPECT_EQ(sample->data_type(), Format::SampleData_SampleLinkTable);
    EXPECT_EQ(sample->data_as_SampleLinkTable()->sample_index(), 0);
}

struct LevelPairCase
{
    const char* label;
    int first;
    int second;
    std::vector<float> expected;
};

class LevelPairTest : public SampleBankBrindleFlatTest, public testing::WithParamInterface<LevelPairCase>
{
};

TEST_P(LevelPairTest, WritesOnlyTheValuesThatMatter)
{
    ASSERT_TRUE(bank.Resize(1, 1, 1));
    bank.GetMultiSampleBrindle(0)->ReadRecord(MultiSampleRecord(0, 1, "Pad").data());
    bank.GetKeyZoneBrindle(0)->ReadRecord(
        KeyZoneRecord(0, 127).U8(8, GetParam().first).U8(21, GetParam().second).data(), bank);
    // Key zone bytes 8 and 21 give the two levels.
    const auto* levels = Convert()->multisamples()->Get(0)->key_zones()->Get(0)->level_pair();
    ASSERT_NE(levels, nullptr);
    EXPECT_EQ(std::vector<float>(levels->begin(), levels->end()), GetParam().expected);
}

// A trailing zero level is dropped, and two zeros give an empty list that is still present. A
// leading zero is kept when the second level is set.
INSTANTIATE_TEST_SUITE_P(Levels, LevelPairTest,
                         testing::Values(LevelPairCase{"Both", 0, 50, {0.0f, 50.5f}},
                                         LevelPairCase{"FirstOnly", 25, 0, {25.3f}},
                                         LevelPairCase{"Neither", 0, 0, {}}),
                         [](const testing::TestParamInfo<LevelPairCase>& testInfo)
                         { return testInfo.param.label; });

TEST_F(SampleBankBrindleFlatTest, KeyZoneParametersOnlyWhenOneIsSet)
{
    ASSERT_TRUE(bank.Resize(1, 2, 1));
    bank.GetMultiSampleBrindle(0)->ReadRecord(MultiSampleRecord(0, 2, "Keys").data());
    bank.GetKeyZoneBrindle(0)->ReadRecord(KeyZoneRecord(0, 59).data(), bank);
    // Byte 9 moves off the neutral 64 and byte 12 is set, so this zone writes parameters; the
    // first zone writes none.
    bank.GetKeyZoneBrindle(1)->ReadRecord(KeyZoneRecord(0, 127).U8(9, 127).U8(12, 10).U8(2, 7).data(), bank);
    const auto* zones = Convert()->multisamples()->Get(0)->key_zones();
    ASSERT_EQ(zones->size(), 2u);
    EXPECT_EQ(zones->Get(0)->parameters(), nullptr);
    ASSERT_NE(zones->Get(1)->parameters(), nullptr);
    EXPECT_FLOAT_EQ(zones->Get(1)->parameters()->parameter_1(), 100.00000762939453f);
    EXPECT_FLOAT_EQ(zones->Get(1)->parameters()->parameter_3(), 10.1f);
    EXPECT_EQ(zones->Get(1)->sample()->channel_select(), 0); // 7 lies outside both formats
}

TEST_F(SampleBankBrindleFlatTest, ConvertedBankAnswersAsTheLegacyBank)
{
    ASSERT_TRUE(bank.Resize(2, 3, 2));
    bank.SetName("Strings Bank");
    // Violins-L loses its suffix in the converted name, as checked below.
    bank.GetMultiSampleBrindle(0)->ReadRecord(MultiSampleRecord(0, 2, "Violins-L").U8(3, 4).data());
    bank.GetMultiSampleBrindle(1)->ReadRecord(MultiSampleRecord(2, 1, "Cello__").data());
    auto zone0 = KeyZoneRecord(0, 59);
    zone0.U8(2, 1)
        .U8(5, 1)
        .U16(6, static_cast<uint16_t>(-3))
        .U8(20, 5)
        .U8(8, 50)
        .U8(21, 20)
        .U8(9, 0)
        .U8(13, 33);
    bank.GetKeyZoneBrindle(0)->ReadRecord(zone0.data(), bank);
    bank.GetKeyZoneBrindle(1)->ReadRecord(KeyZoneRecord(1, 127).data(), bank);
    // Set after the record is read, so this field change alone must carry through the conversion.
    bank.GetKeyZoneBrindle(1)->bottomKey = 60;
    bank.GetKeyZoneBrindle(2)->ReadRecord(KeyZoneRecord(1, 127).data(), bank);
    auto sample0 = SampleRecord(20000);
    sample0.U32(8, 10).U32(12, 100).U32(32, 200).U32(52, 300).U32(56, 400).U32(16, 500).U32(24, 30).U32(28,
                                                                                                        20);
    bank.GetSampleBrindle(0)->ReadRecord(sample0.data(), bank);
    // Reverse end 0 for a 50-frame sample.
    bank.GetSampleBrindle(1)->ReadRecord(SampleRecord(50).U32(28, 0).data(), bank);
    const auto flat = OpenConverted();

    EXPECT_EQ(flat->GetName(), "Strings Bank");
    ASSERT_EQ(flat->GetNumMultiSamples(), 2);
    ASSERT_EQ(flat->GetNumSamples(), 2);
    for (int m = 0; m < 2; ++m)
    {
        auto* legacy = bank.GetMultiSample(m);
        auto* converted = flat->GetMultiSample(m);
        EXPECT_EQ(converted->GetName(), legacy->GetName());
        EXPECT_EQ(converted->GetAttribute(), legacy->GetAttribute());
        ASSERT_EQ(converted->GetNumKeyZones(), legacy->GetNumKeyZones());
        for (int z = 0; z < legacy->GetNumKeyZones(); ++z)
        {
            auto* a = legacy->GetKeyZone(z);
            auto* b = converted->GetKeyZone(z);
            EXPECT_EQ(b->GetTune(), a->GetTune());
            EXPECT_EQ(b->GetRootKey(), a->GetRootKey());
            EXPECT_EQ(b->GetBottomKey(), a->GetBottomKey());
            EXPECT_EQ(b->GetTopKey(), a->GetTopKey());
            EXPECT_EQ(b->GetFlag(), a->GetFlag());
            EXPECT_FLOAT_EQ(b->GetLevelPair().first, a->GetLevelPair().first);
            EXPECT_FLOAT_EQ(b->GetLevelPair().second, a->GetLevelPair().second);
            EXPECT_EQ(b->GetParameter1(), a->GetParameter1());
            EXPECT_EQ(b->GetParameter4(), a->GetParameter4());
            EXPECT_EQ(b->GetChannelSelect(), a->GetChannelSelect());
        }
    }
    EXPECT_EQ(flat->GetMultiSample(0)->GetName(), "Violins");
    EXPECT_EQ(flat->GetMultiSample(0)->GetKeyZone(0)->GetTune(), -25);

    auto* legacy = bank.GetSample(0);
    auto* converted = flat->GetSample(0);
    for (int k = 0; k < 9; ++k)
        EXPECT_EQ(converted->GetStartPosition(k), legacy->GetStartPosition(k)) << k;
    EXPECT_EQ(converted->GetLastFrame(), legacy->GetLastFrame());
    EXPECT_EQ(converted->GetLoopStart(), legacy->GetLoopStart());
    EXPECT_EQ(converted->GetReverseStart(), legacy->GetReverseStart());
    EXPECT_EQ(legacy->GetReverseEnd(), 20u);
    // The converted reverse end is one below the legacy value. A legacy 0 becomes the last frame,
    // 49 of 50.
    EXPECT_EQ(converted->GetReverseEnd(), 19u);
    EXPECT_EQ(bank.GetSample(1)->GetReverseEnd(), 0u);
    EXPECT_EQ(flat->GetSample(1)->GetReverseEnd(), 49u);

    // The start caches the legacy sample prepared travel as precache ranges.
    const auto& legacyCaches = legacy->GetDataSource()->GetStartCaches();
    const auto& convertedCaches = converted->GetDataSource()->GetStartCaches();
    ASSERT_EQ(convertedCaches.size(), legacyCaches.size());
    for (size_t i = 0; i < legacyCaches.size(); ++i)
    {
        EXPECT_EQ(convertedCaches[i]->GetFirst(), legacyCaches[i]->GetFirst());
        EXPECT_EQ(convertedCaches[i]->GetLast(), legacyCaches[i]->GetLast());
    }
}

TEST_F(SampleBankBrindleFlatTest, CapturedStartStatesAreCarriedOver)
{
    ASSERT_TRUE(bank.Resize(0, 0, 1));
    auto* sample = bank.GetSampleBrindle(0);
    sample->ReadRecord(SampleRecord(1000).U32(8, 0).U32(12, 100).U32(32, 200).U32(56, 300).data(), bank);
    // startStates is indexed by channel and then position, while GetStartState takes position and
    // then channel. The converted pair keeps each value's upper 16 bits, so 0x10000 reads as 1.
    sample->startStates[0][1] = {0x10000, 0x20000};
    sample->startStates[1][1] = {0x30000, 0};
    sample->startStates[0][8] = {0x40000, 0x50000};
    const auto flat = OpenConverted();
    auto* converted = flat->GetSample(0);
    EXPECT_EQ(converted->GetStartState(1, 0), State(1, 2));
    EXPECT_EQ(converted->GetStartState(1, 1), State(3, 0));
    // Position 2 has a start but no captured state, so it reads as zeros.
    EXPECT_EQ(converted->GetStartState(2, 0), State(0, 0));
    EXPECT_EQ(converted->GetStartState(8, 0), State(4, 5));
    const auto* states = SampleBankFile::GetRoot(buffer)->samples()->Get(0)->start_states();
    EXPECT_EQ(states->state_0(), nullptr);
    EXPECT_EQ(states->state_7(), nullptr);
    ASSERT_NE(states->states_1_to_6(), nullptr);
    // Only positions 1 and 2 have starts in this record, so two entries.
    EXPECT_EQ(states->states_1_to_6()->size(), 2u);
    EXPECT_EQ(states->states_1_to_6()->Get(1)->channel_states()->size(),
              1u); // always written, channel 0 only
}
} // namespace
