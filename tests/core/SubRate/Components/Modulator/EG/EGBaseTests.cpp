/*
 * Tests for the envelope engine: its defaults, the time parameter descriptor, stage changes at
 * zero times, the curve table and its lookup, how a segment re-aims when a level or time changes
 * while it runs, note-off and source triggering, macro shifts, lane copying, and the fast
 * logarithms. A fixture places two envelopes under a test performance, drives both from the lane
 * source, and keeps one state buffer sized for the first. Each test starts a lane with ResetLane
 * and then steps it with Process. It reads the per-lane stage, level, position and masks back from
 * that buffer.
 */
#include "SubRate/Components/Modulator/EG/EGBase.h"

#include "EnvelopeTesting.h"

#include "Engine/EngineCallQueue.h"
#include "ObjectValueTesting.h"
#include "Parameter/Signal/FastLog4.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace EnvelopeTesting;
using ObjectTesting::Set;

namespace
{

/** The engine with every parameter registered, as a general envelope shows them. */
class TestEG : public EGBase
{
public:
    // Passes the note-on switch through and registers every stage parameter, so the child list and
    // all four stage records exist for the tests.
    TestEG(int32_t interval, bool noteOnSwitch)
        : EGBase("Test EG", interval, true, noteOnSwitch)
    {
        RegisterStageParameters(true);
    }
};

/** The curve shape at x, in double precision. */
double Shape(int32_t curve, double x)
{
    // Curve 0 uses base 1.5; curve c uses 2^c, so a higher index bends the start more steeply.
    const double b = curve == 0 ? 1.5 : std::pow(2.0, curve);
    // Normalised so that x=0 gives 0 and x=1 gives 1. For curve 0 at x=0.5: (1-1.5^-0.5)/(1-1/1.5)
    // = 0.1835/0.3333 ≈ 0.5505, the value checked against the table later.
    return (1.0 - std::pow(b, -x)) / (1.0 - 1.0 / b);
}

// Fixture with two envelopes: eg follows the note, and sourceDriven has its note-on parameter set
// to 0.
class EGBaseTest : public ::testing::Test
{
protected:
    EGBaseTest()
    {
        context->GetEngineCallQueue()->Stop(); // no engine thread: calls run on the caller
        // Both envelopes must sit under the performance before their parameters are set, so they
        // share one engine context.
        root.AddChild(&performance);
        performance.AddChild(&eg);
        performance.AddChild(&sourceDriven);
        // Both envelopes read the lane source and start with all four times at 0.
        for (EGBase* envelope : {&eg, &sourceDriven})
        {
            envelope->GetTrigger().GetSourceSelector().SetValue(Value(laneSourceId),
                                                                ServerObject::directChangeMode);
            SetTimes(*envelope, 0, 0, 0, 0);
        }
        sourceDriven.GetTrigger().GetNoteOnParameter().SetValue(Value(0), ServerObject::directChangeMode);
    }

    // Writes only eg's levels; sourceDriven keeps its defaults.
    void SetLevels(int32_t attack, int32_t breakLevel, int32_t sustainLevel, int32_t releaseLevel)
    {
        const int32_t levels[] = {attack, breakLevel, sustainLevel, releaseLevel};
        for (int32_t record = 0; record < 4; ++record)
            Set(eg.GetStageRecord(record).level, levels[record]);
    }

    // ResetLane is what starts a lane: it picks the first stage and fills the lane's words in the
    // block.
    void Start(int32_t lane, EGBase& envelope, EGSubRateParams* block, const ModulationSourceData* data)
    {
        envelope.ResetLane(data, block, lane);
    }
    void Start(int32_t lane = 0) { Start(lane, eg, state.get(), &voices); }

    void Tick(int32_t count = 1)
    {
        for (int32_t i = 0; i < count; ++i)
            eg.Process(&voices, state.get(), allLanes);
    }

    // Level and stage of one lane of the fixture's buffer after the last Start or Tick.
    float Level(int32_t lane = 0) const { return state->Level()[static_cast<size_t>(lane)]; }
    int32_t StageOf(int32_t lane = 0) const { return state->stage[static_cast<size_t>(lane)]; }

    std::unique_ptr<EngineContext> context = MakeEngineContext();
    TestRoot root{context.get()};
    TestPerformance performance{context.get()};
    TestEG eg{1, true};
    TestEG sourceDriven{1, true};
    TestVoiceVector voices;
    // Declared after eg because the buffer is built from it, and members initialise in declaration
    // order.
    StateBuffer<EGSubRateParams> state{eg};
};

} // namespace

TEST_F(EGBaseTest, AFreshEnvelopeAndItsDefaults)
{
    TestEG fresh(1, false);
    EXPECT_EQ(fresh.GetTypeName(), "EG");
    EXPECT_EQ(fresh.GetCategory(), 1);
    EXPECT_EQ(fresh.GetFixedCost(), 1000);
    EXPECT_EQ(fresh.GetStartLevelParameter().GetValue().GetInt(), 0);
    // 750 ticks equal one second at one block a tick, so decay and slope default to 1 s, and
    // release to 38 ticks, about 0.05 s.
    const int32_t times[] = {0, 750, 750, 38};
    const int32_t levels[] = {100, 100, 100, 0};
    for (int32_t record = 0; record < 4; ++record)
    {
        SCOPED_TRACE(record);
        EXPECT_EQ(fresh.GetStageRecord(record).time.GetValue().GetInt(), times[record]);
        EXPECT_EQ(fresh.GetStageRecord(record).curve.GetValue().GetInt(), 0);
        EXPECT_EQ(fresh.GetStageRecord(record).level.GetValue().GetInt(), levels[record]);
    }

    std::vector<std::string> names;
    for (int32_t i = 0; i < fresh.GetNumChildren(); ++i)
        names.push_back(fresh.GetChild(i)->GetName());
    // Trigger and Start Level come first, then time, curve and level for each of the four records
    // in order.
    EXPECT_EQ(names, (std::vector<std::string>{"Trigger", "Start Level", "Attack Time", "Attack Curve",
                                               "Attack Level", "Decay Time", "Decay Curve", "Break Level",
                                               "Slope Time", "Slope Curve", "Sustain Level", "Release Time",
                                               "Release Curve", "Release Level"}));

    // The reset sets times and curves (three of them to 6), not the levels.
    Set(fresh.GetStageRecord(EGBase::slopeRecord).level, 40);
    Set(fresh.GetStageRecord(EGBase::decayRecord).time, 5);
    // The reset puts the decay time back to 750 and the curves to 0, 6, 6, 6, and leaves the slope
    // level at 40.
    fresh.ResetToDefaults();
    const int32_t curves[] = {0, 6, 6, 6};
    for (int32_t record = 0; record < 4; ++record)
    {
        EXPECT_EQ(fresh.GetStageRecord(record).curve.GetValue().GetInt(), curves[record]);
        EXPECT_EQ(fresh.GetStageRecord(record).time.GetValue().GetInt(), times[record]);
    }
    EXPECT_EQ(fresh.GetStageRecord(EGBase::slopeRecord).level.GetValue().GetInt(), 40);

    // Eight blocks a tick: 93.75 ticks per second.
    TestEG slow(8, false);
    // 750 ticks per second divided by 8 blocks a tick gives 93.75.
    EXPECT_FLOAT_EQ(slow.GetTicksPerSecond(), 93.75f);
    // Default times scale with the rate: 750/8 = 93.75 rounds to 94, and 38/8 = 4.75 rounds to 5.
    EXPECT_EQ(slow.GetStageRecord(EGBase::decayRecord).time.GetValue().GetInt(), 94);
    EXPECT_EQ(slow.GetStageRecord(EGBase::releaseRecord).time.GetValue().GetInt(), 5);
}

TEST(EGTimeParameterDescriptor, RangeAndTaperFollowTheTickRate)
{
    const struct
    {
        int32_t interval;
        std::vector<int32_t> points;
    } cases[] = {
        {1, {0, 75, 750, 3750, 67500}},
        {8, {0, 46, 93, 468, 8438}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.interval);
        // Both time limits are 90 seconds; the maximum is 90 × 750 = 67500 ticks at interval 1.
        EGTimeParameterDescriptor time(90.0f, 90.0f, c.interval);
        EXPECT_EQ(std::string(time.GetName()), "EG Time");
        EXPECT_EQ(time.GetMinInt(), 0);
        EXPECT_EQ(time.GetMaxInt(), c.points.back());
        EXPECT_TRUE(time.CanModulate());
        const auto* taper = dynamic_cast<PiecewiseLinearParameterControlTaper*>(time.GetControlTaper());
        ASSERT_NE(taper, nullptr);
        std::vector<int32_t> values;
        for (const auto& point : taper->GetBreakPoints())
            values.push_back(point.value.GetInt());
        EXPECT_EQ(values, c.points);
    }
    EGTimeParameterDescriptor release(90.0f, 11.0f, 1);
    // With an 11 s limit for the second argument, the log maximum is ln(11 × 750) = ln(8250).
    EXPECT_FLOAT_EQ(release.GetLogMaximum(), std::log(8250.0f));
}

TEST_F(EGBaseTest, ZeroTimesStartAtTheSustainLevelOrReleaseAtOnce)
{
    SetLevels(100, 100, 60, 0);
    // With every time at 0, the lane passes attack, decay and slope at once and starts in sustain
    // at the sustain level.
    Start(0);
    EXPECT_EQ(StageOf(0), EGBase::sustain);
    EXPECT_FLOAT_EQ(Level(0), 0.6f);
    Tick(3);
    EXPECT_EQ(StageOf(0), EGBase::sustain);
    EXPECT_FLOAT_EQ(Level(0), 0.6f);

    // A voice that the key-off started, outside its key zone: no note-off follows, so it releases.
    voices[1].startMode = 2;
    voices[1].inKeyZone = false;
    Start(1);
    EXPECT_EQ(StageOf(1), EGBase::release);
    voices[2].startMode = 2; // in its zone it holds
    Start(2);
    EXPECT_EQ(StageOf(2), EGBase::sustain);

    // Driven by its source rather than the note: releases as soon as the slope ends.
    StateBuffer<EGSubRateParams> driven(sourceDriven);
    Start(0, sourceDriven, driven.get(), &voices);
    // The source value is 0 here, so the source-driven lane is not running after reset.
    EXPECT_EQ(driven->running[0], 0) << "not triggered: the source is below the threshold";
    voices.block.random[0] = {1.0f, 0.0f, 0.0f, 0.0f};
    // A source of 1 triggers the lane; with zero times and no sustain for a source-driven
    // envelope, it lands in release.
    sourceDriven.Process(&voices, driven.get(), allLanes);
    EXPECT_EQ(driven->stage[0], EGBase::release);
}

TEST_F(EGBaseTest, AZeroAttackStartsAtTheAttackLevelAndDecaysAtOnce)
{
    SetTimes(eg, 0, 10, 10, 10);
    SetLevels(80, 20, 20, 0);
    Start(0);
    // A zero attack starts at the attack level, 0.8, and begins decay at once, aiming at 0.2 over
    // 10 ticks.
    EXPECT_EQ(StageOf(0), EGBase::decay);
    EXPECT_FLOAT_EQ(Level(0), 0.8f);
    EXPECT_FLOAT_EQ(state->target[0], 0.2f);
    EXPECT_EQ(state->runLength[0], 10);
}

TEST_F(EGBaseTest, ASegmentFollowsItsCurveAndEndsOnItsTarget)
{
    SetTimes(eg, 4, 750, 750, 38);
    SetLevels(100, 50, 50, 0);
    Start(0);
    EXPECT_EQ(StageOf(0), EGBase::attack);
    EXPECT_FLOAT_EQ(Level(0), 0.0f);
    // Each tick k of a 4-tick attack gives Shape(0, k/4) from 0 to 1; the fourth tick lands
    // exactly on 1 and moves to decay.
    for (int32_t tick = 1; tick <= 3; ++tick)
    {
        Tick();
        EXPECT_NEAR(Level(0), Shape(0, tick / 4.0), 1e-6) << tick;
        EXPECT_EQ(StageOf(0), EGBase::attack);
    }
    Tick();
    EXPECT_FLOAT_EQ(Level(0), 1.0f);
    EXPECT_EQ(StageOf(0), EGBase::decay);
    EXPECT_EQ(state->runLength[0], 750);

    // The table's curves: the higher the index, the faster the start.
    EXPECT_NEAR(EGBase::GetCurve(0)[512], 0.5505, 1e-4);
    for (int32_t curve = 1; curve <= 10; ++curve)
    {
        const double half = std::pow(2.0, curve / 2.0);
        // At x=0.5 the shape simplifies to 1/(1+2^(-c/2)), which is h/(h+1) with h = 2^(c/2).
        EXPECT_NEAR(EGBase::GetCurve(curve)[512], half / (half + 1.0), 1e-6) << curve;
        // Index 1025 lies past the midpoint-at-512 grid and must still read exactly 1.
        EXPECT_EQ(EGBase::GetCurve(curve)[1025], 1.0f);
    }
}

TEST_F(EGBaseTest, CurveIndexesOutsideTheTableAreClamped)
{
    state->phase = {EGBase::fullPhase / 3, EGBase::fullPhase / 3, EGBase::fullPhase / 3,
                    EGBase::fullPhase / 3};
    // -5 must read as curve 0 and 4000 as curve 10, so lanes 0 and 1 and lanes 2 and 3 match.
    state->curve = {-5, 0, 10, 4000};
    const FloatLanes values = eg.LookUpCurve(state.get(), allLanes);
    EXPECT_EQ(values[0], values[1]);
    EXPECT_EQ(values[3], values[2]);
    EXPECT_NEAR(values[2], Shape(10, 1.0 / 3.0), 1e-5);
    // Lanes outside the mask read at phase 0, and every curve is 0 there.
    EXPECT_EQ(eg.LookUpCurve(state.get(), {0, 0, 0, 0})[2], 0.0f) << "outside the mask: phase 0";
}

TEST_F(EGBaseTest, AChangedLevelReAimsOverTheTicksThatRemained)
{
    SetTimes(eg, 0, 10, 750, 38);
    SetLevels(100, 0, 0, 0);
    Start(0);
    Tick(4);
    const float from = Level(0);
    Set(eg.GetStageRecord(EGBase::decayRecord).level, 50);
    Tick();
    // Four of ten ticks had passed, so the new target is reached over the 6 that remain.
    // nominalLength keeps the 10 that was set.
    EXPECT_EQ(state->runLength[0], 6);
    EXPECT_EQ(state->nominalLength[0], 10);
    // The first re-aimed tick covers 1/6 of the curve from the level held at the change toward
    // 0.5.
    EXPECT_NEAR(Level(0), from + Shape(0, 1.0 / 6.0) * (0.5 - from), 1e-5);
    Tick(4);
    EXPECT_EQ(StageOf(0), EGBase::decay);
    Tick();
    // 4 ticks, plus 1 re-aimed tick, plus 4 more, plus 1 more makes 10; the segment then ends
    // exactly on 0.5.
    EXPECT_EQ(StageOf(0), EGBase::slope) << "ten ticks in all";
    EXPECT_FLOAT_EQ(Level(0), 0.5f);
}

TEST_F(EGBaseTest, AChangedTimeStretchesKeepingTheFractionCovered)
{
    SetTimes(eg, 0, 100, 750, 38);
    SetLevels(100, 0, 0, 0);
    Start(0);
    Tick(50);
    EXPECT_EQ(state->position[0], 50);
    Set(eg.GetStageRecord(EGBase::decayRecord).time, 200);
    Tick();
    // Position scales by the new length: 50/100 × 200 = 100, plus the tick just run.
    EXPECT_EQ(state->position[0], 101) << "50 of 100 became 100 of 200, then one tick";
    EXPECT_EQ(state->runLength[0], 200);
    // 101 + 98 = 199 of 200, so still in decay; the next tick ends it on the target 0.
    Tick(98);
    EXPECT_EQ(StageOf(0), EGBase::decay);
    Tick();
    EXPECT_EQ(StageOf(0), EGBase::slope);
    EXPECT_FLOAT_EQ(Level(0), 0.0f);
}

TEST_F(EGBaseTest, AZeroLengthSegmentJumpsInOneTick)
{
    SetTimes(eg, 2, 0, 750, 38);
    SetLevels(100, 30, 30, 0);
    Start(0);
    Tick(2);
    EXPECT_EQ(StageOf(0), EGBase::decay);
    EXPECT_FLOAT_EQ(Level(0), 1.0f);
    // A zero-length decay marks the lane with the all-bits mask -1.
    EXPECT_EQ(state->zeroLength[0], -1);
    Tick();
    EXPECT_FLOAT_EQ(Level(0), 0.3f);
    // Jump holds the one-tick step, 0.3 - 1.0 = -0.7, and clears to 0 on the next tick.
    EXPECT_FLOAT_EQ(state->Jump()[0], -0.7f);
    EXPECT_EQ(StageOf(0), EGBase::slope);
    Tick();
    EXPECT_EQ(state->Jump()[0], 0.0f);
}

TEST_F(EGBaseTest, ANoteOffReleasesAndTheLaneFinishesAfterItsEndStamp)
{
    SetTimes(eg, 0, 0, 0, 0);
    SetLevels(100, 100, 70, 0);
    Start(0);
    EXPECT_EQ(StageOf(0), EGBase::sustain);
    eg.NoteOff(&voices[0], state.get());
    EXPECT_EQ(StageOf(0), EGBase::release);
    EXPECT_FALSE(eg.IsLaneFinished(&voices[0], state.get()));
    Tick();
    EXPECT_EQ(StageOf(0), EGBase::finished);
    EXPECT_FLOAT_EQ(Level(0), 0.0f);
    EXPECT_EQ(state->running[0], 0);
    // The end stamp is the block after the one in which the lane finished.
    EXPECT_EQ(state->endStamp[0], static_cast<int32_t>(context->GetCurrentBlock() + 1));
    context->AdvanceBlockCounter();
    EXPECT_FALSE(eg.IsLaneFinished(&voices[0], state.get())) << "at the stamp, not past it";
    context->AdvanceBlockCounter();
    // A lane counts as finished only once the block counter is past its stamp, not equal to it.
    EXPECT_TRUE(eg.IsLaneFinished(&voices[0], state.get()));

    // A source-driven envelope ignores note-offs.
    StateBuffer<EGSubRateParams> driven(sourceDriven);
    voices.block.random[0] = {1.0f, 1.0f, 1.0f, 1.0f};
    Start(0, sourceDriven, driven.get(), &voices);
    sourceDriven.GetStageRecord(EGBase::releaseRecord)
        .time.SetValue(Value(0), ServerObject::directChangeMode);
    // The stage is forced to sustain so the test can show that a note-off leaves it there.
    driven->stage[0] = EGBase::sustain;
    sourceDriven.NoteOff(&voices[0], driven.get());
    EXPECT_EQ(driven->stage[0], EGBase::sustain);
}

TEST_F(EGBaseTest, TheSourceReleasesOnlyOutsideAVoice)
{
    SetTimes(eg, 0, 0, 0, 0);
    SetLevels(100, 100, 70, 0);
    // Channel data, not a voice vector: the test expects the envelope to hold in sustain and to
    // release on the source's falling edge.
    FakeVoices channel; // channel values: not a voice vector
    StateBuffer<EGSubRateParams> common(eg);
    eg.ResetLane(&channel, common.get(), 0);
    channel.block.random[0] = {0.0f, 0.0f, 0.0f, 0.0f};
    // Only lane 0 is in the mask. The first call, with the source at 0, leaves the lane idle; the
    // second, at 1, triggers it.
    eg.Process(&channel, common.get(), {-1, 0, 0, 0});
    channel.block.random[0] = {1.0f, 0.0f, 0.0f, 0.0f};
    eg.Process(&channel, common.get(), {-1, 0, 0, 0});
    EXPECT_EQ(common->stage[0], EGBase::sustain) << "outside a voice the slope ends in sustain";
    channel.block.random[0] = {0.0f, 0.0f, 0.0f, 0.0f};
    eg.Process(&channel, common.get(), {-1, 0, 0, 0});
    // The falling edge from 1 to 0 starts release, and the zero release time finishes it on the
    // next call.
    EXPECT_EQ(common->stage[0], EGBase::release) << "released by the off-edge";
    eg.Process(&channel, common.get(), {-1, 0, 0, 0});
    EXPECT_EQ(common->stage[0], EGBase::finished) << "in zero ticks";

    Start(0);
    voices.block.random[0] = {1.0f, 1.0f, 1.0f, 1.0f};
    Tick();
    EXPECT_EQ(StageOf(0), EGBase::sustain);
    voices.block.random[0] = {0.0f, 0.0f, 0.0f, 0.0f};
    Tick();
    // Inside a voice a falling source does not release; only NoteOff does.
    EXPECT_EQ(StageOf(0), EGBase::sustain) << "in a voice the note-off releases";
}

TEST_F(EGBaseTest, MacrosShiftTimesAndSustainOnlyWithUsers)
{
    TestMacros macros;
    voices.macros = &macros;
    macros.values = {-1.0f, 0.0f, 1.0f, 0.75f};
    SetTimes(eg, 100, 750, 750, 100);
    SetLevels(100, 100, 50, 0);
    state->releaseShift = {0.5f, 0.5f, 0.0f, 0.0f};

    // Without macro users only the lane's own release shift counts.
    const int32_t halfway = static_cast<int32_t>(std::round(std::sqrt(100.0 * 8250.0)));
    EXPECT_EQ(eg.GetSegmentLength(EGBase::release, &voices, state.get(), 0), halfway);
    EXPECT_EQ(eg.GetSegmentLength(EGBase::attack, &voices, state.get(), 0), 100);
    EXPECT_FLOAT_EQ(eg.EvaluateStageLevel(EGBase::sustain, &voices, 0), 0.5f);

    eg.AddSourceUser();
    EXPECT_TRUE(eg.HasMacroModifierUsers());
    // Once a user is registered the macro is added to the shift; the sum is clamped at 1, so lane
    // 0 reaches the 8250 maximum.
    EXPECT_EQ(eg.GetSegmentLength(EGBase::release, &voices, state.get(), 0), 8250)
        << "0.5 + 0.75 clamped to 1";
    // Lane 2 has no own shift, so the macro's 0.75 alone sets its place on the log scale between
    // 100 and 8250.
    EXPECT_EQ(eg.GetSegmentLength(EGBase::release, &voices, state.get(), 2),
              static_cast<int32_t>(
                  std::round(std::exp(std::log(100.0) + (std::log(8250.0) - std::log(100.0)) * 0.75))));
    EXPECT_EQ(eg.GetSegmentLength(EGBase::attack, &voices, state.get(), 0), 0);
    EXPECT_FLOAT_EQ(eg.EvaluateStageLevel(EGBase::sustain, &voices, 0), 1.0f);

    // The previous values when the data asks for them.
    voices.previousMacros = true;
    // With previousMacros set, the attack is back to its unshifted 100.
    EXPECT_EQ(eg.GetSegmentLength(EGBase::attack, &voices, state.get(), 0), 100);

    // Data without macros, and a count that never goes below 0.
    voices.macros = nullptr;
    EXPECT_EQ(eg.GetSegmentLength(EGBase::attack, &voices, state.get(), 0), 100);
    eg.RemoveSourceUser();
    // The second remove exceeds the one add; the count stays at 0 instead of going negative.
    eg.RemoveSourceUser();
    EXPECT_EQ(eg.GetMacroModifierUserCount(), 0);
}

TEST_F(EGBaseTest, CopyLaneTakesEveryWordWithMasksAsMasks)
{
    SetTimes(eg, 10, 10, 10, 10);
    StateBuffer<EGSubRateParams> other(eg);
    Start(2);
    Tick(3);
    // Any nonzero value in a mask word is to be copied as the full mask -1.
    state->zeroLength[2] = 5;
    other->CopyLane(1, 2, *state.get());
    EXPECT_EQ(other->running[1], -1);
    EXPECT_EQ(other->zeroLength[1], -1);
    EXPECT_EQ(other->position[1], 3);
    EXPECT_EQ(other->phase[1], state->phase[2]);
    EXPECT_EQ(other->Level()[1], Level(2));
    EXPECT_EQ(other->stage[1], EGBase::attack);
    // Mask words such as running and laneActive arrive as -1; counters, phase and level arrive as
    // the source lane's values.
    EXPECT_EQ(other->laneActive[1], -1);
}

TEST(FastLog4, FiguresAndTheFloorForZeroAndNegatives)
{
    // Zero and negative inputs both floor at log2 = -126 instead of going to minus infinity or
    // NaN.
    const FloatLanes log2 = FastLog4({8.0f, 1.0f, 0.0f, -3.0f});
    EXPECT_NEAR(log2[0], 3.0f, 1e-5f);
    EXPECT_NEAR(log2[1], 0.0f, 1e-6f);
    EXPECT_NEAR(log2[2], -126.0f, 1e-4f);
    EXPECT_NEAR(log2[3], -126.0f, 1e-4f);
    const FloatLanes ln = FastLn4({2.718281828f, 0.5f, 0.0f, 1000.0f});
    EXPECT_NEAR(ln[0], 1.0f, 1e-5f);
    EXPECT_NEAR(ln[1], -0.6931472f, 1e-5f);
    // The ln floor is -126 × ln 2 ≈ -87.33655.
    EXPECT_NEAR(ln[2], -87.33655f, 1e-3f);
    EXPECT_NEAR(ln[3], std::log(1000.0f), 1e-4f);
    // The tolerance is 1e-5 scaled by |ln x| when that exceeds 1, so large and tiny inputs get a
    // relative bound.
    for (float x : {1e-30f, 0.37f, 1.5f, 1.9999f, 12345.678f})
        EXPECT_NEAR(FastLn4(AllLanes(x))[0], std::log(x), 1e-5f * std::max(1.0f, std::abs(std::log(x)))) << x;
}
