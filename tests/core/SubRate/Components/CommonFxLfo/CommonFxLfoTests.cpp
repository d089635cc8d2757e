/*
 * Tests CommonFxLfo's seven parameters and their enable states, its static ComputePhaseIncrement,
 * the reset output it derives from a modulation source and threshold, RecallDefaults and the
 * message round trip. ComputePhaseIncrement turns a free frequency or a tempo-synced note length
 * into a per-sample phase increment on a 2^32 cycle, carrying the truncated remainder between
 * blocks. The fixture chains root, performance and LFO as children, serves LevelSource under id
 * 318, and points the channel values at a fake performance whose clock record feeds the
 * system-tempo mode.
 */
#include "SubRate/Components/CommonFxLfo/CommonFxLfo.h"

#include "ModelTesting.h"
#include "ModulationDataTesting.h"
#include "ObjectValueTesting.h"

#include "Engine/Sync/MidiSyncClocks.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace ModelTesting;
using namespace ModulationDataTesting;
using ObjectTesting::Set;

namespace
{

/** A source whose lane 0 the test sets. */
class LevelSource : public CategorySource
{
public:
    LevelSource()
        : CategorySource("Level", 4)
    {
    }
    // Every lane carries level, whatever the data or index asked for.
    FloatLanes GetValue(const ModulationSourceData*, int32_t) override { return AllLanes(level); }

    float level = 0.0f;
};

class CommonFxLfoTest : public ::testing::Test
{
protected:
    CommonFxLfoTest()
    {
        root.AddChild(&performance);
        performance.AddChild(&lfo);
        // Id 318 is what the reset selector is set to in the tests below.
        performance.served = {{318, &source}};
        channel.performance = &performanceData;
    }

    std::unique_ptr<EngineContext> context = MakeEngineContext();
    TestRoot root{context.get()};
    SourceServingPerformance performance{context.get()};
    LevelSource source;
    CommonFxLfo lfo{0, &performance};
    FakePerformance performanceData;
    TestChannelValues channel;
    CommonFxLfo::Output output;
};

} // namespace

TEST_F(CommonFxLfoTest, ParametersInChildOrderWithTheirInitialValues)
{
    const char* names[] = {"Frequency",
                           "Tempo Sync",
                           "BPM",
                           "Base Note",
                           "Times",
                           "Reset Trigger Source",
                           "Reset Trigger Threshold"};
    ASSERT_EQ(lfo.GetNumChildren(), 7);
    for (int32_t i = 0; i < 7; ++i)
        EXPECT_STREQ(lfo.GetChild(i)->GetName(), names[i]) << i;
    // Values are stored scaled: frequency 700 is 0.7 Hz and BPM 4000 is 40, as the message test's
    // 12340 to 12.34 and 12550 to 125.5 show; base note 12 is a quarter, 24 clocks.
    EXPECT_EQ(lfo.GetFrequencyParameter().GetValue().GetInt(), 700);
    EXPECT_EQ(lfo.GetBpmParameter().GetValue().GetInt(), 4000);
    EXPECT_EQ(lfo.GetBaseNoteParameter().GetValue().GetInt(), 12) << "\"1/4\" after construction";
    EXPECT_EQ(lfo.GetTimesParameter().GetValue().GetInt(), 1);
    EXPECT_EQ(lfo.GetResetThresholdParameter().GetValue().GetInt(), 50);
    EXPECT_EQ(lfo.GetIndex(), 0);
}

TEST_F(CommonFxLfoTest, TempoSyncDecidesWhichSettingsAreEnabled)
{
    struct Case
    {
        int32_t mode;
        bool frequency, bpm, baseNote, times;
    };
    // Off enables only Frequency; system tempo enables Base Note and Times; BPM mode adds BPM.
    const Case cases[] = {
        {CommonFxLfo::tempoSyncOff, true, false, false, false},
        {CommonFxLfo::tempoSyncSystemTempo, false, false, true, true},
        {CommonFxLfo::tempoSyncBpm, false, true, true, true},
    };
    for (const Case& row : cases)
    {
        SCOPED_TRACE(row.mode);
        Set(lfo.GetTempoSyncParameter(), row.mode);
        EXPECT_EQ(lfo.GetFrequencyParameter().IsEnabled(), row.frequency);
        EXPECT_EQ(lfo.GetBpmParameter().IsEnabled(), row.bpm);
        EXPECT_EQ(lfo.GetBaseNoteParameter().IsEnabled(), row.baseNote);
        EXPECT_EQ(lfo.GetTimesParameter().IsEnabled(), row.times);
    }
}

TEST_F(CommonFxLfoTest, AFreeFrequencyGivesItsPerSampleIncrementAndClearsTheCarry)
{
    // The carry is set first to show that the free-running path of ProcessBlock zeroes it.
    output.accumulator = 3.5;
    lfo.ProcessBlock(&channel, output);
    EXPECT_EQ(output.increment, 62634) << "0.7 Hz x 2^32 / 48000, truncated";
    EXPECT_EQ(output.accumulator, 0.0);

    double carry = 1.0;
    // 20 × 2^32 / 48000 = 1789569.7, truncated.
    EXPECT_EQ(CommonFxLfo::ComputePhaseIncrement(&channel, carry, 7, 20.0f, 120.0f, 12, 1), 1789569)
        << "an unknown mode runs free";
    EXPECT_EQ(carry, 0.0);
    // 1e6 Hz gives far more than 2^31, and the result is the lowest int32_t.
    EXPECT_EQ(CommonFxLfo::ComputePhaseIncrement(&channel, carry, 0, 1e6f, 120.0f, 12, 1),
              std::numeric_limits<int32_t>::min())
        << "an increment that does not fit";
}

TEST_F(CommonFxLfoTest, ATempoSyncedIncrementCarriesWhatTheTruncationLeaves)
{
    // A quarter note at 120 BPM: 0.064 clocks per block, 24 clocks per cycle.
    for (const int32_t mode : {CommonFxLfo::tempoSyncSystemTempo, CommonFxLfo::tempoSyncBpm})
    {
        SCOPED_TRACE(mode);
        performanceData.clockIndex = 1;
        // Index 1 selects the second clock record, 120 BPM: 48 clocks a second, or 0.064 clocks
        // per 64-sample block at 48 kHz.
        performanceData.clockAdvance = {0, MidiSyncClocks::GetIncrementForTempo(120.0)};
        double carry = 0.0;
        // 375 blocks make half a second, one quarter at 120 BPM, so 375 × 24 blocks are 24 cycles.
        constexpr int blocks = 375 * 24; // 24 cycles
        int64_t phase = 0;
        for (int block = 0; block < blocks; ++block)
        {
            const int32_t increment =
                CommonFxLfo::ComputePhaseIncrement(&channel, carry, mode, 0.7f, 120.0f, 12, 1);
            // 0.064 clocks per block, over 24 clocks a cycle and 64 samples a block, scaled to
            // 2^32, is 178956.97, so truncation leaves 0.97 a sample for the carry.
            ASSERT_NEAR(increment, 0.064 / 24.0 / 64.0 * 4294967296.0, 1.0);
            // Each block adds its increment once per sample.
            phase += 64 * static_cast<int64_t>(increment);
            // The float quotient may round up, so the carry may dip just below 0.
            ASSERT_LT(std::fabs(carry), 0.001);
        }
        EXPECT_NEAR(static_cast<double>(phase) / 4294967296.0, 24.0, 1e-6) << "no phase is lost";
    }
}

TEST_F(CommonFxLfoTest, PhaseIncrementsMatchTheirFigures)
{
    constexpr int32_t quarter = 12;  // 24 clocks
    constexpr int32_t sixteenth = 6; // 6 clocks
    constexpr int32_t whole = 18;    // 96 clocks
    struct Case
    {
        const char* name;
        int32_t mode;
        float frequency;
        float bpm;
        int32_t noteIndex;
        int32_t times;
        double carryIn;
        int32_t increment;
        double carryOut;
    };
    // The carry is counted in clocks: 0.97 left per sample × 64 samples × 24 clocks / 2^32 =
    // 3.47e−7, and adding it back lifts the next increment to 178957. The free rows clear the
    // carry, and −1 Hz truncates toward zero.
    const Case cases[] = {
        {"1 Hz", 0, 1.0f, 120.0f, quarter, 1, 0.5, 89478, 0.0},
        {"-1 Hz", 0, -1.0f, 120.0f, quarter, 1, 0.0, -89478, 0.0},
        // 24000 x 2^32 / 48000 rounds up to 2^31 as a float.
        {"24 kHz", 0, 24000.0f, 120.0f, quarter, 1, 0.0, std::numeric_limits<int32_t>::min(), 0.0},
        {"1/4 at 120", 2, 0.7f, 120.0f, quarter, 1, 0.0, 178956, 3.471504896879196e-07},
        {"1/4 at 120, carried", 2, 0.7f, 120.0f, quarter, 1, 3.471504896879196e-07, 178957,
         3.366731107234955e-07},
        {"1/4 at 120, half a clock carried", 2, 0.7f, 120.0f, quarter, 1, 0.5, 1577058,
         1.0873191058635712e-07},
        {"1/16 at 120", 2, 0.7f, 120.0f, sixteenth, 1, 0.0, 715827, 7.89295881986618e-08},
        {"4 wholes at 40", 2, 0.7f, 40.0f, whole, 4, 0.0, 3728, 1.5462283045053482e-06},
    };
    for (const Case& row : cases)
    {
        SCOPED_TRACE(row.name);
        // Times multiplies the cycle: 4 wholes at 40 BPM are 384 clocks, and 16 clocks a second
        // give 3728.27 per sample, 3728 after truncation.
        double carry = row.carryIn;
        // A null channel suffices here: the BPM mode takes its tempo from the bpm argument, not
        // from a performance.
        EXPECT_EQ(CommonFxLfo::ComputePhaseIncrement(nullptr, carry, row.mode, row.frequency, row.bpm,
                                                     row.noteIndex, row.times),
                  row.increment);
        EXPECT_NEAR(carry, row.carryOut, 1e-12);
    }
}

TEST_F(CommonFxLfoTest, ABaseNoteOfNoLengthReadsAsAThirtySecond)
{
    constexpr int32_t thirtySecond = 3; // 3 clocks
    const struct
    {
        const char* name;
        int32_t noteIndex;
    } lengths[] = {{"Off", 0}, {"past the list", 25}, {"below the list", -1}};
    // Index 0 now selects the first clock record; index 3, 3 clocks, gives the reference that the
    // other note indexes must match.
    performanceData.clockIndex = 0;
    performanceData.clockAdvance = {MidiSyncClocks::GetIncrementForTempo(120.0), 0};
    for (const int32_t mode : {CommonFxLfo::tempoSyncSystemTempo, CommonFxLfo::tempoSyncBpm})
        for (const auto& length : lengths)
        {
            SCOPED_TRACE(testing::Message() << "mode " << mode << ", " << length.name);
            double expectedCarry = 0.25;
            // The reference starts from the same 0.25 carry, so the carries left behind can be
            // compared exactly.
            const int32_t expected = CommonFxLfo::ComputePhaseIncrement(&channel, expectedCarry, mode, 0.7f,
                                                                        120.0f, thirtySecond, 2);
            double carry = 0.25;
            EXPECT_EQ(
                CommonFxLfo::ComputePhaseIncrement(&channel, carry, mode, 0.7f, 120.0f, length.noteIndex, 2),
                expected);
            EXPECT_EQ(carry, expectedCarry);
            EXPECT_GT(expected, 0);
            EXPECT_LT(expected, std::numeric_limits<int32_t>::max());
        }
}

TEST_F(CommonFxLfoTest, SystemTempoFollowsThePerformancesClockRecord)
{
    performanceData.clockAdvance = {MidiSyncClocks::GetIncrementForTempo(60.0),
                                    MidiSyncClocks::GetIncrementForTempo(240.0)};
    double carry = 0.0;
    performanceData.clockIndex = 0;
    const int32_t slow = CommonFxLfo::ComputePhaseIncrement(&channel, carry, 1, 0.7f, 120.0f, 12, 2);
    carry = 0.0;
    performanceData.clockIndex = 1;
    const int32_t fast = CommonFxLfo::ComputePhaseIncrement(&channel, carry, 1, 0.7f, 120.0f, 12, 2);
    // 240 BPM is four times 60; each increment is truncated separately, so 4 × slow may trail fast
    // by up to 4.
    EXPECT_NEAR(fast, 4 * slow, 4);
    carry = 0.0;
    EXPECT_EQ(CommonFxLfo::ComputePhaseIncrement(nullptr, carry, 1, 0.7f, 120.0f, 12, 2), 0)
        << "no clock without a performance";
}

TEST_F(CommonFxLfoTest, ResetHoldsWhileTheSourceIsStrictlyAboveTheThreshold)
{
    Set(lfo.GetResetSourceSelector(), 318);
    struct Case
    {
        float level;
        uint8_t reset;
    };
    // Threshold 50 reads as 0.5: 0.5 itself gives 0 and 0.5001 gives 1; the reset follows each
    // block's level, so 0.2 drops it again.
    const Case cases[] = {{0.0f, 0}, {0.5f, 0}, {0.5001f, 1}, {0.9f, 1}, {0.9f, 1}, {0.2f, 0}};
    for (const Case& row : cases)
    {
        source.level = row.level;
        lfo.ProcessBlock(&channel, output);
        EXPECT_EQ(output.reset, row.reset) << row.level;
    }
    Set(lfo.GetResetSourceSelector(), 0);
    source.level = 1.0f;
    lfo.ProcessBlock(&channel, output);
    EXPECT_EQ(output.reset, 0) << "no source counts as 0";
}

TEST_F(CommonFxLfoTest, RecallDefaultsDiffersFromConstructionInTheBaseNote)
{
    Set(lfo.GetFrequencyParameter(), 5000);
    Set(lfo.GetTempoSyncParameter(), 2);
    Set(lfo.GetTimesParameter(), 7);
    lfo.RecallDefaults();
    EXPECT_EQ(lfo.GetFrequencyParameter().GetValue().GetInt(), 700);
    EXPECT_EQ(lfo.GetTempoSyncParameter().GetValue().GetInt(), 0);
    EXPECT_EQ(lfo.GetBaseNoteParameter().GetValue().GetInt(), 6) << "\"1/16\" after recalling defaults";
    EXPECT_EQ(lfo.GetTimesParameter().GetValue().GetInt(), 1);
    // Tempo sync is back to off, so Frequency is enabled again.
    EXPECT_TRUE(lfo.GetFrequencyParameter().IsEnabled());
}

TEST_F(CommonFxLfoTest, StoredFormRoundTripsAndAbsentFieldsReadAsEmptyMessages)
{
    Set(lfo.GetFrequencyParameter(), 12340);
    Set(lfo.GetTempoSyncParameter(), 2);
    Set(lfo.GetBpmParameter(), 12550);
    Set(lfo.GetBaseNoteParameter(), 9);
    Set(lfo.GetTimesParameter(), 3);
    Set(lfo.GetResetSourceSelector(), 318);
    Set(lfo.GetResetThresholdParameter(), 75);

    ZelmProtocolMessage::CommonFxLfo message;
    lfo.WriteToMessage(message);
    // The message holds the scaled-back floats: 12340 is 12.34 Hz and 12550 is 125.5 BPM.
    EXPECT_FLOAT_EQ(message.lfo_speed_hz().value(), 12.34f);
    EXPECT_FLOAT_EQ(message.lfo_bpm().value(), 125.5f);
    EXPECT_EQ(message.lfo_sync().value(), 2);
    EXPECT_FLOAT_EQ(message.lfo_times().value(), 3.0f);

    // The copy joins the same performance, which serves source 318, before reading the message.
    CommonFxLfo copy{1, &performance};
    performance.AddChild(&copy);
    copy.ReadFromMessage(message);
    EXPECT_EQ(copy.GetFrequencyParameter().GetValue().GetInt(), 12340);
    EXPECT_EQ(copy.GetTempoSyncParameter().GetValue().GetInt(), 2);
    EXPECT_EQ(copy.GetBpmParameter().GetValue().GetInt(), 12550);
    EXPECT_EQ(copy.GetBaseNoteParameter().GetValue().GetInt(), 9);
    EXPECT_EQ(copy.GetTimesParameter().GetValue().GetInt(), 3);
    EXPECT_EQ(copy.GetResetSourceSelector().GetSourceId(), 318);
    EXPECT_EQ(copy.GetResetThresholdParameter().GetValue().GetInt(), 75);
    EXPECT_TRUE(copy.GetBpmParameter().IsEnabled());

    // An empty message: each field reads as its empty message, the source as 0.
    copy.ReadFromMessage(ZelmProtocolMessage::CommonFxLfo());
    EXPECT_EQ(copy.GetResetSourceSelector().GetSourceId(), 0);
    EXPECT_EQ(copy.GetTempoSyncParameter().GetValue().GetInt(), 0);
    // An empty times and BPM read as 0 and are clipped up to their lowest values, 1 and 4000.
    EXPECT_EQ(copy.GetTimesParameter().GetValue().GetInt(), 1) << "clipped to the range";
    EXPECT_EQ(copy.GetBpmParameter().GetValue().GetInt(), 4000) << "clipped to the range";
}
