/*
 * Drives the three-band EQ object through a test engine and checks its parameters, the coefficient
 * block it writes each block, its fixed mixer cost and its stored form. The fixture hangs an
 * output EQ and a track EQ under one root and has the engine call both ProcessBlock methods on
 * every block. Setting Enable, Prepare, Release and RunBlocks step the EQ through its states:
 * inactive, activationPending, active and deactivationPending. The cost side is read from the
 * engine's cost record under the global cost mutex. The stored form is a protocol message, written
 * to and read from string buffers.
 */
#include "SubRate/Components/EQ/ThreeBandEQ.h"

#include "ModelTesting.h"
#include "ObjectValueTesting.h"
#include "TestEngine.h"

#include "Parameter/Static/VoiceDescriptors.h"
#include "SubRate/Components/EQ/EffectRackThreeBandEQ.h"
#include "SubRate/Components/EQ/ThreeBandEQTrack.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

using EngineTesting::TestEngine;
using EngineTesting::TestSystemCost;
using namespace Corvane;
using ObjectTesting::Set;

namespace
{

/** A track whose answers the test sets; it keeps the warnings it gets. */
class TestTrack : public ThreeBandEQTrack
{
public:
    // Each answer is a plain field the test flips between blocks; warnings are kept in order so a
    // test can count how many arrived.
    bool CanPlay() override { return canPlay; }
    bool IsTrackEnabled() override { return enabled; }
    void ReportResourceWarning(const std::string& text) override { warnings.push_back(text); }

    bool canPlay = true;
    bool enabled = true;
    std::vector<std::string> warnings;
};

/** The EQ as both racks build it. */
EffectRackThreeBandEQ* MakeRackEq(bool isTrackEq, ThreeBandEQTrack* track, bool showMidFreq = true)
{
    // Built with the same corners and 18 dB limit as the fixture's EQs; the caller owns the
    // returned object and holds it in a unique_ptr.
    return new EffectRackThreeBandEQ("EQ", isTrackEq, track, true, showMidFreq, 80.0f, 3200.0f, 10000.0f,
                                     18.0f);
}

// Both EQs use corners of 80, 3200 and 10000 Hz and an 18 dB gain limit; the track EQ answers to
// track, while the output EQ has none.
class ThreeBandEQTest : public ::testing::Test
{
protected:
    ThreeBandEQTest()
    {
        root.AddChild(&outputEq);
        root.AddChild(&trackEq);
        // Only the output EQ gets levels, so only its meters see signal; the track EQ passes
        // nullptr.
        engine.eachBlock = [this]
        {
            outputEq.ProcessBlock(nullptr, outputBlock, &levels);
            trackEq.ProcessBlock(nullptr, trackBlock, nullptr);
        };
    }

    // The block callback captures this, so it is cleared before the members below are destroyed,
    // and no later block can reach a destroyed EQ or block.
    ~ThreeBandEQTest() override { engine.eachBlock = nullptr; }

    // Reads the record under the same global cost mutex used when setting it, so a reading never
    // sees a half-written budget.
    TestSystemCost::Budget Mixer()
    {
        std::lock_guard lock(FixedCostAllocationTrackerBase::GetGlobalCostMutex());
        return engine.cost.mixer;
    }

    int32_t ReserveCalls()
    {
        std::lock_guard lock(FixedCostAllocationTrackerBase::GetGlobalCostMutex());
        return engine.cost.reserveCalls;
    }

    // budget is how much the mixer can hold at all and free how much it can take at once: a budget
    // that holds the cost with nothing free delays activation, and a budget too small for the cost
    // refuses it.
    void SetMixerBudget(int32_t budget, int32_t free)
    {
        std::lock_guard lock(FixedCostAllocationTrackerBase::GetGlobalCostMutex());
        engine.cost.mixer.budget = budget;
        engine.cost.mixer.free = free;
    }

    /** The output EQ switched on and active. */
    void ActivateOutputEq()
    {
        // Enable first, then Prepare, then one block: with the default budget the cost is free at
        // once, and the EQ is active after that single block.
        Set(outputEq.GetEnableParameter(), 1);
        outputEq.Prepare();
        engine.RunBlocks(1);
        ASSERT_EQ(outputEq.GetActivationState(), DelayedActivationBase::active);
    }

    // Members are built in declaration order: the engine before the root that takes its context,
    // and track before trackEq, which keeps a pointer to it.
    TestEngine engine;
    ModelTesting::TestRoot root{engine.GetContextPointer()};
    TestTrack track;
    // The fourth argument selects modulatable descriptors and the fifth shows the mid frequency,
    // as the fixed and hidden variants below show.
    ThreeBandEQ outputEq{"Output EQ", false, nullptr, true, true, 80.0f, 3200.0f, 10000.0f, 18.0f};
    ThreeBandEQ trackEq{"Track EQ", true, &track, true, true, 80.0f, 3200.0f, 10000.0f, 18.0f};
    EqCoefficientBlock outputBlock;
    EqCoefficientBlock trackBlock;
    InputOutputLevels levels;
};

} // namespace

//==============================================================================
TEST_F(ThreeBandEQTest, ChildrenInOrderWithTheirInitialValuesAndDescriptors)
{
    // The meters come first, then Enable and Trim, then the bands from low to high.
    const char* const names[] = {"I/O Meters", "Enable",   "Trim",     "Low Gain",
                                 "Mid Freq",   "Mid Gain", "High Gain"};
    ASSERT_EQ(outputEq.GetNumChildren(), 7);
    for (int32_t i = 0; i < 7; ++i)
        EXPECT_STREQ(outputEq.GetChild(i)->GetName(), names[i]) << i;

    // Enable and trim start at 0, and the mid frequency starts at its 3200 Hz default.
    EXPECT_EQ(outputEq.GetEnableParameter().GetIntValue(), 0);
    EXPECT_EQ(outputEq.GetTrimParameter().GetIntValue(), 0);
    EXPECT_EQ(outputEq.GetMidFreqParameter().GetIntValue(), 3200);
    EXPECT_EQ(outputEq.GetMidFreqDefault(), 3200);
    EXPECT_STREQ(outputEq.GetTrimParameter().GetParameterDescriptor()->GetName(), "EQ Trim Major Range");
    EXPECT_STREQ(outputEq.GetMidFreqParameter().GetParameterDescriptor()->GetName(), "3 Band EQ Mid Freq");
    EXPECT_STREQ(outputEq.GetEnableParameter().GetParameterDescriptor()->GetName(), "Bool Non-Modulatable");

    // The band gains take one shared descriptor, checked by address for the low gain, spanning
    // -180 to 180 tenths, the 18 dB passed to the constructor.
    GainDecibelParameterDescriptor& gain = outputEq.GetGainDescriptor();
    EXPECT_STREQ(gain.GetName(), "3 Band EQ Gain");
    EXPECT_EQ(gain.GetMinInt(), -180);
    EXPECT_EQ(gain.GetMaxInt(), 180);
    EXPECT_TRUE(gain.CanModulate());
    EXPECT_EQ(outputEq.GetLowGainParameter().GetParameterDescriptor(), &gain);

    // The stored shelf prewarps match EQ::LowShelfPrewarp(80) and EQ::HighShelfPrewarp(10000) from
    // the EQ tests.
    EXPECT_NEAR(outputEq.GetLowShelfPrewarp(), 0.0052360358, 1e-8);
    EXPECT_NEAR(outputEq.GetHighShelfPrewarp(), 1.3032255, 1e-5);
    EXPECT_STREQ(outputEq.GetStorageTypeName(), "ThreeBandEQ");
}

TEST_F(ThreeBandEQTest, FixedDescriptorsAndRoundedConstructionFigures)
{
    // Passing false for modulation swaps in the non-modulatable trim, frequency and gain
    // descriptors.
    ThreeBandEQ fixed("Fixed", false, nullptr, false, true, 80.0f, 1000.5f, 10000.0f, 12.25f);
    EXPECT_STREQ(fixed.GetTrimParameter().GetParameterDescriptor()->GetName(), "EQ Trim Major Range Non-Mod");
    EXPECT_FALSE(fixed.GetMidFreqParameter().GetParameterDescriptor()->CanModulate());
    EXPECT_FALSE(fixed.GetGainDescriptor().CanModulate());
    // Halves round away from zero.
    EXPECT_EQ(fixed.GetMidFreqDefault(), 1001);
    // 12.25 dB is 122.5 tenths, so the range becomes -123 to 123.
    EXPECT_EQ(fixed.GetGainDescriptor().GetMinInt(), -123);
    EXPECT_EQ(fixed.GetGainDescriptor().GetMaxInt(), 123);
}

TEST_F(ThreeBandEQTest, TextsOfGainAndFrequency)
{
    // Gains show in decibels with a sign and one decimal, 60 tenths as +6.0; a relative step of 10
    // tenths is one decibel, and the stored form is the decibel value 6.0.
    Set(outputEq.GetLowGainParameter(), 60);
    EXPECT_EQ(outputEq.GetLowGainParameter().GetValueAsText(Value(60)), "+6.0");
    EXPECT_EQ(outputEq.GetGainDescriptor().ConvertValueToText(Value(60)), "+6.0");
    EXPECT_EQ(outputEq.GetGainDescriptor().ConvertValueToText(Value(-60)), "-6.0");
    EXPECT_EQ(outputEq.GetGainDescriptor().GetUnitText(), "dB");
    EXPECT_EQ(outputEq.GetGainDescriptor().GetRelativeStepSize(), 10);
    EXPECT_FLOAT_EQ(outputEq.GetGainDescriptor().ConvertValueToStorage(Value(60)).GetFloat(), 6.0f);

    const ParameterDescriptor* frequency = outputEq.GetMidFreqParameter().GetParameterDescriptor();
    // Frequencies show as whole hertz.
    EXPECT_EQ(frequency->ConvertValueToText(Value(3200)), "3200");
    EXPECT_EQ(frequency->GetUnitText(), "Hz");
}

// Each taper is checked both ways at control positions 0, 0.25, 0.5, 0.75 and 1: the position maps
// to the listed hertz, and the hertz maps back to within 1e-4 of the position; the mid-frequency
// taper and its fixed twin share the 100 to 10000 Hz points, while the fixed EQ frequency runs
// from 20 to 20000 Hz.
TEST(ThreeBandEQDescriptors, FrequencyTapersBreakAtExponentialQuarters)
{
    VoiceDescriptors& descriptors = VoiceDescriptors::Get();
    struct Case
    {
        const ParameterDescriptor* descriptor;
        int32_t points[5];
    };
    const Case cases[] = {
        {&descriptors.midFrequency, {100, 318, 1004, 3169, 10000}},
        {&descriptors.midFrequencyFixed, {100, 318, 1004, 3169, 10000}},
        {&descriptors.eqFrequencyFixed, {20, 116, 647, 3599, 20000}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.descriptor->GetName());
        for (int32_t i = 0; i < 5; ++i)
        {
            const float position = 0.25f * static_cast<float>(i);
            EXPECT_EQ(c.descriptor->ControlPositionToValue(position, false, 1.0f), Value(c.points[i])) << i;
            EXPECT_NEAR(c.descriptor->ValueToControlPosition(Value(c.points[i])), position, 1e-4) << i;
        }
    }
}

TEST_F(ThreeBandEQTest, WithoutMidFreqShownTheFrequencyKeepsItsDefaultAndIsNotReadBack)
{
    // With the mid frequency hidden only six children exist, and the frequency parameter has no
    // parent, yet it still holds its default.
    std::unique_ptr<EffectRackThreeBandEQ> hidden(MakeRackEq(false, nullptr, false));
    ASSERT_EQ(hidden->GetNumChildren(), 6);
    EXPECT_STREQ(hidden->GetChild(4)->GetName(), "Mid Gain");
    EXPECT_EQ(hidden->GetMidFreqParameter().GetParent(), nullptr);

    ZelmProtocolMessage::ThreeBandEQ written;
    // Writing still stores the default 3200 Hz, so the message keeps the field.
    hidden->WriteToMessage(written);
    ASSERT_TRUE(written.has_mid_frequency_hz());
    EXPECT_FLOAT_EQ(written.mid_frequency_hz().value(), 3200.0f);

    // A stored 500 Hz is ignored on reading, and the hidden frequency stays at 3200.
    written.mutable_mid_frequency_hz()->set_value(500.0f);
    hidden->ReadFromMessage(written);
    EXPECT_EQ(hidden->GetMidFreqParameter().GetIntValue(), 3200);
    Set(hidden->GetEnableParameter(), 1);
    // Enable still drives the remaining band parameters.
    EXPECT_TRUE(hidden->GetMidGainParameter().IsEnabled());
}

TEST_F(ThreeBandEQTest, BandParametersFollowEnable)
{
    // Trim and every band parameter are disabled while Enable is off and follow it both ways;
    // Enable itself stays enabled throughout.
    std::vector<ServerObject*> bands = {&outputEq.GetTrimParameter(), &outputEq.GetLowGainParameter(),
                                        &outputEq.GetMidFreqParameter(), &outputEq.GetMidGainParameter(),
                                        &outputEq.GetHighGainParameter()};
    for (ServerObject* band : bands)
        EXPECT_FALSE(band->IsEnabled()) << band->GetName();
    Set(outputEq.GetEnableParameter(), 1);
    for (ServerObject* band : bands)
        EXPECT_TRUE(band->IsEnabled()) << band->GetName();
    Set(outputEq.GetEnableParameter(), 0);
    for (ServerObject* band : bands)
        EXPECT_FALSE(band->IsEnabled()) << band->GetName();
    EXPECT_TRUE(outputEq.GetEnableParameter().IsEnabled());
}

//==============================================================================
TEST_F(ThreeBandEQTest, AllGainsAtZeroGiveAFlatBlock)
{
    // The trim is zeroed first so the test can see activation overwrite it with unity.
    outputBlock.trim = 0.0f;
    ActivateOutputEq();
    // Zero gains give unit-gain sections: b0 of 1 and each feed-forward term equal to the negated
    // feedback term, which passes the signal unchanged.
    EXPECT_EQ(outputBlock.enabled, 1);
    EXPECT_FLOAT_EQ(outputBlock.trim, 1.0f);
    EXPECT_FLOAT_EQ(outputBlock.low.b0, 1.0f);
    EXPECT_FLOAT_EQ(outputBlock.low.b1, -outputBlock.low.f1);
    EXPECT_FLOAT_EQ(outputBlock.high.b0, 1.0f);
    EXPECT_FLOAT_EQ(outputBlock.high.b1, -outputBlock.high.f1);
    EXPECT_FLOAT_EQ(outputBlock.mid.b0, 1.0f);
    EXPECT_FLOAT_EQ(outputBlock.mid.b1, -outputBlock.mid.f1);
    EXPECT_FLOAT_EQ(outputBlock.mid.b2, -outputBlock.mid.f2);
}

TEST_F(ThreeBandEQTest, BandGainsAndTrimReachTheBlock)
{
    ActivateOutputEq();
    // Values are tenths: +6 dB low, -6 dB mid at 1000 Hz, +18 dB high, and a -6 dB trim that lands
    // as 0.501187; the expected sections are rebuilt from the EQ formulas with the same linear
    // gains.
    Set(outputEq.GetLowGainParameter(), 60);
    Set(outputEq.GetMidGainParameter(), -60);
    Set(outputEq.GetHighGainParameter(), 180);
    Set(outputEq.GetMidFreqParameter(), 1000);
    Set(outputEq.GetTrimParameter(), -60);
    engine.RunBlocks(1);

    EXPECT_NEAR(outputBlock.trim, 0.501187, 1e-6);
    const EqCoefficientBlock::Shelf low = EQ::LowShelf(outputEq.GetLowShelfPrewarp(), 1.9952623f);
    EXPECT_FLOAT_EQ(outputBlock.low.b0, low.b0);
    EXPECT_FLOAT_EQ(outputBlock.low.f1, low.f1);
    const EqCoefficientBlock::Peak mid = EQ::Peaking(EQ::PeakingPrewarp(1000.0f, 1.0f), 0.5011872f);
    EXPECT_FLOAT_EQ(outputBlock.mid.b0, mid.b0);
    EXPECT_FLOAT_EQ(outputBlock.mid.f2, mid.f2);
    const EqCoefficientBlock::Shelf high = EQ::HighShelf(outputEq.GetHighShelfPrewarp(), 7.943282f);
    EXPECT_FLOAT_EQ(outputBlock.high.b0, high.b0);

    // A new frequency is pre-warped anew.
    Set(outputEq.GetMidFreqParameter(), 5000);
    engine.RunBlocks(1);
    const EqCoefficientBlock::Peak moved = EQ::Peaking(EQ::PeakingPrewarp(5000.0f, 1.0f), 0.5011872f);
    EXPECT_FLOAT_EQ(outputBlock.mid.b1, moved.b1);

    // The bottom of the trim range, -850 tenths, writes a trim of exactly 0 rather than
    // 10^(-85/20).
    Set(outputEq.GetTrimParameter(), -850);
    engine.RunBlocks(1);
    EXPECT_EQ(outputBlock.trim, 0.0f);
}

TEST_F(ThreeBandEQTest, ADisabledOrUnpreparedEqHoldsNoCostAndWritesDisabled)
{
    // enabled is preset to 1 so the test sees the EQ overwrite it; without Enable or Prepare
    // nothing is reserved or allocated.
    outputBlock.enabled = 1;
    engine.RunBlocks(3);
    EXPECT_EQ(outputBlock.enabled, 0);
    EXPECT_EQ(outputEq.GetActivationState(), DelayedActivationBase::inactive);
    EXPECT_EQ(Mixer().allocated, 0);
    EXPECT_EQ(Mixer().reserved, 0);
}

TEST_F(ThreeBandEQTest, ACostFreeAtOnceActivatesInTheSameBlock)
{
    ActivateOutputEq();
    EXPECT_EQ(outputEq.GetCostState(), FixedCostAllocationTrackerBase::allocated);
    // With the default budget the cost goes straight to allocated, and nothing stays reserved.
    EXPECT_EQ(Mixer().allocated, ThreeBandEQ::fixedMixerCost);
    EXPECT_EQ(Mixer().reserved, 0);
}

TEST_F(ThreeBandEQTest, ADelayedCostActivatesOnceTheDelayHasPassed)
{
    // The budget holds the cost, but the cycles are not free yet.
    SetMixerBudget(100000, 0);
    // Prepare while the cycles are not free leaves the cost reserved and the activation pending.
    Set(outputEq.GetEnableParameter(), 1);
    outputEq.Prepare();
    EXPECT_EQ(outputEq.GetActivationState(), DelayedActivationBase::activationPending);
    EXPECT_EQ(Mixer().reserved, ThreeBandEQ::fixedMixerCost);

    // Due once the block counter has passed the target two blocks on.
    engine.RunBlocks(3);
    // Three blocks are not enough; the fourth finds the target passed, moves the reservation into
    // the allocation and writes enabled in that same block.
    EXPECT_EQ(outputEq.GetActivationState(), DelayedActivationBase::activationPending);
    EXPECT_EQ(outputBlock.enabled, 0);
    engine.RunBlocks(1);
    EXPECT_EQ(outputEq.GetActivationState(), DelayedActivationBase::active);
    EXPECT_EQ(outputBlock.enabled, 1);
    EXPECT_EQ(Mixer().allocated, ThreeBandEQ::fixedMixerCost);
    EXPECT_EQ(Mixer().reserved, 0);
    EXPECT_EQ(engine.cost.faults, 0);
}

TEST_F(ThreeBandEQTest, SwitchedOffWhilePendingItActivatesAndDeactivatesInOneBlock)
{
    SetMixerBudget(100000, 0);
    Set(outputEq.GetEnableParameter(), 1);
    outputEq.Prepare();
    ASSERT_EQ(outputEq.GetActivationState(), DelayedActivationBase::activationPending);
    // Switching off does not cancel the pending activation at once.
    Set(outputEq.GetEnableParameter(), 0);
    EXPECT_EQ(outputEq.GetActivationState(), DelayedActivationBase::activationPending);

    // The fourth block brings the activation due with Enable off, so it activates and deactivates
    // in that block and leaves nothing allocated or reserved.
    engine.RunBlocks(4);
    EXPECT_EQ(outputEq.GetActivationState(), DelayedActivationBase::inactive);
    EXPECT_EQ(outputBlock.enabled, 0);
    EXPECT_EQ(Mixer().allocated, 0);
    EXPECT_EQ(Mixer().reserved, 0);
    EXPECT_EQ(engine.cost.faults, 0);
}

TEST_F(ThreeBandEQTest, TheCostGoesBackNineteenBlocksAfterSwitchingOff)
{
    ActivateOutputEq();
    // Switching off only starts the deactivation; the cost stays allocated through the delay.
    Set(outputEq.GetEnableParameter(), 0);
    EXPECT_EQ(outputEq.GetActivationState(), DelayedActivationBase::deactivationPending);

    engine.RunBlocks(1);
    // Still active for the mixer's fade, but no longer enabled.
    EXPECT_EQ(outputBlock.enabled, 0);
    // The block counter must pass the target: 19 blocks from the switch-off, then the next.
    engine.RunBlocks(19);
    // After 1 + 19 = 20 blocks the target is reached but not passed, so the EQ is still pending
    // and holds its cost; block 21 gives it back.
    EXPECT_EQ(outputEq.GetActivationState(), DelayedActivationBase::deactivationPending);
    EXPECT_EQ(Mixer().allocated, ThreeBandEQ::fixedMixerCost);
    engine.RunBlocks(1);
    EXPECT_EQ(outputEq.GetActivationState(), DelayedActivationBase::inactive);
    EXPECT_EQ(Mixer().allocated, 0);
    EXPECT_EQ(engine.cost.faults, 0);
}

TEST_F(ThreeBandEQTest, SwitchedOffAndOnWithinTheDelayItStaysThenReservesAgainInTheSameBlock)
{
    ActivateOutputEq();
    // Reservations are counted from here, so the test can show that switching back on inside the
    // delay asks for nothing.
    const int32_t reservations = ReserveCalls();
    Set(outputEq.GetEnableParameter(), 0);
    engine.RunBlocks(5);
    Set(outputEq.GetEnableParameter(), 1);
    engine.RunBlocks(5);
    // Switched back on after 5 blocks, the EQ writes enabled again yet stays deactivationPending,
    // with no new reserve call.
    EXPECT_EQ(outputEq.GetActivationState(), DelayedActivationBase::deactivationPending);
    EXPECT_EQ(outputBlock.enabled, 1);
    EXPECT_EQ(ReserveCalls(), reservations);

    // 5 + 5 + 11 = 21 blocks pass the deactivation target as in the test above; the deactivation
    // completes, and with Enable on a fresh reservation is made and activated in that block.
    engine.RunBlocks(11);
    EXPECT_EQ(outputEq.GetActivationState(), DelayedActivationBase::active);
    EXPECT_EQ(ReserveCalls(), reservations + 1);
    EXPECT_EQ(Mixer().allocated, ThreeBandEQ::fixedMixerCost);
    EXPECT_EQ(engine.cost.faults, 0);
}

TEST_F(ThreeBandEQTest, ReleaseGivesTheCostBackAtOnceAndStopsTheMeters)
{
    ActivateOutputEq();
    EXPECT_TRUE(outputEq.GetMeters().IsUpdating());
    // Release drops the state to inactive and the cost to none at once, without the deactivation
    // delay, and stops the meter updates.
    outputEq.Release();
    EXPECT_EQ(outputEq.GetActivationState(), DelayedActivationBase::inactive);
    EXPECT_EQ(outputEq.GetCostState(), FixedCostAllocationTrackerBase::none);
    EXPECT_EQ(Mixer().allocated, 0);
    EXPECT_FALSE(outputEq.GetMeters().IsUpdating());
    EXPECT_EQ(engine.cost.faults, 0);
}

TEST_F(ThreeBandEQTest, ADroppedReferenceLeavesTheEqActive)
{
    // A lookup by path hands out a counted reference to the EQ and drops it when done.
    ActivateOutputEq();
    {
        // Taking and dropping a counted reference must leave the fixture-owned EQ active, with its
        // cost and meters.
        const boost::intrusive_ptr<Object> reference(&outputEq);
    }
    EXPECT_EQ(outputEq.GetActivationState(), DelayedActivationBase::active);
    EXPECT_EQ(outputEq.GetCostState(), FixedCostAllocationTrackerBase::allocated);
    EXPECT_EQ(Mixer().allocated, ThreeBandEQ::fixedMixerCost);
    EXPECT_TRUE(outputEq.GetMeters().IsUpdating());
}

TEST_F(ThreeBandEQTest, DestroyingAnActiveEqGivesItsCostBack)
{
    {
        // The rack EQ is added to the root and activated, then destroyed at the end of this scope,
        // and its destruction must return the allocation.
        std::unique_ptr<EffectRackThreeBandEQ> eq(MakeRackEq(false, nullptr));
        root.AddChild(eq.get());
        Set(eq->GetEnableParameter(), 1);
        eq->Prepare();
        ASSERT_EQ(Mixer().allocated, ThreeBandEQ::fixedMixerCost);
    }
    EXPECT_EQ(Mixer().allocated, 0);
    EXPECT_EQ(engine.cost.faults, 0);
}

TEST_F(ThreeBandEQTest, MetersShowTheBlocksPeaksWhileThePreparedOwnerSounds)
{
    StereoInputOutputSignalMeter& meters = outputEq.GetMeters();
    // Reads every meter as an int; silence is the value shown when there is no signal.
    const auto shown = [&meters]
    {
        std::vector<int32_t> values;
        for (int32_t i = 0; i < StereoInputOutputSignalMeter::numMeters; ++i)
            values.push_back(meters.GetMeter(i).GetValue().GetInt());
        return values;
    };
    const std::vector<int32_t> silent(4, StereoInputOutputSignalMeter::silence);

    // This block runs before Prepare, so its levels must not reach the meters.
    levels = {1.0f, 0.5f, 4.0f, 0.0f};
    engine.RunBlocks(1);
    engine.timers.Advance(StereoInputOutputSignalMeter::updateIntervalMilliseconds);
    EXPECT_EQ(shown(), silent) << "no ticks before the owner is prepared";

    outputEq.Prepare();
    engine.RunBlocks(1);
    // After Prepare two blocks feed the meters, and each meter shows the higher of its two peaks
    // in hundredths of a decibel: 1.0 gives 0, 0.5 gives -602 and 0.25 gives -1204, while the 4.0
    // peak shows 1200.
    levels = {0.25f, 0.25f, 0.25f, 0.25f};
    engine.RunBlocks(1);
    engine.timers.Advance(StereoInputOutputSignalMeter::updateIntervalMilliseconds);
    EXPECT_EQ(shown(), (std::vector<int32_t>{0, -602, 1200, -1204})) << "the highest peak of the interval";

    // An interval in which no block ran falls back to silence.
    engine.timers.Advance(StereoInputOutputSignalMeter::updateIntervalMilliseconds);
    EXPECT_EQ(shown(), silent) << "an interval without blocks";

    engine.RunBlocks(1);
    // Release stops the meters' timer, so even the block just run is never shown.
    outputEq.Release();
    engine.timers.Advance(StereoInputOutputSignalMeter::updateIntervalMilliseconds);
    EXPECT_EQ(shown(), silent) << "released";
    EXPECT_FALSE(engine.timers.IsScheduled(meters.GetMeter(0)));

    // A NaN level reads as -9600, and a negative level counts by its magnitude, so -1.0 reads as
    // 0.
    EXPECT_EQ(StereoInputOutputSignalMeter::ToMeterValue(std::numeric_limits<float>::quiet_NaN()), -9600);
    EXPECT_EQ(StereoInputOutputSignalMeter::ToMeterValue(-1.0f), 0);
}

//==============================================================================
TEST_F(ThreeBandEQTest, ATrackEqReservesOnlyWhileItsTrackCanPlayAndIsEnabled)
{
    // The track EQ reserves only when its track can play and is enabled; three blocks of each
    // refusal make no reserve call at all.
    Set(trackEq.GetEnableParameter(), 1);
    track.canPlay = false;
    engine.RunBlocks(3);
    track.canPlay = true;
    track.enabled = false;
    engine.RunBlocks(3);
    EXPECT_EQ(ReserveCalls(), 0);
    EXPECT_EQ(trackEq.GetActivationState(), DelayedActivationBase::inactive);

    track.enabled = true;
    // With both answers true one block is enough, because the default budget activates at once.
    engine.RunBlocks(1);
    EXPECT_EQ(trackEq.GetActivationState(), DelayedActivationBase::active);
    EXPECT_EQ(trackBlock.enabled, 1);

    // A track EQ without a track never reserves.
    ThreeBandEQ orphan("Orphan", true, nullptr, true, true, 80.0f, 3200.0f, 10000.0f, 18.0f);
    root.AddChild(&orphan);
    Set(orphan.GetEnableParameter(), 1);
    EqCoefficientBlock block;
    orphan.ProcessBlock(nullptr, block, nullptr);
    EXPECT_EQ(orphan.GetActivationState(), DelayedActivationBase::inactive);
}

TEST_F(ThreeBandEQTest, ARefusedTrackEqWarnsItsTrackOnceAndAsksAgainEachBlock)
{
    // A budget of 1000 cannot hold the EQ's cost, so every reservation is refused.
    SetMixerBudget(1000, 1000);
    Set(trackEq.GetEnableParameter(), 1);
    // Four blocks make four reserve calls but give only one warning; the track EQ keeps its Enable
    // value of 1 and writes disabled.
    engine.RunBlocks(4);
    EXPECT_EQ(track.warnings, std::vector<std::string>{"Insufficient Fixed Cost For Track EQ"});
    EXPECT_EQ(ReserveCalls(), 4);
    EXPECT_EQ(trackEq.GetActivationState(), DelayedActivationBase::inactive);
    EXPECT_EQ(trackEq.GetEnableParameter().GetIntValue(), 1);
    EXPECT_EQ(trackBlock.enabled, 0);

    // Once the budget has room, the next block's request succeeds without a further warning.
    SetMixerBudget(100000, 100000);
    engine.RunBlocks(1);
    EXPECT_EQ(trackEq.GetActivationState(), DelayedActivationBase::active);
    EXPECT_EQ(track.warnings.size(), 1u);
}

TEST_F(ThreeBandEQTest, ARefusedOutputEqSwitchesItsOwnEnableOffThroughTheEditQueue)
{
    SetMixerBudget(1000, 1000);
    Set(outputEq.GetEnableParameter(), 1);
    outputEq.Prepare();
    // The output EQ asks only once; on refusal it queues an edit that turns its own Enable off,
    // and that edit shows only after the queue is flushed.
    engine.RunBlocks(3);
    EXPECT_EQ(ReserveCalls(), 1);
    ModelTesting::FlushEdits(engine.GetContext());
    EXPECT_EQ(outputEq.GetEnableParameter().GetIntValue(), 0);
    EXPECT_EQ(outputEq.GetActivationState(), DelayedActivationBase::inactive);
    EXPECT_EQ(Mixer().reserved, 0);

    // Switched on again with room, it reserves once more.
    SetMixerBudget(100000, 100000);
    // Switched on again, it asks anew and activates within one block.
    Set(outputEq.GetEnableParameter(), 1);
    engine.RunBlocks(1);
    EXPECT_EQ(outputEq.GetActivationState(), DelayedActivationBase::active);
}

//==============================================================================
TEST_F(ThreeBandEQTest, StoredFormRoundTrips)
{
    // The message stores each value in its real unit: -125 tenths as -12.5 dB, and 1250 as 1250
    // Hz.
    Set(outputEq.GetEnableParameter(), 1);
    Set(outputEq.GetTrimParameter(), -125);
    Set(outputEq.GetLowGainParameter(), 60);
    Set(outputEq.GetMidFreqParameter(), 1250);
    Set(outputEq.GetMidGainParameter(), -35);
    Set(outputEq.GetHighGainParameter(), 180);

    std::string buffer;
    ASSERT_TRUE(outputEq.WriteToBuffer(buffer));
    ZelmProtocolMessage::ThreeBandEQ message;
    ASSERT_TRUE(message.ParseFromString(buffer));
    EXPECT_TRUE(message.enable().value());
    EXPECT_FLOAT_EQ(message.trim_db().value(), -12.5f);
    EXPECT_FLOAT_EQ(message.low_gain_db().value(), 6.0f);
    EXPECT_FLOAT_EQ(message.mid_frequency_hz().value(), 1250.0f);
    EXPECT_FLOAT_EQ(message.high_gain_db().value(), 18.0f);

    // A rack EQ reads the output EQ's buffer back to the same tenths and hertz, and the restored
    // Enable turns its bands on.
    std::unique_ptr<EffectRackThreeBandEQ> copy(MakeRackEq(false, nullptr));
    ASSERT_TRUE(copy->ReadFromBuffer(buffer));
    EXPECT_EQ(copy->GetEnableParameter().GetIntValue(), 1);
    EXPECT_EQ(copy->GetTrimParameter().GetIntValue(), -125);
    EXPECT_EQ(copy->GetLowGainParameter().GetIntValue(), 60);
    EXPECT_EQ(copy->GetMidFreqParameter().GetIntValue(), 1250);
    EXPECT_EQ(copy->GetMidGainParameter().GetIntValue(), -35);
    EXPECT_EQ(copy->GetHighGainParameter().GetIntValue(), 180);
    EXPECT_TRUE(copy->GetLowGainParameter().IsEnabled());
}

TEST_F(ThreeBandEQTest, HostileStoredValuesReadIntoRange)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case
    {
        const char* what;
        float trim, low, frequency, high;
        int32_t expectedTrim, expectedLow, expectedFrequency, expectedHigh;
    };
    // Out-of-range values clamp to the nearest end: trim to -850 or 0, gains to ±180, mid
    // frequency to 100 or 10000; NaN reads as 0 for trim and gains but as 100 for the frequency,
    // and -18.04 dB, just past -18, reads as -180.
    const Case cases[] = {
        {"above the ranges", 50.0f, 100.0f, 1.0e9f, 19.0f, 0, 180, 10000, 180},
        {"below the ranges", -5000.0f, -100.0f, -20.0f, -18.04f, -850, -180, 100, -180},
        {"not numbers", nan, nan, nan, nan, 0, 0, 100, 0},
        {"infinite", -inf, inf, inf, -inf, -850, 180, 10000, -180},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        ZelmProtocolMessage::ThreeBandEQ message;
        message.mutable_trim_db()->set_value(c.trim);
        message.mutable_low_gain_db()->set_value(c.low);
        message.mutable_mid_frequency_hz()->set_value(c.frequency);
        message.mutable_high_gain_db()->set_value(c.high);
        // Each case starts from defaults, so a value left over from the previous case cannot pass
        // for one just read.
        outputEq.ResetToDefaults();
        ASSERT_TRUE(outputEq.ReadFromBuffer(message.SerializeAsString()));
        EXPECT_EQ(outputEq.GetTrimParameter().GetIntValue(), c.expectedTrim);
        EXPECT_EQ(outputEq.GetLowGainParameter().GetIntValue(), c.expectedLow);
        EXPECT_EQ(outputEq.GetMidFreqParameter().GetIntValue(), c.expectedFrequency);
        EXPECT_EQ(outputEq.GetHighGainParameter().GetIntValue(), c.expectedHigh);
    }
}

TEST_F(ThreeBandEQTest, AbsentFieldsReadAsDefaultsAndBrokenBuffersChangeNothing)
{
    Set(outputEq.GetEnableParameter(), 1);
    Set(outputEq.GetLowGainParameter(), 60);
    Set(outputEq.GetMidFreqParameter(), 500);
    // An empty buffer parses as a message with every field absent, and each absent field resets
    // its parameter to its default, Enable included, which disables the bands again.
    ASSERT_TRUE(outputEq.ReadFromBuffer(std::string()));
    EXPECT_EQ(outputEq.GetEnableParameter().GetIntValue(), 0);
    EXPECT_EQ(outputEq.GetLowGainParameter().GetIntValue(), 0);
    EXPECT_EQ(outputEq.GetMidFreqParameter().GetIntValue(), 3200);
    EXPECT_FALSE(outputEq.GetLowGainParameter().IsEnabled());

    Set(outputEq.GetLowGainParameter(), 60);
    ZelmProtocolMessage::ThreeBandEQ message;
    message.mutable_low_gain_db()->set_value(-3.0f);
    const std::string full = message.SerializeAsString();
    // A truncated message and a buffer that does not parse both return false and leave the 60
    // tenths in place.
    EXPECT_FALSE(outputEq.ReadFromBuffer(full.substr(0, full.size() - 1)));
    EXPECT_FALSE(outputEq.ReadFromBuffer(std::string("\xff\xff\xff\xff\xff", 5)));
    EXPECT_EQ(outputEq.GetLowGainParameter().GetIntValue(), 60);
}

TEST_F(ThreeBandEQTest, ResetToDefaultsRestoresEveryParameter)
{
    Set(outputEq.GetEnableParameter(), 1);
    Set(outputEq.GetTrimParameter(), -200);
    Set(outputEq.GetLowGainParameter(), 30);
    Set(outputEq.GetMidFreqParameter(), 700);
    Set(outputEq.GetMidGainParameter(), 30);
    Set(outputEq.GetHighGainParameter(), 30);
    // ResetToDefaults restores every value, and with Enable back at 0 the trim is disabled again.
    outputEq.ResetToDefaults();
    EXPECT_EQ(outputEq.GetEnableParameter().GetIntValue(), 0);
    EXPECT_EQ(outputEq.GetTrimParameter().GetIntValue(), 0);
    EXPECT_EQ(outputEq.GetLowGainParameter().GetIntValue(), 0);
    EXPECT_EQ(outputEq.GetMidFreqParameter().GetIntValue(), 3200);
    EXPECT_EQ(outputEq.GetMidGainParameter().GetIntValue(), 0);
    EXPECT_EQ(outputEq.GetHighGainParameter().GetIntValue(), 0);
    EXPECT_FALSE(outputEq.GetTrimParameter().IsEnabled());
}
