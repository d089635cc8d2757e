/*
 * Checks the analog ADSR envelope: its parameters and defaults, how presets set curves, and how
 * the curve ratio table feeds the segments. It also covers stage timing at 750 updates a second;
 * delay, hold, overshoot, loop and retrigger behaviour; triggering from a lane source and in a
 * common slot; per-voice time variation; and the stored ADSR message. The fixture places a
 * voice-slot envelope and a common-slot one under a performance. Start prepares a voice and resets
 * its lane, Update runs Process over all lanes, and the accessors read the fixture's own state
 * block.
 */
#include "SubRate/Components/Modulator/EG/AnalogAdsr.h"

#include "EnvelopeTesting.h"
#include "ParameterTesting.h"

#include "ChildNames.h"
#include "Engine/Voices/VariationHash.h"
#include "ObjectValueTesting.h"
#include "Parameter/Static/ModulatorDescriptors.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

using namespace EnvelopeTesting;
using ObjectTesting::Set;

namespace
{

using ObjectTesting::ChildNames;

// A mask with only lane 0 set.
constexpr IntLanes firstLane{-1, 0, 0, 0};

class AnalogAdsrTest : public ::testing::Test
{
protected:
    AnalogAdsrTest()
    {
        root.AddChild(&performance);
        performance.AddChild(&adsr);
        performance.AddChild(&common);
    }

    /** A voice starts on the lane: its random values, then the lane's reset. */
    void Start(int32_t lane = 0, AnalogAdsrSubRateParams* block = nullptr)
    {
        // Tests that pass their own block run the same steps on it instead of the fixture's.
        block = block != nullptr ? block : state.get();
        // The third argument is 0 here; the variation test passes 3 to change the voice's hash.
        adsr.PrepareVoice(&voices[lane], block, 0);
        adsr.ResetLane(&voices, block, lane);
    }

    void Update(int32_t count = 1, AnalogAdsrSubRateParams* block = nullptr)
    {
        for (int32_t i = 0; i < count; ++i)
            adsr.Process(&voices, block != nullptr ? block : state.get(), allLanes);
    }

    // These accessors read only the fixture's state, so tests that run another block read its rows
    // directly.
    double Level(int32_t lane = 0) const { return state->follower.level[static_cast<size_t>(lane)]; }
    float Output(int32_t lane = 0) const { return state->outputs[0].values[static_cast<size_t>(lane)]; }
    int32_t Stage(int32_t lane = 0) const { return state->stage[static_cast<size_t>(lane)]; }

    // Declared before root and performance, which take its pointer, so this member order matters.
    std::unique_ptr<EngineContext> context = MakeEngineContext();
    TestRoot root{context.get()};
    TestPerformance performance{context.get()};
    AnalogAdsr adsr{true};
    AnalogAdsr common{false}; // as a common slot builds it
    TestVoiceVector voices;
    // Built for adsr; the common envelope gets its own block in its test.
    StateBuffer<AnalogAdsrSubRateParams> state{adsr};
};

} // namespace

//==============================================================================
TEST_F(AnalogAdsrTest, ANewEnvelopeShowsItsParametersInOrderWithTheirDefaults)
{
    EXPECT_EQ(adsr.GetTypeName(), "Analog ADSR");
    EXPECT_EQ(std::string(adsr.GetStorageTypeName()), "ADSR");
    EXPECT_EQ(adsr.GetCategory(), 1);
    EXPECT_EQ(adsr.GetFixedCost(), 1000);
    // An update interval of 1: each Process call is one update.
    EXPECT_EQ(adsr.GetUpdateInterval(), 1);
    EXPECT_TRUE(adsr.AcceptsSourceTriggerAfterRelease());
    EXPECT_TRUE(adsr.GetTrigger().HasNoteOnSwitch());
    EXPECT_EQ(
        ChildNames(adsr),
        (std::vector<std::string>{"Trigger", "Preset", "Loop", "Start From", "Delay Time", "Attack Time",
                                  "Hold Time", "Decay Time", "Sustain Level", "Release Time", "Release Level",
                                  "Attack Curve", "Decay Curve", "Release Curve", "Attack Overshoot"}));
    // Defaults for children 1 to 14, skipping the trigger at 0. The preset is Custom; the attack,
    // decay and release times are 1 ms, with delay and hold at 0; sustain is 100; the curves are
    // in tenths, so 30 is 3.0 and 100 is 10.0; and the overshoot is 0.
    const std::vector<int32_t> defaults{0, 0, 1, 0, 1, 0, 1, 100, 1, 0, 30, 100, 100, 0};
    for (size_t i = 0; i < defaults.size(); ++i)
    {
        auto* parameter = static_cast<ParameterBase*>(adsr.GetChild(static_cast<int32_t>(i) + 1));
        EXPECT_EQ(parameter->GetValue().GetInt(), defaults[i]) << parameter->GetName();
    }
    EXPECT_STREQ(adsr.GetSustainLevelParameter().GetParameterDescriptor()->GetName(), "EG Level Bipolar");
    EXPECT_STREQ(adsr.GetAttackTimeParameter().GetParameterDescriptor()->GetName(), "Analog ADSR Time");
    // The attack time starts at 1 ms, while the delay can go down to 0.
    EXPECT_EQ(adsr.GetAttackTimeParameter().GetParameterDescriptor()->GetMinInt(), 1);
    EXPECT_EQ(adsr.GetDelayTimeParameter().GetParameterDescriptor()->GetMinInt(), 0);
    EXPECT_EQ(adsr.GetHoldTimeParameter().GetParameterDescriptor()->GetMaxInt(), 90000);

    // Unipolar: levels 0 to 100 and no "Release Level".
    AnalogAdsr unipolar(false, "Analog ADSR", true);
    EXPECT_FALSE(unipolar.HasReleaseLevel());
    EXPECT_FALSE(unipolar.GetTrigger().HasNoteOnSwitch());
    std::vector<std::string> names = ChildNames(unipolar);
    EXPECT_EQ(std::count(names.begin(), names.end(), "Release Level"), 0);
    EXPECT_EQ(names.size(), 14u);
    EXPECT_STREQ(unipolar.GetSustainLevelParameter().GetParameterDescriptor()->GetName(),
                 "EG Level Unipolar Extended");
}

TEST_F(AnalogAdsrTest, TheCurveParametersCountOnlyForCustom)
{
    // With the Custom preset the three curve parameters are enabled and used as they stand: 30
    // gives 3.0 and 100 gives 10.0.
    for (ParameterBase* curve : {static_cast<ParameterBase*>(&adsr.GetAttackCurveParameter()),
                                 static_cast<ParameterBase*>(&adsr.GetDecayCurveParameter()),
                                 static_cast<ParameterBase*>(&adsr.GetReleaseCurveParameter())})
        EXPECT_TRUE(curve->IsEnabled());
    AnalogAdsr::Curves curves = adsr.GetCurves(&voices);
    EXPECT_FLOAT_EQ(curves.attack[0], 3.0f);
    EXPECT_FLOAT_EQ(curves.decay[2], 10.0f);
    EXPECT_FLOAT_EQ(curves.release[3], 10.0f);

    AnalogAdsr unipolar(true, "Analog ADSR", true);
    struct Case
    {
        int32_t entry;
        float attack;
        float unipolarAttack;
        float decayAndRelease;
    };
    // Each preset entry fixes the attack curve. Decay and release stay 10.0 except in entry 8,
    // where every curve is 0. Only entry 6 differs between the bipolar and unipolar envelope.
    const Case cases[] = {{1, 1.3f, 1.3f, 10.0f}, {2, 10.0f, 10.0f, 10.0f}, {3, 1.2f, 1.2f, 10.0f},
                          {4, 3.0f, 3.0f, 10.0f}, {5, 10.0f, 10.0f, 10.0f}, {6, 1.2f, 1.8f, 10.0f},
                          {7, 2.2f, 2.2f, 10.0f}, {8, 0.0f, 0.0f, 0.0f}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.entry);
        Set(adsr.GetPresetParameter(), c.entry);
        Set(unipolar.GetPresetParameter(), c.entry);
        // Any preset other than Custom disables the curve parameters.
        EXPECT_FALSE(adsr.GetAttackCurveParameter().IsEnabled());
        EXPECT_FALSE(adsr.GetReleaseCurveParameter().IsEnabled());
        curves = adsr.GetCurves(&voices);
        EXPECT_FLOAT_EQ(curves.attack[1], c.attack);
        EXPECT_FLOAT_EQ(curves.decay[1], c.decayAndRelease);
        EXPECT_FLOAT_EQ(curves.release[1], c.decayAndRelease);
        EXPECT_FLOAT_EQ(unipolar.GetCurves(&voices).attack[0], c.unipolarAttack);
    }
    // Going back to Custom enables them again.
    Set(adsr.GetPresetParameter(), 0);
    EXPECT_TRUE(adsr.GetDecayCurveParameter().IsEnabled());
}

TEST_F(AnalogAdsrTest, TheTablesHoldTheGivenPoints)
{
    // The ratio table falls from 40 at index 0, through 1 at index 10, to 0 at index 100; index
    // 101 also holds 0.
    const auto& r = AnalogAdsr::GetCurveRatioTable();
    EXPECT_EQ(r[0], 40.0f);
    EXPECT_FLOAT_EQ(r[5], 2.414214f);
    EXPECT_FLOAT_EQ(r[10], 1.0f);
    EXPECT_FLOAT_EQ(r[20], 0.3333333f);
    EXPECT_FLOAT_EQ(r[99], 0.0010477504f);
    EXPECT_EQ(r[100], 0.0f);
    EXPECT_EQ(r[101], 0.0f);

    const auto& randoms = AnalogAdsr::GetVoiceRandomTable();
    const float first[] = {-0.4234f, -0.6306f, -0.6091f, -0.2308f, 0.1927f};
    for (size_t i = 0; i < std::size(first); ++i)
        EXPECT_EQ(randoms[i], first[i]);
    // Every voice random value lies between -0.945 and 0.915.
    for (float value : randoms)
    {
        EXPECT_GE(value, -0.945f);
        EXPECT_LE(value, 0.915f);
    }
}

TEST_F(AnalogAdsrTest, CurveRatiosInterpolateTheTableAndOnlyASustainingDecayReachesZero)
{
    Set(adsr.GetAttackCurveParameter(), 35); // between R[35] and R[36]
    const auto& r = AnalogAdsr::GetCurveRatioTable();
    const IntLanes stages{AnalogAdsr::attack, AnalogAdsr::decay, AnalogAdsr::decay, AnalogAdsr::idle};
    // The third argument marks lane 1 as sustaining.
    const FloatLanes ratios = adsr.GetCurveRatios(&voices, stages, {0, -1, 0, 0});
    EXPECT_FLOAT_EQ(ratios[0], r[35]);
    EXPECT_EQ(ratios[1], 0.0f) << "decay 10.0 on a sustaining lane";
    // A decay that runs on uses 0.001 instead of the table's 0, so, as the follower tests show, it
    // still arrives at its target.
    EXPECT_EQ(ratios[2], 0.001f) << "decay 10.0 on a lane that runs on";
    EXPECT_EQ(ratios[3], 40.0f) << "idle reads curve 0";
    const FloatLanes targets =
        adsr.GetStageTargets(&voices, {AnalogAdsr::attack, AnalogAdsr::decay, AnalogAdsr::release, 0});
    EXPECT_EQ(targets, (FloatLanes{1.0f, 1.0f, 0.0f, 0.0f}));
}

//==============================================================================
TEST_F(AnalogAdsrTest, ANewEnvelopeReachesFullLevelInItsFirstUpdateAndHoldsIt)
{
    // The default 1 ms attack is under one update, so the first Update reaches exactly 1.0.
    Start();
    EXPECT_EQ(Stage(), AnalogAdsr::attack) << "no delay: the attack starts with the lane";
    EXPECT_NE(state->trigger.triggered[0], 0);
    Update();
    EXPECT_EQ(Level(), 1.0);
    EXPECT_EQ(Output(), 1.0f);
    EXPECT_EQ(Stage(), AnalogAdsr::decay) << "no hold";
    // The decay aims at the default sustain of 100, so the output stays at 1.0.
    Update(200);
    EXPECT_EQ(Output(), 1.0f);
    EXPECT_EQ(Stage(), AnalogAdsr::decay);

    // The stage changes on the next update, not inside NoteOff. The 1 ms release reaches 0 within
    // three more updates, and the stage stays release.
    adsr.NoteOff(&voices[0], state.get());
    Update();
    EXPECT_EQ(Stage(), AnalogAdsr::release);
    Update(3);
    EXPECT_EQ(Output(), 0.0f);
    EXPECT_EQ(Stage(), AnalogAdsr::release);
}

TEST_F(AnalogAdsrTest, AnAttackOf750msArrivesInThe563rdUpdate)
{
    // k = 1/7: the level reaches 1.0 after 562.5 updates.
    Set(adsr.GetAttackTimeParameter(), 750);
    // A 10 ms hold makes the stage after the attack show up as hold.
    Set(adsr.GetHoldTimeParameter(), 10);
    Start(0);
    Update(562);
    EXPECT_LT(Level(), 1.0);
    EXPECT_GT(Level(), 0.999);
    EXPECT_EQ(Stage(), AnalogAdsr::attack);
    Update();
    EXPECT_EQ(Level(), 1.0);
    EXPECT_EQ(Stage(), AnalogAdsr::hold);

    // Without a hold, the hold ends in the same update: the stage moves straight on to the decay.
    Set(adsr.GetHoldTimeParameter(), 0);
    // A fresh block, driven through the helpers' block argument.
    StateBuffer<AnalogAdsrSubRateParams> noHold(adsr);
    Start(0, noHold.get());
    Update(562, noHold.get());
    EXPECT_EQ(noHold->stage[0], AnalogAdsr::attack);
    Update(1, noHold.get());
    EXPECT_EQ(noHold->follower.level[0], 1.0);
    EXPECT_EQ(noHold->stage[0], AnalogAdsr::decay);
}

TEST_F(AnalogAdsrTest, TheHoldKeepsFullLevelForItsTime)
{
    Set(adsr.GetHoldTimeParameter(), 15); // 11.25 updates after the attack's
    Set(adsr.GetSustainLevelParameter(), 50);
    Start();
    Update();
    EXPECT_EQ(Stage(), AnalogAdsr::hold);
    // After the attack's update, 11 more still hold at 1.0; the 13th update, past 11.25, starts
    // the decay.
    Update(11);
    EXPECT_EQ(Stage(), AnalogAdsr::hold);
    EXPECT_EQ(Level(), 1.0);
    Update();
    EXPECT_EQ(Stage(), AnalogAdsr::decay);
    Update();
    // With sustain at 50 the decay falls at once.
    EXPECT_LT(Level(), 1.0);
}

TEST_F(AnalogAdsrTest, ADelayKeepsAFirstStartAtZero)
{
    Set(adsr.GetDelayTimeParameter(), 10); // 7.5 updates
    Start();
    EXPECT_EQ(Stage(), AnalogAdsr::idle);
    // While the delay counts down the output stays 0 for 8 updates, and the eighth moves the stage
    // to attack.
    for (int32_t update = 1; update <= 8; ++update)
    {
        Update();
        EXPECT_EQ(Output(), 0.0f) << update;
    }
    EXPECT_EQ(Stage(), AnalogAdsr::attack);
    // The 1 ms attack then reaches 1.0 in one update.
    Update();
    EXPECT_EQ(Output(), 1.0f);
}

TEST_F(AnalogAdsrTest, ADelayUnderHalfAnUpdateStartsTheAttackAtOnce)
{
    // 1 ms halved by a modulation of -100 (Constant Max): 0.5 ms, under the 0.67 ms of half an update.
    Set(adsr.GetDelayTimeParameter(), 1);
    Start(0);
    // Lane 0 starts without the modulation: 1 ms is above half an update, so it waits in idle.
    EXPECT_EQ(Stage(0), AnalogAdsr::idle) << "1 ms is counted down";
    // Lane 1 starts after this modulation is added, so its delay is the halved one and the
    // countdown expires at start, as in the Countdown tests.
    ParameterTesting::ParameterFixture::AddModulation(adsr.GetDelayTimeParameter(), 4, -100);
    Start(1);
    EXPECT_EQ(Stage(1), AnalogAdsr::attack);
    EXPECT_EQ(state->delay.c[1], 0.0f);
    Update();
    EXPECT_EQ(Output(1), 1.0f);
}

TEST_F(AnalogAdsrTest, TheLinearPresetMakesNearlyStraightSegments)
{
    Set(adsr.GetAttackTimeParameter(), 100); // 75 updates
    Set(adsr.GetPresetParameter(), AnalogAdsr::linear);
    Start();
    // After 37 of the 75 updates, the linear preset's ratio of 40 leaves the level near half.
    Update(37);
    // k = 40: 41 x (1 - (40/41)^(37/75)) = 0.4965; curve 3.0 would be at 0.733 here.
    EXPECT_NEAR(Level(), 0.4965, 0.002);
    // 77 updates in all pass the 75 of the attack time.
    Update(40);
    EXPECT_EQ(Level(), 1.0);
}

TEST_F(AnalogAdsrTest, ASustainingDecayOnlyApproachesItsLevel)
{
    Set(adsr.GetSustainLevelParameter(), 50);
    Set(adsr.GetDecayTimeParameter(), 100); // c = 0.01^(1/75)
    Start();
    Update(); // attack done, no hold: decay from 1.0
    ASSERT_EQ(Stage(), AnalogAdsr::decay);
    // The gap to 0.5 starts at 0.5 and shrinks by c each update. Only the first 200 updates check
    // the ratio; by then the gap is about 0.5 × 0.01^(200/75), roughly 2e-6.
    const double c = std::pow(0.01, 1.0 / 75.0);
    double gap = Level() - 0.5;
    for (int32_t update = 0; update < 1000; ++update)
    {
        Update();
        const double next = Level() - 0.5;
        if (update < 200)
        {
            EXPECT_NEAR(next / gap, c, 1e-3);
        }
        gap = next;
    }
    // After 1000 updates the level is still above 0.5, and the stage is still decay.
    EXPECT_GT(Level(), 0.5);
    EXPECT_EQ(Stage(), AnalogAdsr::decay);
}

TEST_F(AnalogAdsrTest, OvershootAimsBeyondFullLevelWhileTheOutputStopsAtOne)
{
    Set(adsr.GetAttackOvershootParameter(), 20);
    Set(adsr.GetAttackTimeParameter(), 100);
    Set(adsr.GetDecayTimeParameter(), 100);
    Set(adsr.GetSustainLevelParameter(), 50);
    // An overshoot of 20 lifts the attack and hold target to 1.2.
    EXPECT_FLOAT_EQ(adsr.GetStageTargets(&voices, {AnalogAdsr::attack, AnalogAdsr::hold, 0, 0})[1], 1.2f);
    Start();
    double highest = 0.0;
    bool fellBelowOne = false;
    for (int32_t update = 0; update < 400; ++update)
    {
        Update();
        highest = std::max(highest, Level());
        // On every update the output is the level clamped at 1.0.
        EXPECT_EQ(Output(), static_cast<float>(std::min(Level(), 1.0)));
        if (highest > 1.0 && Level() < 1.0)
            fellBelowOne = true;
    }
    // The level peaks at the 1.2 target, falls back below 1.0, and settles near the 0.5 sustain
    // within 400 updates.
    EXPECT_FLOAT_EQ(static_cast<float>(highest), 1.2f);
    EXPECT_TRUE(fellBelowOne);
    EXPECT_NEAR(Level(), 0.5, 0.01);
}

TEST_F(AnalogAdsrTest, LoopRepeatsWhileHeldAndFinishesItsCycleAfterNoteOff)
{
    Set(adsr.GetLoopParameter(), 1);
    Set(adsr.GetAttackTimeParameter(), 10);
    Set(adsr.GetDecayTimeParameter(), 10);
    Set(adsr.GetReleaseTimeParameter(), 10);
    Set(adsr.GetSustainLevelParameter(), 50);
    // A release level of 10 makes each release floor 0.1.
    Set(adsr.GetReleaseLevelParameter(), 10);
    Start();
    int32_t peaks = 0;
    int32_t floors = 0;
    int32_t previousStage = Stage();
    for (int32_t update = 0; update < 300; ++update)
    {
        Update();
        // A peak counts each entry into decay, and a floor counts each exit from release.
        if (Stage() != previousStage && Stage() == AnalogAdsr::decay)
            ++peaks;
        if (Stage() != previousStage && previousStage == AnalogAdsr::release)
            ++floors;
        previousStage = Stage();
        // The output never goes negative while looping.
        EXPECT_GE(Output(), 0.0f);
    }
    EXPECT_GE(peaks, 3);
    EXPECT_GE(floors, 2) << "each release restarts from the release level";

    adsr.NoteOff(&voices[0], state.get());
    // After NoteOff the running cycle ends in release, which holds at the 0.1 release level and
    // does not start again.
    Update(300);
    EXPECT_EQ(Stage(), AnalogAdsr::release);
    EXPECT_FLOAT_EQ(Output(), 0.1f);
    Update(100);
    EXPECT_FLOAT_EQ(Output(), 0.1f) << "no further cycle";
}

TEST_F(AnalogAdsrTest, SwitchingLoopOffWhileHeldRestartsTheEnvelope)
{
    Set(adsr.GetLoopParameter(), 1);
    Set(adsr.GetDelayTimeParameter(), 10);
    // A 1000 ms release keeps the lane in release long after the 10 ms delay has run out.
    Set(adsr.GetReleaseTimeParameter(), 1000);
    Start();
    Update(20);
    ASSERT_EQ(Stage(), AnalogAdsr::release) << "looping lanes do not sustain";
    ASSERT_EQ(state->delay.c[0], 0.0f);
    // Switching loop off on a held note starts the delay countdown again on the next update.
    Set(adsr.GetLoopParameter(), 0);
    Update();
    EXPECT_GT(state->delay.c[0], 0.0f) << "the delay runs again";
}

TEST_F(AnalogAdsrTest, WithoutNoteOnTriggeringItReleasesAtTheSustainLevel)
{
    // The trigger reads the lane source, with note-on triggering turned off.
    adsr.GetTrigger().GetSourceSelector().SetValue(Value(laneSourceId), ServerObject::directChangeMode);
    Set(adsr.GetTrigger().GetNoteOnParameter(), 0);
    Set(adsr.GetSustainLevelParameter(), 50);
    Set(adsr.GetDecayTimeParameter(), 10);
    Start();
    Update(5);
    EXPECT_EQ(Output(), 0.0f) << "the source is below the threshold";
    // Raising lane 0's source to 1.0 opens the gate, and the 1 ms attack reaches 1.0 in the next
    // update.
    voices.block.random[0] = {1.0f, 0.0f, 0.0f, 0.0f};
    Update();
    EXPECT_EQ(Output(), 1.0f);
    // With a 10 ms decay, 40 updates are enough to end the decay.
    Update(40);
    EXPECT_EQ(Stage(), AnalogAdsr::release) << "the note is still held";
    EXPECT_NE(state->gate[0], 0);
}

TEST_F(AnalogAdsrTest, ANoteReleasedBeforeItsVoiceStartedNeverSustains)
{
    Set(adsr.GetSustainLevelParameter(), 50);
    // Start mode 2 outside the key zone marks the lane as released at start; inside the key zone
    // it does not.
    voices[0].startMode = 2;
    voices[0].inKeyZone = false;
    voices[1].startMode = 2; // inside the key zone: sustains
    Start(0);
    Start(1);
    EXPECT_NE(state->releasedAtStart[0], 0);
    EXPECT_EQ(state->releasedAtStart[1], 0);
    // After 20 updates the released lane has moved to release, while the other sustains in decay.
    Update(20);
    EXPECT_EQ(Stage(0), AnalogAdsr::release);
    EXPECT_EQ(Stage(1), AnalogAdsr::decay);
}

TEST_F(AnalogAdsrTest, ARetriggerRestartsTheDelayButNeverTheLevel)
{
    Set(adsr.GetDelayTimeParameter(), 10);
    Set(adsr.GetSustainLevelParameter(), 50);
    Start();
    // 30 updates pass the 7.5-update delay and the 1 ms attack and decay, leaving the lane at the
    // 0.5 sustain.
    Update(30);
    ASSERT_EQ(Stage(), AnalogAdsr::decay);
    ASSERT_NEAR(Level(), 0.5, 1e-6);

    // Without skip the delay countdown restarts at 1, while the level stays where it was.
    adsr.RetriggerVoice(&voices[0], state.get(), false);
    EXPECT_EQ(state->delay.c[0], 1.0f);
    // For the 8 updates of the delay the output holds at 0.5.
    for (int32_t update = 0; update < 8; ++update)
    {
        Update();
        EXPECT_NEAR(Output(), 0.5f, 1e-6f);
    }
    EXPECT_EQ(Stage(), AnalogAdsr::attack);
    Update();
    EXPECT_EQ(Output(), 1.0f) << "the attack starts from the sustain level";

    // With skip only the gate and the window open.
    Update(30);
    // With skip true the delay does not run again; only the gate and the retrigger window open.
    adsr.RetriggerVoice(&voices[0], state.get(), true);
    EXPECT_EQ(state->delay.c[0], 0.0f);
    EXPECT_EQ(state->retriggerWindow.c[0], 1.0f);
}

TEST_F(AnalogAdsrTest, LanesOutsideTheMaskFallToZero)
{
    Start(0);
    Start(1);
    Update();
    EXPECT_EQ(Output(1), 1.0f);
    // Lane 1 is outside the firstLane mask, so its output and level are cleared.
    adsr.Process(&voices, state.get(), firstLane);
    EXPECT_EQ(Output(0), 1.0f);
    EXPECT_EQ(Output(1), 0.0f);
    EXPECT_EQ(Level(1), 0.0);
}

TEST_F(AnalogAdsrTest, VoicesVaryTheirTimesByTheirVariationKey)
{
    voices[1].variationKey = 77;
    // The third argument joins the voice's variation key in the hash.
    adsr.PrepareVoice(&voices[1], state.get(), 3);
    const auto& randoms = AnalogAdsr::GetVoiceRandomTable();
    // Each of the five times takes its value from the random table, at a hash of the key and its
    // index 0 to 4.
    const uint8_t k = VariationHash::Of({77, 3});
    EXPECT_EQ(state->delayRandom[1], randoms[VariationHash::Of({k, 0})]);
    EXPECT_EQ(state->attackRandom[1], randoms[VariationHash::Of({k, 1})]);
    EXPECT_EQ(state->holdRandom[1], randoms[VariationHash::Of({k, 2})]);
    EXPECT_EQ(state->decayRandom[1], randoms[VariationHash::Of({k, 3})]);
    EXPECT_EQ(state->releaseRandom[1], randoms[VariationHash::Of({k, 4})]);

    Set(adsr.GetAttackTimeParameter(), 100);
    const IntLanes attacks = {AnalogAdsr::attack, AnalogAdsr::attack, AnalogAdsr::attack, AnalogAdsr::attack};
    // With envelope variation at 0, the 100 ms attack stays 0.1 s.
    EXPECT_FLOAT_EQ(adsr.GetStageTimes(&voices, state.get(), attacks)[1], 0.1f) << "no variation";
    voices.envelopeVariation = 0.5f;
    // A variation of 0.5 scales the time by 1 + 0.2 × 0.5 × the voice's attack random value.
    EXPECT_FLOAT_EQ(adsr.GetStageTimes(&voices, state.get(), attacks)[1],
                    (0.2f * 0.5f * state->attackRandom[1] + 1.0f) * 0.1f);
}

TEST_F(AnalogAdsrTest, ACommonSlotFollowsItsTriggerSource)
{
    common.GetTrigger().GetSourceSelector().SetValue(Value(laneSourceId), ServerObject::directChangeMode);
    // FakeVoices supplies the channel that the common slot processes, with its lane source read
    // from block.random.
    FakeVoices channel;
    StateBuffer<AnalogAdsrSubRateParams> block(common);
    common.ResetLane(&channel, block.get(), 0);
    // With the source at 0, the first update finds no gate and goes straight to release.
    common.Process(&channel, block.get(), firstLane);
    EXPECT_EQ(block->stage[0], AnalogAdsr::release) << "no gate without the source";

    channel.block.random[0] = {1.0f, 0.0f, 0.0f, 0.0f};
    // 50 updates with the source at 1.0 open the gate and run the 1 ms attack into decay at full
    // level.
    for (int32_t update = 0; update < 50; ++update)
        common.Process(&channel, block.get(), firstLane);
    EXPECT_NE(block->gate[0], 0);
    EXPECT_EQ(block->stage[0], AnalogAdsr::decay);
    EXPECT_EQ(block->outputs[0].values[0], 1.0f);

    channel.block.random[0] = {0.0f, 0.0f, 0.0f, 0.0f};
    // Dropping the source closes the gate, and the 1 ms release reaches 0 within 5 updates.
    for (int32_t update = 0; update < 5; ++update)
        common.Process(&channel, block.get(), firstLane);
    EXPECT_EQ(block->gate[0], 0);
    EXPECT_EQ(block->stage[0], AnalogAdsr::release);
    EXPECT_EQ(block->outputs[0].values[0], 0.0f);
}

//==============================================================================
TEST_F(AnalogAdsrTest, StoresEveryFieldAndReadsItBack)
{
    // Every parameter gets a value away from its default.
    Set(adsr.GetPresetParameter(), 7);
    Set(adsr.GetLoopParameter(), 1);
    Set(adsr.GetStartFromParameter(), 0);
    Set(adsr.GetDelayTimeParameter(), 250);
    Set(adsr.GetAttackTimeParameter(), 1500);
    Set(adsr.GetHoldTimeParameter(), 20);
    Set(adsr.GetDecayTimeParameter(), 90000);
    Set(adsr.GetSustainLevelParameter(), -40);
    Set(adsr.GetReleaseTimeParameter(), 3);
    Set(adsr.GetReleaseLevelParameter(), 25);
    Set(adsr.GetAttackCurveParameter(), 47);
    Set(adsr.GetDecayCurveParameter(), 0);
    Set(adsr.GetReleaseCurveParameter(), 5);
    Set(adsr.GetAttackOvershootParameter(), 12);

    ZelmProtocolMessage::ADSR message;
    adsr.WriteToMessage(message);
    EXPECT_TRUE(message.has_trigger());
    EXPECT_EQ(message.preset().value(), ZelmProtocolMessage::ADSR::PRESET_CLASSIC_5)
        << "entry 7 is stored as 9";
    EXPECT_TRUE(message.loop().value());
    EXPECT_EQ(message.start_from().value(), ZelmProtocolMessage::ADSR::START_FROM_ZERO);
    EXPECT_TRUE(message.has_start_from());
    // Times are stored in seconds (250 ms as 0.25), levels in percent, and curves in tenths (47 as
    // 4.7).
    EXPECT_FLOAT_EQ(message.delay_time_secs().value(), 0.25f);
    EXPECT_FLOAT_EQ(message.attack_time_secs().value(), 1.5f);
    EXPECT_FLOAT_EQ(message.hold_time_secs().value(), 0.02f);
    EXPECT_FLOAT_EQ(message.decay_time_secs().value(), 90.0f);
    EXPECT_FLOAT_EQ(message.sustain_level_percent().value(), -40.0f);
    EXPECT_FLOAT_EQ(message.release_time_secs().value(), 0.003f);
    EXPECT_FLOAT_EQ(message.release_level_percent().value(), 25.0f);
    EXPECT_FLOAT_EQ(message.attack_curve().value(), 4.7f);
    EXPECT_FLOAT_EQ(message.decay_curve().value(), 0.0f);
    EXPECT_FLOAT_EQ(message.release_curve().value(), 0.5f);
    EXPECT_FLOAT_EQ(message.attack_overshoot_percent().value(), 12.0f);

    ZelmProtocolMessage::ADSR parsed;
    ASSERT_TRUE(parsed.ParseFromString(message.SerializeAsString()));
    AnalogAdsr copy(true);
    copy.ReadFromMessage(parsed);
    // Every child after the trigger reads back its original value.
    for (int32_t i = 1; i < adsr.GetNumChildren(); ++i)
    {
        auto* original = static_cast<ParameterBase*>(adsr.GetChild(i));
        auto* read = static_cast<ParameterBase*>(copy.GetChild(i));
        EXPECT_EQ(read->GetValue().GetInt(), original->GetValue().GetInt()) << original->GetName();
    }
    EXPECT_FALSE(copy.GetAttackCurveParameter().IsEnabled()) << "a preset was read";

    // Unipolar envelopes neither write nor read a release level.
    AnalogAdsr unipolar(true, "Analog ADSR", true);
    ZelmProtocolMessage::ADSR unipolarMessage;
    unipolar.WriteToMessage(unipolarMessage);
    // The unipolar envelope writes no release level field.
    EXPECT_FALSE(unipolarMessage.has_release_level_percent());
    // Reading the bipolar message leaves the unipolar release level at 0.
    unipolar.ReadFromMessage(parsed);
    EXPECT_EQ(unipolar.GetReleaseLevelParameter().GetValue().GetInt(), 0);
    EXPECT_EQ(unipolar.GetSustainLevelParameter().GetValue().GetInt(), 0)
        << "-40 is below the unipolar range";
}

TEST_F(AnalogAdsrTest, AbsentFieldsReadAsZeroAndAnAbsentStartFromAsCurrentValue)
{
    Set(adsr.GetStartFromParameter(), 0);
    Set(adsr.GetSustainLevelParameter(), 70);
    Set(adsr.GetHoldTimeParameter(), 70);
    ZelmProtocolMessage::ADSR message;
    message.mutable_attack_time_secs()->set_value(0.5f);
    // Only the attack field is present. It reads 0.5 s as 500 ms; sustain, hold and attack curve
    // read as 0, while start from reads as 1.
    adsr.ReadFromMessage(message);
    EXPECT_EQ(adsr.GetStartFromParameter().GetValue().GetInt(), 1);
    EXPECT_EQ(adsr.GetAttackTimeParameter().GetValue().GetInt(), 500);
    EXPECT_EQ(adsr.GetSustainLevelParameter().GetValue().GetInt(), 0);
    EXPECT_EQ(adsr.GetHoldTimeParameter().GetValue().GetInt(), 0);
    EXPECT_EQ(adsr.GetAttackCurveParameter().GetValue().GetInt(), 0);

    Set(adsr.GetStartFromParameter(), 0);
    // An empty message also sets start from to 1.
    adsr.ReadFromMessage(ZelmProtocolMessage::ADSR::default_instance());
    EXPECT_EQ(adsr.GetStartFromParameter().GetValue().GetInt(), 1);

    // A stored start that names "Zero" loads as it stands, and a stored preset of 2 (not used) as
    // "Custom".
    message.mutable_start_from()->set_value(ZelmProtocolMessage::ADSR::START_FROM_ZERO);
    message.mutable_preset()->set_value(2);
    adsr.ReadFromMessage(message);
    EXPECT_EQ(adsr.GetStartFromParameter().GetValue().GetInt(), 0);
    EXPECT_EQ(adsr.GetPresetParameter().GetValue().GetInt(), 0);
}

TEST_F(AnalogAdsrTest, ReadsAnnounceARecallThroughTheBufferForm)
{
    ZelmProtocolMessage::ADSR message;
    message.mutable_decay_time_secs()->set_value(2.0f);
    // The buffer form parses the bytes and then reads them, so 2 s loads as 2000 ms.
    EXPECT_TRUE(adsr.ReadFromBuffer(message.SerializeAsString()));
    EXPECT_EQ(adsr.GetDecayTimeParameter().GetValue().GetInt(), 2000);
    // Bytes that do not parse return false and leave the decay time unchanged.
    EXPECT_FALSE(adsr.ReadFromBuffer("\xff\xff\xff"));
    EXPECT_EQ(adsr.GetDecayTimeParameter().GetValue().GetInt(), 2000);
}
