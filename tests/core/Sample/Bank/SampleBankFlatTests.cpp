/*
 * Tests a flat sample bank that answers every query by reading a metadata buffer built by
 * BuildBankMetadata from a BankDescription. RichBank fills a description with edge values: a
 * stereo compressed sample, a second sample linked to it, and two multisamples. MakeBank wraps a
 * description as a bank at a given location. WalkEverything asks every getter in turn, so a
 * sanitizer can catch a read outside the buffer. The tests cover the getters, ids derived from
 * origin and bank number, pitch conversion, validation against the PCM files on disk, the packaged
 * layout, and buffers with single bits flipped.
 */
#include "Sample/Bank/SampleBankFlat.h"

#include "../SampleBankGenerator.h"
#include "../SampleBankTesting.h"
#include "Sample/Bank/SampleStartCache.h"
#include "Sample/Format/SampleBankFile.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace Corvane;
using namespace SampleTesting;
using ObjectTesting::TempFolder;

namespace
{
// Narrows both values to int16_t so they compare directly with what GetStartState and
// GetPredictorCoefficients return.
std::pair<int16_t, int16_t> Pair(int a, int b)
{
    return {static_cast<int16_t>(a), static_cast<int16_t>(b)};
}

// The values are chosen so each conversion shows up in the reads. Frames 5000 give last frame
// 4999. Pitch 1.5 reads back as 98304, which is 1.5 × 65536. The coefficient 0x1FFFF reads back as
// -1, its low 16 bits taken as int16_t, while the three-entry second set reads as (0, 0). The zone
// parameters 2.5, -2.5 and 0.4 read back as 3, -3 and 0.
BankDescription RichBank()
{
    BankDescription bank;
    auto& s = bank.samples[0];
    s.frames = 5000;
    s.frameCount = std::nullopt;
    s.channels = 2;
    s.byteOffset = 100;
    s.pitch = 1.5f;
    s.compressed = 1;
    s.coefficients = {{0x1FFFF, 3}, {1, 2, 3}};
    s.gains = {0.5f, 2.0f};
    s.starts1To6 = {11, 12};
    s.start0 = 5;
    s.start7 = 77;
    s.start8 = 88;
    s.loopStart = 40;
    s.level = -1.27f;
    s.reverse = true;
    s.withStartStates = true;
    s.ranges = {{0, 100, 4099}};

    // A sample with linkTo set shares the data source of sample 0 but keeps its own frame count
    // and reverse points. A count of 10 gives last frame 9, and reverse end 7 reads back as 6.
    SampleDescription linked;
    linked.linkTo = 0;
    linked.frameCount = 10;
    linked.reverseEnd = 7;
    linked.reverseStart = 3;
    bank.samples.push_back(linked);

    auto& m = bank.multiSamples[0];
    m.name = "Piano";
    m.labels = {"bright", "soft"};
    m.attribute = 3;
    KeyZoneDescription zone;
    zone.sampleIndex = 1;
    zone.channelSelect = 2;
    zone.tune = 1.25f;
    zone.levelPair = {50.0f};
    zone.parameters = std::vector<float>{2.5f, -2.5f, 0.4f};
    m.zones = {KeyZoneDescription(), zone};
    // -1.25 reads back as tune -13 and the other zone's 1.25 as 13, so the tune is scaled by ten
    // and rounded half away from zero. Channel select 3 reads back as 0, while the other zone's 2
    // is kept.
    m.zones[0].tune = -1.25f;
    m.zones[0].channelSelect = 3;

    MultiSampleDescription second;
    second.name = "Pad";
    second.origin = "Quem";
    // A second multisample with an explicit uuid shows that a stored id is returned as it stands
    // rather than derived from the bank.
    second.uuid = SampleObjectId::MakeMultiSampleId(2, 9, 4).ToByteString();
    bank.multiSamples.push_back(second);
    return bank;
}

std::unique_ptr<SampleBankFlat> MakeBank(BankEnvironment& environment, const BankDescription& description,
                                         const std::string& location = "/nowhere")
{
    // The final false builds a plain bank that reads PCM files from the location folder, as
    // opposed to the packaged form tested in PackagedBankNeedsItsBlocks.
    return std::make_unique<SampleBankFlat>(environment.context, BuildBankMetadata(description), location,
                                            false);
}

// Reads a float into the sum as 0 or 1, 0 only for NaN. Adding the float itself could mean
// converting a NaN or huge value to an integer, which is undefined.
int64_t Touch(float value)
{
    return value == value ? 1 : 0;
}

// Asks the bank every question the voices may ask, so that a sanitizer sees any read out of place.
uint64_t WalkEverything(SampleBankBase& bank)
{
    // Every answer is folded into sum so that each getter really runs. Callers ignore the total;
    // only the reads matter.
    uint64_t sum = static_cast<int64_t>(bank.GetName().size()) + bank.GetNumPcmFiles();
    for (int m = 0; m < bank.GetNumMultiSamples(); ++m)
    {
        auto* multi = bank.GetMultiSample(m);
        sum += static_cast<uint64_t>(multi->GetName().size() + multi->GetOriginName().size()) +
               multi->GetAttribute() + multi->GetObjectId().bytes[0] +
               static_cast<int64_t>(multi->GetLabels().size());
        for (int z = 0; z < multi->GetNumKeyZones(); ++z)
        {
            auto* zone = multi->GetKeyZone(z);
            // zone->sample is compared with null rather than dereferenced, since a corrupted
            // buffer may leave a zone without a sample.
            sum += zone->GetTune() + zone->GetRootKey() + zone->GetBottomKey() + zone->GetTopKey() +
                   zone->GetFlag() + Touch(zone->GetLevelPair().first) + zone->GetParameter1() +
                   zone->GetParameter7() + zone->GetChannelSelect() + zone->HasParameters() +
                   (zone->sample != nullptr);
        }
    }
    for (int i = 0; i < bank.GetNumSamples(); ++i)
    {
        auto* sample = bank.GetSample(i);
        sum += sample->GetLevel() + sample->IsOneShot() + sample->IsReverse() + sample->GetLastFrame() +
               sample->GetLoopStart() + sample->GetReverseEnd() + sample->GetReverseStart();
        // Start points 0 to 8 are the nine the sample stores; channels 0 and 1 are read even on
        // mono sources.
        for (int p = 0; p < 9; ++p)
            sum += sample->GetStartPosition(p) + sample->GetStartState(p, 0).first +
                   sample->GetStartState(p, 1).second;
        auto* source = sample->GetDataSource();
        sum += source->GetPcmFileIndex() + source->GetDataOffset() + source->GetNumFrames() +
               source->GetNumChannels() + source->GetBytesPerSample() + source->GetPitch() +
               source->GetSampleRate() + source->IsCompressed() + source->GetPredictorCoefficients(0).first +
               Touch(source->GetChannelGain(1)) + static_cast<int64_t>(source->GetStartCaches().size());
    }
    return sum;
}
} // namespace

TEST(SampleBankFlatTests, AnswersEveryQuestionFromTheBuffer)
{
    BankEnvironment environment;
    auto bank = MakeBank(environment, RichBank());

    EXPECT_EQ(bank->GetName(), "Test Bank");
    EXPECT_EQ(bank->GetNumMultiSamples(), 2);
    EXPECT_EQ(bank->GetNumSamples(), 2);
    // Indices on either side of the two samples must give null rather than read past the tables.
    EXPECT_EQ(bank->GetSample(-1), nullptr);
    EXPECT_EQ(bank->GetSample(2), nullptr);
    EXPECT_EQ(bank->GetMultiSample(2), nullptr);
    // The bank's own origin name is empty even though its multisample reports "Zelm", so the two
    // are stored separately.
    EXPECT_EQ(bank->GetOriginName(), "");
    EXPECT_EQ(bank->GetBankObjectId(), SampleObjectId::MakeBankId(0, 7));

    auto* piano = bank->GetMultiSample(0);
    EXPECT_EQ(piano->GetName(), "Piano");
    EXPECT_EQ(piano->GetOriginName(), "Zelm");
    EXPECT_EQ(piano->GetObjectId(), SampleObjectId::MakeMultiSampleId(0, 7, 0));
    EXPECT_EQ(piano->GetAttribute(), 3);
    EXPECT_EQ(piano->GetLabels(), (std::vector<std::string>{"bright", "soft"}));
    ASSERT_EQ(piano->GetNumKeyZones(), 2);
    EXPECT_EQ(piano->GetKeyZone(2), nullptr);

    auto* plain = piano->GetKeyZone(0);
    EXPECT_EQ(plain->GetTune(), -13); // round half away from zero
    EXPECT_EQ(plain->GetChannelSelect(), 0);
    EXPECT_FALSE(plain->HasParameters());
    EXPECT_EQ(plain->GetParameter3(), 0);
    EXPECT_EQ(plain->sample, bank->GetSample(0));

    auto* zone = piano->GetKeyZone(1);
    EXPECT_EQ(zone->GetTune(), 13);
    EXPECT_EQ(zone->GetChannelSelect(), 2);
    EXPECT_EQ(zone->GetLevelPair(), (std::pair<float, float>(0.5f, 0.0f)));
    EXPECT_TRUE(zone->HasParameters());
    EXPECT_EQ(zone->GetParameter1(), 3);
    EXPECT_EQ(zone->GetParameter2(), -3);
    EXPECT_EQ(zone->GetParameter3(), 0);
    EXPECT_EQ(zone->sample, bank->GetSample(1));

    auto* pad = bank->GetMultiSample(1);
    EXPECT_EQ(pad->GetOriginName(), "Quem");
    EXPECT_EQ(pad->GetObjectId(), SampleObjectId::MakeMultiSampleId(2, 9, 4));

    auto* sample = bank->GetSample(0);
    EXPECT_FALSE(sample->HasLinkedSample());
    EXPECT_EQ(sample->GetLevel(), -12);
    EXPECT_TRUE(sample->IsReverse());
    EXPECT_EQ(sample->GetLastFrame(), 4999u);
    EXPECT_EQ(sample->GetLoopStart(), 40u);
    // The tenth entry asks for start point 9, one past the nine stored, and expects 0. Start
    // points 3 to 6 were never given, so they read as 0 too.
    const uint32_t starts[] = {5, 11, 12, 0, 0, 0, 0, 77, 88, 0};
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(sample->GetStartPosition(i), starts[i]) << i;
    EXPECT_EQ(sample->GetReverseEnd(), 4999u);
    // Reverse start equals start0 (5) and reverse end equals the last frame (4999), since this
    // sample gave neither reverse point.
    EXPECT_EQ(sample->GetReverseStart(), 5u);
    EXPECT_EQ(sample->GetStartState(0, 0), Pair(3, -5));
    EXPECT_EQ(sample->GetStartState(7, 0), Pair(7, 0));
    EXPECT_EQ(sample->GetStartState(1, 0), Pair(1, 2));
    EXPECT_EQ(sample->GetStartState(2, 0), Pair(0, 0));
    EXPECT_EQ(sample->GetStartState(8, 0), Pair(0, 0));
    EXPECT_EQ(sample->GetStartState(0, 1), Pair(0, 0));

    auto* source = sample->GetDataSource();
    EXPECT_EQ(source->GetPitch(), 98304);
    EXPECT_TRUE(source->IsCompressed());
    EXPECT_EQ(source->GetNumChannels(), 2);
    EXPECT_EQ(source->GetBytesPerSample(), 2);
    EXPECT_EQ(source->GetDataOffset(), 100u);
    EXPECT_EQ(source->GetPredictorCoefficients(0), Pair(-1, 3));
    EXPECT_EQ(source->GetPredictorCoefficients(1), Pair(0, 0));
    EXPECT_EQ(source->GetChannelGain(0), 0.5f);
    // A channel index past the two channels gives a gain of 1.0, not a read out of range.
    EXPECT_EQ(source->GetChannelGain(2), 1.0f);
    // The PCM file path joins the bank location with the PCM file id's string for origin 0, bank 7
    // and file 0.
    EXPECT_EQ(source->GetPcmFilePath(), "/nowhere/" + SampleObjectId::MakePcmFileId(0, 7, 0).ToString());

    auto* linked = bank->GetSample(1);
    EXPECT_TRUE(linked->HasLinkedSample());
    // The linked sample returns the very same data source object, not a copy.
    EXPECT_EQ(linked->GetDataSource(), source);
    EXPECT_EQ(linked->GetLastFrame(), 9u);
    EXPECT_EQ(linked->GetReverseEnd(), 6u);
    EXPECT_EQ(linked->GetReverseStart(), 3u);
}

TEST(SampleBankFlatTests, BankIdComesFromOriginAndBankNumber)
{
    // Origin names map to the id's origin byte: "Zelm" to 0, "Quem" to 1, "User" to 2, and
    // anything else or nothing to 255. The bank number is kept modulo 65536, so 70000 becomes
    // 4464.
    const struct
    {
        std::optional<std::string> origin;
        int32_t number;
        uint8_t expectedOrigin;
        uint16_t expectedNumber;
    } cases[] = {{"User", 5, 2, 5},
                 {"Quem", 5, 1, 5},
                 {"Other", 5, 255, 5},
                 {std::nullopt, 5, 255, 5},
                 {"Zelm", 70000, 0, 70000 % 65536}};
    for (const auto& c : cases)
    {
        BankEnvironment environment;
        BankDescription description;
        description.origin = c.origin;
        description.bankNumber = c.number;
        auto bank = MakeBank(environment, description);
        EXPECT_EQ(bank->GetBankObjectId(), SampleObjectId::MakeBankId(c.expectedOrigin, c.expectedNumber))
            << c.origin.value_or("(none)");
        // The base product plays every bank but user banks.
        EXPECT_EQ(bank->IsSampleBankEnabled(), c.expectedOrigin != 2);
    }
}

TEST(SampleBankFlatTests, FactoryContentNeedsFactoryMultisampleIds)
{
    BankEnvironment environment;
    // A default description counts as factory content.
    EXPECT_TRUE(MakeBank(environment, BankDescription())->IsFactoryContent());
    BankDescription user;
    auto id = SampleObjectId::MakeMultiSampleId(2, 1, 1);
    // Setting byte 7 of one multisample's id, on an id built with origin 2, is enough to make the
    // whole bank not factory content.
    id.bytes[7] = 1;
    user.multiSamples[0].uuid = id.ToByteString();
    EXPECT_FALSE(MakeBank(environment, user)->IsFactoryContent());
}

TEST(SampleBankFlatTests, PitchFromValuesAndRates)
{
    // Pitch is 65536 units per semitone relative to 48000 Hz. Half the rate is an octave down, -12
    // × 65536 = -786432, and double the rate is the same amount up.
    EXPECT_EQ(SampleRateToPitch(48000), 0);
    EXPECT_EQ(SampleRateToPitch(24000), -786432);
    EXPECT_EQ(SampleRateToPitch(96000), 786432);
    // Out-of-range doubles clamp to the int32 limits. NaN gives INT32_MIN, and -2.9 truncates
    // toward zero to -2.
    EXPECT_EQ(SaturateToInt32(1e12), INT32_MAX);
    EXPECT_EQ(SaturateToInt32(-1e12), INT32_MIN);
    EXPECT_EQ(SaturateToInt32(std::nan("")), INT32_MIN);
    EXPECT_EQ(SaturateToInt32(-2.9), -2);
}

TEST(SampleBankFlatTests, ValidationNeedsContentAndEveryPcmFile)
{
    // Samples using files 0 and 2. The cases show file 1 is required as well, though no sample
    // names it.
    auto twoFiles = []
    {
        BankDescription description;
        description.samples[0].fileIndex = 0;
        SampleDescription third;
        third.fileIndex = 2;
        description.samples.push_back(third);
        return description;
    };
    // Sample 0 links to 1 and 1 links back to 0, so following links never reaches real data.
    auto cycle = []
    {
        BankDescription description;
        description.samples[0].linkTo = 1;
        SampleDescription back;
        back.linkTo = 0;
        description.samples.push_back(back);
        return description;
    };
    BankDescription noMulti;
    noMulti.multiSamples.clear();
    BankDescription noSample;
    noSample.samples.clear();
    // Zones are cleared as well so nothing refers to a sample that no longer exists.
    noSample.multiSamples[0].zones.clear();

    const struct
    {
        const char* name;
        BankDescription description;
        std::vector<int> filesPresent;
        bool valid;
    } cases[] = {
        {"files 0 and 2 present, 1 missing", twoFiles(), {0, 2}, false},
        {"files 0, 1 and 2 present", twoFiles(), {0, 1, 2}, true},
        {"no multisample", noMulti, {0}, false},
        {"no sample", noSample, {0}, false},
        {"samples linked in a cycle", cycle(), {0}, false},
    };
    for (const auto& c : cases)
    {
        // A fresh folder per case keeps one case's PCM files from satisfying another.
        TempFolder folder;
        BankEnvironment environment;
        for (int index : c.filesPresent)
            WriteFile(folder.path /
                          SampleObjectId::MakePcmFileId(0, 7, static_cast<uint32_t>(index)).ToString(),
                      MakePcmImage("pcm"));
        auto bank = MakeBank(environment, c.description, folder.path.string());
        EXPECT_EQ(bank->Validate(), c.valid) << c.name;
        // Even banks that fail validation are walked, since their getters must still stay inside
        // the buffer.
        WalkEverything(*bank);
    }
}

TEST(SampleBankFlatTests, PackagedBankNeedsItsBlocks)
{
    BankEnvironment environment;
    const struct
    {
        const char* name;
        int64_t precacheOffset;
        int64_t precacheLength;
        std::vector<int64_t> pcmOffsets;
        bool valid;
    } cases[] = {{"complete", 100, 80, {300}, true},
                 {"PCM block at offset 0", 100, 80, {300, 0}, false},
                 {"no PCM block", 100, 80, {}, false},
                 {"no precache", 0, 0, {300}, false}};
    for (const auto& c : cases)
    {
        // The true flag makes the location a single packaged file holding precache and PCM blocks
        // at given offsets.
        SampleBankFlat bank(environment.context, BuildBankMetadata(BankDescription()), "/bank", true);
        bank.SetPackagedLayout(c.precacheOffset, c.precacheLength, c.pcmOffsets);
        EXPECT_EQ(bank.Validate(), c.valid) << c.name;
        // Every PCM file of a packaged bank is the bank file itself; only the embedded offset
        // tells them apart.
        EXPECT_EQ(bank.GetPcmFilePath(0), "/bank");
        EXPECT_EQ(bank.GetEmbeddedPcmOffset(0), c.pcmOffsets.empty() ? 0 : c.pcmOffsets[0]);
    }
}

// Every single-bit corruption of a bank file is either refused by the verifier or read safely.
TEST(SampleBankFlatTests, BitFlippedBuffersAreRefusedOrReadSafely)
{
    BankEnvironment environment;
    const auto buffer = BuildBankMetadata(RichBank());
    int refused = 0;
    for (size_t bit = 0; bit < buffer.size() * 8; ++bit)
    {
        auto copy = buffer;
        copy[bit / 8] ^= static_cast<uint8_t>(1u << (bit % 8));
        // Buffers the verifier refuses are never handed to the bank, matching how a real load
        // would treat them.
        if (!SampleBankFile::VerifySampleBankMetadata(copy.data(), copy.size()))
        {
            ++refused;
            continue;
        }
        SampleBankFlat bank(environment.context, std::move(copy), "/nowhere", false);
        WalkEverything(bank);
    }
    // At least one flip must be refused, or the test would pass without the verifier doing
    // anything.
    EXPECT_GT(refused, 0);
}
