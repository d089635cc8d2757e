/*
 * Tests the LFO from its children and defaults through running lanes to its stored form. Each
 * lane's phase counts in 32-bit units with one cycle being 2^31 (cycle). Process adds an increment
 * per update, flags a wrap in wrapped as the mask −1, and writes the waveform to outputs[0].values
 * and the jump at a wrap or step to outputs[0].auxiliary. The fixture constructs the LFO's
 * sub-rate state in a raw buffer and drives it with ResetLane and Process, by default on lane 0
 * only. Its voices are VaryingVoices, a FakeVoices that adds a variation amount and a continued
 * lane and points at a FakePerformance whose clock advance feeds tempo sync.
 */
#include "SubRate/Components/Modulator/LFO/LFO.h"

#include "ModelTesting.h"
#include "ModulationDataTesting.h"

#include "Engine/Sync/MidiSyncClocks.h"
#include "ObjectValueTesting.h"
#include "Parameter/Signal/RandomSeed.h"
#include "SubRate/Components/MidiSync/MidiSync.h"
#include "SubRate/Components/Modulator/LFO/LfoWaveformTables.h"
#include "SubRate/Components/Modulator/LFO/LfoWaveforms.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace ModelTesting;
using namespace ModulationDataTesting;
using ObjectTesting::Set;

namespace
{

/** A voice of the test vector, in one lane. */
class LaneVoice : public Voice
{
public:
    LaneVoice(ModulationSourceData* vector, int32_t voiceLane)
        : voices(vector)
        , lane(voiceLane)
    {
    }
    // Returns the vector passed at construction, so the LFO can reach the patch's variation amount
    // from this voice.
    ModulationSourceData* GetVoiceVector() override { return voices; }
    int32_t GetLane() const override { return lane; }
    uint8_t GetVariationKey() const override { return key; }
    bool HasVoiceGroupKey() const override { return grouped; }
    // Consulted by RetriggerVoice under Sync Notes: when it returns false, the retrigger leaves
    // the phase alone.
    bool TestVoice(int32_t) override { return passes; }

    ModulationSourceData* voices;
    int32_t lane;
    uint8_t key = 0;
    bool grouped = false;
    bool passes = true;
};

/** Voices whose patch varies its LFOs and whose notes may continue another lane. */
class VaryingVoices : public FakeVoices
{
public:
    float GetLfoVariationAmount() const override { return variation; }
    // Hands back the state block set by the test and, through sourceLane, the lane in that block
    // to copy from; a lane reset by Start then takes over that lane's phase and level.
    ModulatorBaseSubRateParams* FindContinuedLane(int32_t, const ModulatorBase&,
                                                  int32_t& sourceLane) const override
    {
        sourceLane = continuedLane;
        return continued;
    }

    float variation = 0.0f;
    ModulatorBaseSubRateParams* continued = nullptr;
    int32_t continuedLane = 0;
};

// The LFO takes ownership of the MidiSync, so a raw pointer is kept to let tests set its
// tempo-sync parameters after the handover.
std::unique_ptr<MidiSync> MakeMidiSync(MidiSync*& keep)
{
    auto sync = std::make_unique<MidiSync>();
    keep = sync.get();
    return sync;
}

// The mask −1 selects a lane and 0 skips it; this one selects all four lanes.
constexpr IntLanes all{-1, -1, -1, -1};
// One full LFO cycle in phase units (2^31): a phase that reaches this value wraps.
constexpr uint32_t cycle = 0x80000000u;

class LfoTest : public ::testing::Test
{
protected:
    LfoTest()
    {
        root.AddChild(&performance);
        performance.AddChild(&lfo);
        // The state is constructed inside buffer, and block points at it for the whole test.
        block = static_cast<LfoSubRateParams*>(lfo.ConstructSubRateParams(buffer));
        // Tempo sync reads the clock advance per update from this performance data.
        voices.performance = &performanceData;
    }

    /** Starts lane 0 alone and runs it for the number of updates. */
    void Start(int32_t lane = 0) { lfo.ResetLane(&voices, block, lane); }
    // The default mask runs lane 0 alone, so other lanes keep whatever state they had.
    void Run(int updates = 1, const IntLanes& mask = {-1, 0, 0, 0})
    {
        for (int i = 0; i < updates; ++i)
            lfo.Process(&voices, block, mask);
    }
    // Output 0 of lane 0; Aux0 reads the jump that the same update reports at a wrap or step.
    float Value0() const { return block->outputs[0].values[0]; }
    float Aux0() const { return block->outputs[0].auxiliary[0]; }

    /** The free-running increment of one update at n = 1, as the LFO computes it. */
    static int32_t FreeIncrement(float millihertz)
    {
        // Hertz divided by 750 updates per second, times the 2^31 cycle, truncated: 2000 mHz gives
        // 2 / 750 × 2^31 ≈ 5726623.06, so 5726623.
        return static_cast<int32_t>(1.0f * millihertz * 0.001f * (1.0f / 750.0f) * 2147483648.0f);
    }

    std::unique_ptr<EngineContext> context = MakeEngineContext();
    TestRoot root{context.get()};
    TestPerformance performance{context.get()};
    // Declared before lfo so that its nullptr initializer runs first; otherwise it would overwrite
    // the pointer that MakeMidiSync stores while lfo is built.
    MidiSync* sync = nullptr;
    LFO lfo{TriggerDescriptors(), 1, true, MakeMidiSync(sync)};
    FakePerformance performanceData;
    VaryingVoices voices;
    // Aligned for any type, since the LFO's state is constructed directly in these bytes.
    alignas(std::max_align_t) unsigned char buffer[ModulatorBaseSubRateParams::bufferSize];
    LfoSubRateParams* block = nullptr;
};

} // namespace

TEST_F(LfoTest, ChildrenAndTheirDefaults)
{
    const char* names[] = {
        "Trigger", "Waveform",           "Frequency",   "Shape Mode", "Shape",           "Offset",   "Fade",
        "Delay",   "Start Phase Random", "Start Phase", "Sync Notes", "Sync Notes Mode", "MIDI Sync"};
    // The first argument after the descriptors is the same 1 as elsewhere; true builds the variant
    // with Sync Notes and Sync Notes Mode, making 13 children.
    ASSERT_EQ(lfo.GetNumChildren(), 13);
    for (int32_t i = 0; i < 13; ++i)
        EXPECT_STREQ(lfo.GetChild(i)->GetName(), names[i]) << i;
    EXPECT_EQ(lfo.GetFrequencyParameter().GetValue().GetInt(), 2000);
    EXPECT_EQ(lfo.GetShapeModeParameter().GetValue().GetInt(), LFO::shapeModeSymmetric) << "a new LFO";
    EXPECT_FALSE(lfo.GetTrigger().HasNoteOnSwitch());
    EXPECT_EQ(lfo.GetTypeName(), "LFO");
    EXPECT_EQ(lfo.GetCategory(), 2);
    EXPECT_EQ(lfo.GetFixedCost(), 1300);
    EXPECT_TRUE(lfo.SupportsSharedInstance());

    // Built with false, the LFO lacks both Sync Notes children, so MIDI Sync moves from index 12
    // to index 10.
    LFO common{TriggerDescriptors(), 1, false, std::make_unique<MidiSync>()};
    ASSERT_EQ(common.GetNumChildren(), 11) << "no Sync Notes in a common slot";
    EXPECT_STREQ(common.GetChild(10)->GetName(), "MIDI Sync");
}

TEST_F(LfoTest, TwoHertzAdvancesByItsTruncatedIncrementAndWrapsInThe376thUpdate)
{
    const int32_t increment = FreeIncrement(2000.0f);
    // Compared within 1 unit, because the float arithmetic in FreeIncrement may round differently
    // from exact doubles.
    EXPECT_NEAR(increment, 2.0 / 750.0 * 2147483648.0, 1.0);
    Start();
    EXPECT_EQ(block->phase[0], 0u);
    Run();
    EXPECT_EQ(block->phase[0], static_cast<uint32_t>(increment));
    int update = 1;
    // 375 × 5726623 = 2147483625, still below the cycle, so the wrap comes in update 376. The
    // bound of 1000 stops the loop if no wrap ever comes.
    while (block->wrapped[0] == 0 && update < 1000)
    {
        Run();
        ++update;
    }
    EXPECT_EQ(update, 376);
    // 376 × 5726623 − 2^31 = 5726600: the wrap subtracts one cycle and keeps the remainder.
    EXPECT_EQ(block->phase[0], static_cast<uint32_t>(376 * static_cast<int64_t>(increment) - cycle))
        << "the overshoot carries into the new cycle";
}

TEST_F(LfoTest, StartPhaseCountsNegativeAnglesBackFromTheEndOfTheCycle)
{
    // A quarter turn is 2^29 units of the 2^31 cycle: 90° gives 2^29, 180° gives 2^30, and −90°
    // counts back from the end to 3 × 2^29.
    const std::pair<int32_t, uint32_t> cases[] = {{0, 0u}, {-90, 3u << 29}, {180, 1u << 30}, {90, 1u << 29}};
    for (const auto& [degrees, phase] : cases)
    {
        Set(lfo.GetStartPhaseParameter(), degrees);
        Start();
        EXPECT_EQ(block->phase[0], phase) << degrees;
    }

    Set(lfo.GetStartPhaseRandomParameter(), 1);
    block->blockSeed = 99u;
    Start();
    // The random start phase advances the block seed once and clears bit 31, so it stays below one
    // cycle.
    EXPECT_EQ(block->phase[0], RandomSeed::Advance(99u) & 0x7FFFFFFFu) << "a block-seed draw without bit 31";
}

TEST_F(LfoTest, DelayHoldsTheLaneThenTheFadeRaisesItsGain)
{
    Set(lfo.GetWaveformParameter(), LfoWaveforms::square);
    Set(lfo.GetDelayParameter(), 10);
    Set(lfo.GetFadeParameter(), 4);
    Start();
    // The delay is loaded at Start. During the next nine updates the output stays at 0 and the
    // phase does not move.
    EXPECT_EQ(block->delayCounter[0], 10);
    EXPECT_EQ(Value0(), 0.0f) << "the fade starts at 0";
    for (int update = 1; update <= 9; ++update)
    {
        Run();
        EXPECT_EQ(Value0(), 0.0f) << update;
        EXPECT_EQ(block->phase[0], 0u) << update;
    }
    // The fade of 4 raises the gain by 1/4 per update; the square's +1 makes the output equal to
    // the gain until it holds at 1.
    const float gains[] = {0.25f, 0.5f, 0.75f, 1.0f, 1.0f};
    for (const float gain : gains)
    {
        Run();
        EXPECT_FLOAT_EQ(Value0(), gain);
    }
    // Five updates advanced the phase, so the update that ends the delay already runs: nine held
    // updates plus five running ones.
    EXPECT_EQ(block->phase[0], static_cast<uint32_t>(5 * FreeIncrement(2000.0f)));
}

TEST_F(LfoTest, VoiceVariationLengthensTheDelayAndFade)
{
    voices.variation = 0.5f;
    block->delayRandom[0] = 0.5f;
    block->fadeRandom[0] = -1.0f;
    Set(lfo.GetDelayParameter(), 100);
    Set(lfo.GetFadeParameter(), 100);
    Start();
    // The delay scales by 1 + 0.2 × variation × random: 1 + 0.2 × 0.5 × 0.5 = 1.05, so 100 becomes
    // 105. The fade scales by 1 + 0.2 × 0.5 × (−1) = 0.9 and takes 90 updates, hence an increment
    // of 1/90.
    EXPECT_EQ(block->delayCounter[0], 105) << "(0.2 x 0.5 x 0.5 + 1) x 100";
    EXPECT_FLOAT_EQ(block->fadeIncrement[0], 1.0f / 90.0f) << "(0.2 x 0.5 x -1 + 1) x 100";

    LaneVoice voice(&voices, 2);
    voice.key = 17;
    // Fills lane 2's frequency, delay and fade randoms from values in voiceRandom, chosen through
    // the voice's variation key.
    lfo.PrepareVoice(&voice, block, 3);
    const auto& random = LfoWaveformTables::Get().voiceRandom;
    for (const float r : {block->frequencyRandom[2], block->delayRandom[2], block->fadeRandom[2]})
        EXPECT_NE(std::find(random.begin(), random.end(), r), random.end());
    LfoSubRateParams other;
    // A second block prepared for the same key gets the same draw, so the randoms depend on the
    // key and not on earlier calls.
    lfo.PrepareVoice(&voice, &other, 3);
    EXPECT_EQ(other.frequencyRandom[2], block->frequencyRandom[2]) << "the same key varies the same way";
}

TEST_F(LfoTest, TempoSyncKeepsTheClockRateOnAverage)
{
    // A quarter note (24 clocks) at 120 BPM, 0.064 clocks per block: 375 blocks per cycle.
    Set(sync->GetTempoSyncParameter(), 1);
    // The tempo increment is a 32-bit fixed-point count of clocks per update, which is why it is
    // scaled by 2^−32 below.
    performanceData.clockAdvance = {MidiSyncClocks::GetIncrementForTempo(120.0), 0};
    Start();
    int wraps = 0;
    int64_t advanced = 0;
    // One update beyond eight cycles: the truncated increments may leave the eighth a unit short.
    constexpr int updates = 375 * 8 + 1;
    for (int update = 0; update < updates; ++update)
    {
        const uint32_t before = block->phase[0];
        Run();
        wraps += block->wrapped[0] != 0 ? 1 : 0;
        // Adding a cycle back at each wrap turns the wrapping phase into the total distance run,
        // so truncation losses would show as a shortfall.
        advanced += static_cast<int64_t>(block->phase[0]) - before + (block->wrapped[0] != 0 ? cycle : 0);
        ASSERT_LT(std::fabs(block->tempoAccumulator[0]), 0.001) << "only the remainder is carried";
    }
    EXPECT_EQ(wraps, 8);
    const double clocks =
        static_cast<double>(MidiSyncClocks::GetIncrementForTempo(120.0)) * 0x1p-32 * updates;
    EXPECT_NEAR(static_cast<double>(advanced) / cycle, clocks / 24.0, 1e-6) << "no phase is lost";

    // With a multiplier of 2 a cycle takes 750 updates, so 3001 updates hold 4 wraps.
    Set(sync->GetNoteLengthMultiplierParameter(), 2);
    Start();
    wraps = 0;
    for (int update = 0; update < updates; ++update)
    {
        Run();
        wraps += block->wrapped[0] != 0 ? 1 : 0;
    }
    EXPECT_EQ(wraps, 4) << "twice the note length";
}

TEST_F(LfoTest, EachWaveformAtTheWrap)
{
    struct Case
    {
        int32_t waveform;
        float value;
        float aux;
    };
    const Case cases[] = {
        {LfoWaveforms::triangle, 0.0f, 0.0f},
        {LfoWaveforms::sawDown, 1.0f, 1.0f},
        {LfoWaveforms::sawUp, -1.0f, -1.0f},
        {LfoWaveforms::square, 1.0f, 1.0f},
        {LfoWaveforms::sine, 0.0f, 0.0f},
        {LfoWaveforms::guitar, 0.0f, 0.0f},
        {LfoWaveforms::exponentialTriangle, -1.0f, 0.0f},
        {LfoWaveforms::exponentialSawDown, 1.0f, 1.0f},
        {LfoWaveforms::exponentialSawUp, -1.0f, -1.0f},
        {LfoWaveforms::stepTriangle4, -1.0f, -1.0f},
        {LfoWaveforms::stepTriangle6, -1.0f, -2.0f / 3.0f},
        {LfoWaveforms::stepSawDown4, 1.0f, 1.0f},
        {LfoWaveforms::stepSawDown6, 1.0f, 1.0f},
    };
    // The slowest frequency, so that the value just after the wrap is the value at phase 0.
    Set(lfo.GetFrequencyParameter(), 1);
    for (const Case& row : cases)
    {
        SCOPED_TRACE(row.waveform);
        Set(lfo.GetWaveformParameter(), row.waveform);
        Start();
        block->phase[0] = cycle - 2;
        Run();
        // The update that crosses the cycle reports the wrap as the mask −1.
        ASSERT_EQ(block->wrapped[0], -1);
        EXPECT_NEAR(Value0(), row.value, 1e-4f);
        EXPECT_NEAR(Aux0(), row.aux, 1e-6f);
        Run();
        EXPECT_EQ(block->wrapped[0], 0);
        // In the next update no wrap or step happens, so the jump output returns to 0.
        EXPECT_EQ(Aux0(), 0.0f) << "no jump between wraps and steps";
    }
}

// A 2 Hz lane wraps only in update 376, so 375 updates cover one cycle without a wrap.
TEST_F(LfoTest, SawAndSquareJumpsDuringACycle)
{
    Set(lfo.GetWaveformParameter(), LfoWaveforms::square);
    Start();
    float sum = 0.0f;
    for (int update = 0; update < 375; ++update)
    {
        Run();
        if (Aux0() != 0.0f)
        {
            // The square drops from +1 to −1 as the phase passes half a cycle, 2^30, and the jump
            // is reported in the first update at or past it, within one increment.
            EXPECT_EQ(Aux0(), -1.0f) << "+1 to -1 at half a cycle";
            EXPECT_GE(block->phase[0], 1u << 30);
            EXPECT_LT(block->phase[0], (1u << 30) + static_cast<uint32_t>(FreeIncrement(2000.0f)));
        }
        sum += Aux0();
    }
    EXPECT_EQ(sum, -1.0f) << "one jump in the first cycle before the wrap";

    Set(lfo.GetWaveformParameter(), LfoWaveforms::sawDown);
    Start();
    for (int update = 0; update < 370; ++update)
    {
        Run();
        ASSERT_EQ(Aux0(), 0.0f) << "no jump during the ramp";
    }
}

TEST_F(LfoTest, SineAndTriangleFollowTheirShapes)
{
    Set(lfo.GetWaveformParameter(), LfoWaveforms::sine);
    Start();
    // 32 << 24 is 2^29, a quarter of the 2^31 cycle.
    block->phase[0] = 32u << 24;
    block->wrapped[0] = 0;
    // Frequency 1 is set before Run, so the single update moves the phase only about 2863 units
    // off the quarter point.
    Set(lfo.GetFrequencyParameter(), 1);
    Run();
    EXPECT_NEAR(Value0(), 1.0f, 1e-6f) << "index 32 is the peak";

    Set(lfo.GetWaveformParameter(), LfoWaveforms::triangle);
    Start();
    block->phase[0] = 1u << 29;
    Run();
    EXPECT_NEAR(Value0(), 1.0f, 1e-5f) << "+1 at a quarter cycle";
}

TEST_F(LfoTest, ShapeModesAndOffset)
{
    Set(lfo.GetWaveformParameter(), LfoWaveforms::triangle);
    Set(lfo.GetFrequencyParameter(), 1);
    Set(lfo.GetOffsetParameter(), 100);
    Start();
    block->phase[0] = 1u << 29;
    Run();
    // An offset of +100 adds 1: the triangle's +1 at a quarter cycle becomes 2, and its −1 at
    // three quarters becomes 0.
    EXPECT_NEAR(Value0(), 2.0f, 1e-5f) << "offset +100 shifts the triangle to 0 ... 2";
    block->phase[0] = 3u << 29;
    Run();
    EXPECT_NEAR(Value0(), 0.0f, 1e-5f);

    // Half way up the rise, b = 0.5.
    Set(lfo.GetOffsetParameter(), 0);
    Set(lfo.GetShapeParameter(), 50);
    // Phase 2^28 is an eighth of the cycle, where the plain triangle is 0.5. Shape 50 bends it to
    // 1.5 × 0.5 − 0.5 × 0.25 = 0.625 in symmetric mode and to 0.5 + 0.25 × 0.75 = 0.6875 in
    // asymmetric mode.
    block->phase[0] = 1u << 28;
    Run();
    const float b = 0.5f;
    EXPECT_NEAR(Value0(), 1.5f * b - 0.5f * b * b, 1e-5f) << "symmetric";
    Set(lfo.GetShapeModeParameter(), LFO::shapeModeAsymmetric);
    block->phase[0] = 1u << 28;
    Run();
    EXPECT_NEAR(Value0(), b + 0.25f * (1.0f - b * b), 1e-5f) << "asymmetric";
}

TEST_F(LfoTest, ShapeBendsTheJumpToo)
{
    Set(lfo.GetWaveformParameter(), LfoWaveforms::square);
    Set(lfo.GetShapeParameter(), 100);
    Start();
    // One unit short of the cycle, so the next update wraps and the square's jump at the wrap goes
    // through the shape of 100.
    block->phase[0] = cycle - 1;
    Run();
    // b = 1, a = 1: a'' = a - 0.5 k (2b - a) a = 0.5.
    EXPECT_NEAR(Aux0(), 0.5f, 1e-6f);
}

TEST_F(LfoTest, SampleAndHoldChangesOnlyAtWraps)
{
    Set(lfo.GetWaveformParameter(), LfoWaveforms::random1);
    // The lane's seed feeds the draws; Start advances it once to choose the first held level.
    block->laneSeeds[0] = 1234u;
    Start();
    uint32_t seed = RandomSeed::Advance(1234u);
    EXPECT_EQ(Value0(), RandomSeed::ToBipolar(seed)) << "the start draws the first level";
    float held = Value0();
    int changes = 0;
    for (int update = 0; update < 800; ++update)
    {
        Run();
        // The LFO advances its seed every update, but only a wrap publishes the new draw, so this
        // copy keeps step with it.
        seed = RandomSeed::Advance(seed);
        if (block->wrapped[0] != 0)
        {
            EXPECT_EQ(Value0(), RandomSeed::ToBipolar(seed));
            // At a wrap the jump output is the change from the previously held level, clamped to
            // ±1.
            EXPECT_NEAR(Aux0(), std::clamp(Value0() - held, -1.0f, 1.0f), 1e-6f);
            held = Value0();
            ++changes;
        }
        else
        {
            ASSERT_EQ(Value0(), held);
            ASSERT_EQ(Aux0(), 0.0f);
        }
    }
    // Wraps fall in updates 376 and about 751, so 800 updates give two changes.
    EXPECT_EQ(changes, 2) << "a 2 Hz cycle lasts 375.something updates";
}

TEST_F(LfoTest, ContinuousRandomRampsBetweenLevels)
{
    Set(lfo.GetWaveformParameter(), LfoWaveforms::random4);
    Start();
    const float start = block->previousLevel[0];
    const float target = block->level[0];
    for (int update = 0; update < 300; ++update)
    {
        Run();
        ASSERT_EQ(block->wrapped[0], 0);
        // The phase as a fraction of the 2^31 cycle, by which the output moves linearly from the
        // previous level to the target.
        const float phi = static_cast<float>(block->phase[0]) / 2147483648.0f;
        ASSERT_NEAR(Value0(), start + (target - start) * phi, 1e-6f);
        ASSERT_EQ(Aux0(), 0.0f);
    }
}

TEST_F(LfoTest, RandomTimeWaveformsScaleTheIncrementAndRestartAtZero)
{
    Set(lfo.GetWaveformParameter(), LfoWaveforms::random2);
    Start();
    const int32_t multiplier = block->timeMultiplier[0];
    // The multiplier stays within 2048 to 32065 and is divided by 8192, so the increment becomes
    // about 0.25 to 3.91 times the free-running one.
    EXPECT_GE(multiplier, 2048);
    EXPECT_LE(multiplier, 32065);
    Run();
    EXPECT_EQ(block->phase[0],
              static_cast<uint32_t>(static_cast<int32_t>(static_cast<float>(FreeIncrement(2000.0f)) *
                                                         static_cast<float>(multiplier) / 8192.0f)));
    while (block->wrapped[0] == 0)
        Run();
    // Unlike the free-running waveforms, which carry the overshoot into the new cycle, a
    // random-time lane restarts at exactly 0 after its wrap.
    EXPECT_EQ(block->phase[0], 0u) << "a wrapped lane restarts at phase 0";
}

TEST_F(LfoTest, ATriggerInsideProcessRestartsTheLane)
{
    // Id 313 is the same source as laneSourceId, which reads the first random row of the data's
    // lane block, so voices.block.random[0] sets each lane's trigger input.
    lfo.GetTrigger().GetSourceSelector().SetValue(Value(313), ServerObject::directChangeMode);
    Set(lfo.GetWaveformParameter(), LfoWaveforms::sawDown);
    Start(0);
    Start(1);
    // Both lanes run with that row at 0 first, so the phase of lane 0 is well past 0 before the
    // trigger goes high.
    Run(50, all);
    ASSERT_NE(block->phase[0], 0u);

    // Lane 0 alone crosses: it restarts and keeps the output of its start.
    voices.block.random[0] = {0.9f, 0.0f, 0.0f, 0.0f};
    lfo.Process(&voices, block, {-1, 0, 0, 0});
    EXPECT_EQ(block->phase[0], 0u);
    // The restarted saw-down outputs its start value of 1 in the same update.
    EXPECT_FLOAT_EQ(Value0(), 1.0f);

    // Lane 1 crosses while lane 0 runs: lane 1 outputs 0 in that update.
    voices.block.random[0] = {0.9f, 0.9f, 0.0f, 0.0f};
    lfo.Process(&voices, block, {-1, -1, 0, 0});
    EXPECT_EQ(block->phase[1], 0u);
    EXPECT_EQ(block->outputs[0].values[1], 0.0f);
    EXPECT_NE(Value0(), 0.0f);
}

TEST_F(LfoTest, ALaneContinuesTheLaneItsNoteFollows)
{
    LfoSubRateParams previous;
    previous.phase[3] = 12345u;
    previous.level[3] = 0.25f;
    previous.wrapped[3] = 1;
    voices.continued = &previous;
    voices.continuedLane = 3;
    Start(1);
    // Start copies the phase and level of lane 3 of the continued block into lane 1.
    EXPECT_EQ(block->phase[1], 12345u);
    EXPECT_EQ(block->level[1], 0.25f);
    // A stored wrapped value of 1 is copied as the mask −1, not as the raw value.
    EXPECT_EQ(block->wrapped[1], -1) << "copied as a mask";
}

TEST_F(LfoTest, SyncNotesDecidesHowVoicesShareTheLfo)
{
    LaneVoice voice(&voices, 0);
    // Without a voice group key and without Sync Notes, a voice starts its own LFO.
    EXPECT_FALSE(lfo.ContinuesFromPreviousVoice(&voice));
    voice.grouped = true;
    EXPECT_TRUE(lfo.ContinuesFromPreviousVoice(&voice)) << "a voice group continues";
    voice.grouped = false;

    Set(lfo.GetSyncNotesParameter(), 1);
    EXPECT_TRUE(lfo.ContinuesFromPreviousVoice(&voice));
    // Sync Notes alone makes voices continue one another, but the shared instance runs only in the
    // Free Run mode.
    EXPECT_FALSE(lfo.IsSharedInstanceActive());
    Set(lfo.GetSyncNotesModeParameter(), LFO::syncNotesModeFreeRun);
    EXPECT_TRUE(lfo.IsSharedInstanceActive());

    // With Sync Notes a retrigger needs the patch's consent.
    Start();
    Run(10);
    voice.passes = false;
    // The voice refuses the retrigger, so the phase after ten updates stays as it was.
    lfo.RetriggerVoice(&voice, block, false);
    EXPECT_NE(block->phase[0], 0u);
    voice.passes = true;
    // Even with the voice consenting, a true third argument skips the restart.
    lfo.RetriggerVoice(&voice, block, true);
    EXPECT_NE(block->phase[0], 0u) << "skipped";
    lfo.RetriggerVoice(&voice, block, false);
    EXPECT_EQ(block->phase[0], 0u);
    // A restart through RetriggerVoice sets the phase to 0 and marks the lane in syncFlag.
    EXPECT_EQ(block->syncFlag[0], 1);
}

TEST_F(LfoTest, RandomWaveformsDisableTheStartPhase)
{
    EXPECT_TRUE(lfo.GetStartPhaseParameter().IsEnabled());
    Set(lfo.GetWaveformParameter(), LfoWaveforms::random1);
    // The random waveforms turn off both start-phase parameters.
    EXPECT_FALSE(lfo.GetStartPhaseParameter().IsEnabled());
    EXPECT_FALSE(lfo.GetStartPhaseRandomParameter().IsEnabled());
    Set(lfo.GetWaveformParameter(), LfoWaveforms::triangle);
    EXPECT_TRUE(lfo.GetStartPhaseParameter().IsEnabled());
    EXPECT_TRUE(lfo.GetStartPhaseRandomParameter().IsEnabled());
    Set(lfo.GetStartPhaseRandomParameter(), 1);
    // A random start phase turns off the fixed start phase.
    EXPECT_FALSE(lfo.GetStartPhaseParameter().IsEnabled());
}

TEST_F(LfoTest, StoredFormRoundTrips)
{
    Set(lfo.GetWaveformParameter(), LfoWaveforms::random5);
    Set(lfo.GetFrequencyParameter(), 12500);
    Set(lfo.GetShapeModeParameter(), LFO::shapeModeAsymmetric);
    Set(lfo.GetShapeParameter(), -40);
    Set(lfo.GetOffsetParameter(), 25);
    Set(lfo.GetFadeParameter(), 1500);
    Set(lfo.GetDelayParameter(), 750);
    Set(lfo.GetStartPhaseRandomParameter(), 1);
    Set(lfo.GetStartPhaseParameter(), -45);
    Set(lfo.GetSyncNotesParameter(), 1);
    Set(lfo.GetSyncNotesModeParameter(), LFO::syncNotesModeFreeRun);
    Set(sync->GetTempoSyncParameter(), 1);
    Set(sync->GetNoteLengthParameter(), 9);

    ZelmProtocolMessage::LFO message;
    lfo.WriteToMessage(message);
    EXPECT_EQ(message.waveform().value(), ZelmProtocolMessage::LFO::RANDOM_LEVEL_TIME_VECTOR);
    // The frequency is stored in millihertz, so 12500 is written as 12.5 Hz. Delay and fade go at
    // 750 ticks per second: 750 becomes 1 s and 1500 becomes 2 s.
    EXPECT_FLOAT_EQ(message.frequency_hz().value(), 12.5f);
    EXPECT_EQ(message.shape_mode().value(), ZelmProtocolMessage::LFO::SHAPE_MODE_ASYMMETRIC);
    EXPECT_FLOAT_EQ(message.delay_secs().value(), 1.0f);
    EXPECT_FLOAT_EQ(message.fade_secs().value(), 2.0f);
    EXPECT_TRUE(message.midi_sync().midi_sync_on().value());
    EXPECT_FALSE(message.has_speed_adjust_percent());

    MidiSync* copySync = nullptr;
    LFO copy{TriggerDescriptors(), 1, true, MakeMidiSync(copySync)};
    performance.AddChild(&copy);
    copy.ReadFromMessage(message);
    // Children 1 to 11 are compared by value; the trigger at 0 and the MIDI Sync at 12 are
    // skipped, and the sync is checked through copySync below.
    for (int32_t i = 1; i < 12; ++i)
        EXPECT_EQ(copy.GetChild(i)->GetValue(), lfo.GetChild(i)->GetValue()) << lfo.GetChild(i)->GetName();
    EXPECT_EQ(copySync->GetNoteLength(nullptr)[0], 9);
    EXPECT_EQ(copySync->GetTempoSync(nullptr)[0], 1);
}

TEST_F(LfoTest, AbsentShapeModeReadsAsymmetricAndACommonLfoWritesNoSyncNotes)
{
    Set(lfo.GetSyncNotesModeParameter(), LFO::syncNotesModeFreeRun);
    ZelmProtocolMessage::LFO message;
    message.mutable_waveform()->set_value(3);
    // The message carries a waveform but no shape mode or sync-notes mode: the shape mode reads as
    // Asymmetric, and the Free Run set above falls back to Sync Notes.
    lfo.ReadFromMessage(message);
    EXPECT_EQ(lfo.GetShapeModeParameter().GetValue().GetInt(), LFO::shapeModeAsymmetric);
    EXPECT_EQ(lfo.GetSyncNotesModeParameter().GetValue().GetInt(), LFO::syncNotesModeSyncNotes);
    lfo.ReadFromMessage(ZelmProtocolMessage::LFO::default_instance());
    EXPECT_EQ(lfo.GetShapeModeParameter().GetValue().GetInt(), LFO::shapeModeAsymmetric);

    message.mutable_shape_mode()->set_value(7);
    lfo.ReadFromMessage(message);
    EXPECT_EQ(lfo.GetShapeModeParameter().GetValue().GetInt(), LFO::shapeModeAsymmetric)
        << "an unknown stored mode reads as Asymmetric";
    message.mutable_waveform()->set_value(99);
    lfo.ReadFromMessage(message);
    // Waveform 0 is the triangle, which an unknown stored waveform falls back to.
    EXPECT_EQ(lfo.GetWaveformParameter().GetValue().GetInt(), 0) << "an unknown waveform reads as Triangle";

    LFO common{TriggerDescriptors(), 1, false, std::make_unique<MidiSync>()};
    ZelmProtocolMessage::LFO written;
    common.WriteToMessage(written);
    // A common LFO has no Sync Notes children, so it writes neither sync-notes field but still
    // writes its shape mode.
    EXPECT_FALSE(written.has_sync_notes());
    EXPECT_FALSE(written.has_sync_notes_mode());
    EXPECT_TRUE(written.has_shape_mode());
}
