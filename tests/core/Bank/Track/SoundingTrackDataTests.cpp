/*
 * Tests the base sounding track data through TestSoundingData. Starting reserves a mixer channel
 * and the fixed mixer cost, then takes them, waits while no channel is free, or is refused with a
 * single warning when the budget is short. Deactivation, detaching and deletion give all of it
 * back. The tests also cover the EQ meter readout, the controller state a new sound takes from the
 * track, the start of a hold, and the root transition manager aborting a held sound to free its
 * channel. Block advances the track and then the engine by one block, and GiveBackChannel frees a
 * slot while holding the global cost mutex.
 */
#include "Bank/Track/SoundingTrackData.h"

#include "Bank/Mixer/MixerDsp.h"
#include "Bank/ModelServices.h"
#include "Engine/Mixer/MixerChannelRecord.h"
#include "RootTransitions.h"
#include "TrackTesting.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace TrackTesting;

namespace
{

class SoundingTrackDataTest : public testing::Test, public TrackFixture
{
protected:
    /** One engine block of the track's processing. */
    void Block()
    {
        // The track processes first and then the engine runs, so each call covers exactly one
        // block of both.
        track->ProcessBlock();
        engine.RunBlocks(1);
    }

    void GiveBackChannel(int32_t channelSlot)
    {
        // The channel is freed under the global cost mutex.
        std::lock_guard lock(FixedCostAllocationTrackerBase::GetGlobalCostMutex());
        MixerSlotsOf(&engine.GetContext())->ReleaseMixerChannel(channelSlot);
    }
};

TEST_F(SoundingTrackDataTest, AStartedSoundHoldsItsCostAndOneChannelUntilDeactivated)
{
    // routingDirty is read before and after each change to check that both activation and
    // deactivation mark the routing dirty.
    const int32_t dirtyBefore = performance.routingDirty.load();
    TestSoundingData& data = Install(3);
    EXPECT_EQ(data.GetActivationState(), DelayedActivationBase::active);
    EXPECT_EQ(data.GetStartFlag(), 3);
    ASSERT_GE(data.GetMixerSlot(), 0);
    EXPECT_EQ(engine.mixerChannels.usedCount, 1);
    // Once the channel is taken, the reservation count is back to zero.
    EXPECT_EQ(engine.mixerChannels.reservationCount, 0) << "the taken channel settles the reservation";
    EXPECT_EQ(engine.cost.mixer.allocated, SoundingTrackData::fixedMixerCost);
    EXPECT_GT(performance.routingDirty.load(), dirtyBefore);

    CostRecord usage;
    data.GetResourceUsage(usage);
    EXPECT_EQ(usage.mixerCost, SoundingTrackData::fixedMixerCost);
    // IsHoldingMixerSlot returns an integer, checked against 1.
    EXPECT_EQ(data.IsHoldingMixerSlot(), 1);

    const int32_t dirtyActive = performance.routingDirty.load();
    data.Deactivate();
    EXPECT_EQ(data.GetActivationState(), DelayedActivationBase::inactive);
    EXPECT_EQ(data.GetMixerSlot(), -1);
    EXPECT_EQ(engine.mixerChannels.usedCount, 0) << "one sound frees one channel";
    EXPECT_EQ(engine.cost.mixer.allocated, 0);
    EXPECT_EQ(data.GetTransitionState(), ZqjStateMachine::idle);
    EXPECT_GT(performance.routingDirty.load(), dirtyActive);
    EXPECT_EQ(engine.cost.faults, 0);
}

TEST_F(SoundingTrackDataTest, TheTracksEqMetersReadThePeaksOfItsMixerChannelsEq)
{
    TestSoundingData& data = Install(3);
    ASSERT_GE(data.GetMixerSlot(), 0);
    // The meters are read from the DSP channel at the data's mixer slot. Index 0 of each peak
    // array is the left side and index 1 the right.
    MixerChannelDsp* channel = MixerDspOf(&engine.GetContext())->GetChannel(data.GetMixerSlot());
    ASSERT_NE(channel, nullptr);
    channel->eq.inputPeak[0] = 0.5f;
    channel->eq.inputPeak[1] = 0.25f;
    channel->eq.outputPeak[0] = 1.0f;
    channel->eq.outputPeak[1] = 2.0f;
    const InputOutputLevels* levels = data.GetMixerChannelLevels();
    ASSERT_NE(levels, nullptr);
    EXPECT_FLOAT_EQ(levels->inputLeft, 0.5f);
    EXPECT_FLOAT_EQ(levels->inputRight, 0.25f);
    EXPECT_FLOAT_EQ(levels->outputLeft, 1.0f);
    EXPECT_FLOAT_EQ(levels->outputRight, 2.0f);

    data.Deactivate();
    // Once deactivated, the data has no channel, so there is no readout.
    EXPECT_EQ(data.GetMixerChannelLevels(), nullptr) << "without a channel there is nothing to read";
}

TEST_F(SoundingTrackDataTest, WithoutMixerBudgetTheTrackIsWarnedOnceAndStaysSilent)
{
    // A budget one below the fixed cost is enough to refuse the start. The data stays inactive and
    // leaves no reservation behind.
    engine.cost.mixer.budget = SoundingTrackData::fixedMixerCost - 1;
    TestSoundingData& data = Install();
    EXPECT_EQ(performance.warnings, (std::vector<std::string>{"Insufficient Fixed Cost For Track"}));
    EXPECT_EQ(data.GetActivationState(), DelayedActivationBase::inactive);
    EXPECT_EQ(engine.mixerChannels.reservationCount, 0);

    // Four more blocks must neither repeat the warning nor create a channel record.
    for (int block = 0; block < 4; ++block)
    {
        Block();
        track->MixBlock();
    }
    EXPECT_EQ(data.GetChannelRecord(), nullptr) << "no channel, so no routing";
    EXPECT_EQ(performance.warnings.size(), 1u);
}

TEST_F(SoundingTrackDataTest, WithEveryChannelTakenASoundWaitsAndStartsInTheFirstBlockOneIsFree)
{
    TakeAllChannels();
    TestSoundingData& data = Install();
    EXPECT_EQ(data.GetActivationState(), DelayedActivationBase::activationPending);
    EXPECT_EQ(engine.mixerChannels.reservationCount, 1);

    // While no channel is free, five blocks leave the data pending.
    for (int block = 0; block < 5; ++block)
        Block();
    EXPECT_EQ(data.GetActivationState(), DelayedActivationBase::activationPending);

    // Freeing slot 7 lets the very next ProcessBlock activate the data on that slot and settle its
    // reservation.
    GiveBackChannel(7);
    track->ProcessBlock();
    EXPECT_EQ(data.GetActivationState(), DelayedActivationBase::active);
    EXPECT_EQ(data.GetMixerSlot(), 7);
    EXPECT_EQ(engine.mixerChannels.reservationCount, 0);
}

TEST_F(SoundingTrackDataTest, ASoundEndedBeforeItsActivationIsDeactivatedWithoutEverPlaying)
{
    TakeAllChannels();
    TestSoundingData& data = Install();
    ASSERT_EQ(data.GetActivationState(), DelayedActivationBase::activationPending);
    // Ending the data while it is pending puts it into waitingForRelease before it has ever
    // played.
    data.EndActive();
    ASSERT_EQ(data.GetTransitionState(), ZqjStateMachine::waitingForRelease);

    GiveBackChannel(0);
    // When a channel becomes free, the ended data is deactivated instead of activated. Its
    // reservation and cost go back with no fault counted.
    track->ProcessBlock();
    EXPECT_EQ(data.GetActivationState(), DelayedActivationBase::inactive);
    EXPECT_EQ(data.GetMixerSlot(), -1);
    EXPECT_EQ(engine.mixerChannels.reservationCount, 0) << "the reservation is given back";
    EXPECT_EQ(engine.cost.mixer.reserved + engine.cost.mixer.allocated, 0);
    EXPECT_EQ(engine.cost.faults, 0);
}

TEST_F(SoundingTrackDataTest, OnTheRootsTransitionManagerARetiredSoundGivesItsChannelToTheNextWhenAllAreTaken)
{
    EngineTesting::RootTransitions transitions(engine);
    TestSoundingData& old = Install();
    const int32_t channel = old.GetMixerSlot();
    ASSERT_GE(channel, 0);
    // With the root manager in place, the retired sound becomes the only held sound.
    Retire();
    ASSERT_EQ(transitions.manager.GetHeld(), std::vector<ZqjStateMachine*>{&old});

    TakeAllChannels();
    // When no channel is free, installing a new sound aborts the held one. Its channel and fixed
    // cost then wait as pending releases.
    TestSoundingData& next = Install();
    EXPECT_TRUE(old.IsAborted()) << "the held sound ends for the channel";
    EXPECT_TRUE(transitions.manager.GetHeld().empty());
    EXPECT_EQ(engine.mixerChannels.pendingReleaseCount, 1);
    EXPECT_EQ(engine.cost.mixer.pendingRelease, SoundingTrackData::fixedMixerCost);
    ASSERT_EQ(next.GetActivationState(), DelayedActivationBase::activationPending);

    // It fades out within a block; the track then lets it go, with its channel.
    for (int32_t block = 0; block < 100 && next.GetActivationState() != DelayedActivationBase::active;
         ++block)
    {
        Block();
        track->CollectReleasedSoundingData();
    }
    EXPECT_EQ(next.GetActivationState(), DelayedActivationBase::active);
    EXPECT_EQ(next.GetMixerSlot(), channel);
    EXPECT_EQ(engine.mixerChannels.pendingReleaseCount, 0);
}

TEST_F(SoundingTrackDataTest, TheLastKeyLiftOfASoundInTransitionStartsItsHold)
{
    TestSoundingData& data = Install();
    data.EndActive();
    ASSERT_EQ(data.GetTransitionState(), ZqjStateMachine::waitingForRelease);

    // While CanEnd is false, a note-off leaves the data waiting.
    track->HandleMidiMessage({}, Midi({0x80, 60, 0}));
    EXPECT_EQ(data.GetTransitionState(), ZqjStateMachine::waitingForRelease) << "notes still sound";

    data.canEnd = true;
    // With canEnd true, the next note-off starts the hold. The countdown is loaded from the
    // hold-time preference.
    track->HandleMidiMessage({}, Midi({0x80, 60, 0}));
    EXPECT_EQ(data.GetTransitionState(), ZqjStateMachine::holding);
    EXPECT_EQ(data.GetHoldCountdown(), engine.preferences.zqjHoldTimeInBlocks.load());
}

TEST_F(SoundingTrackDataTest, ANewSoundStartsWithTheControllersTheTrackAccepts)
{
    // Controller 1 and the damper are sent before the sound exists. The damper is then disabled on
    // the track, so the new sound takes controller 1 but not the damper.
    track->HandleMidiMessage({}, Midi({0xB0, 1, 50}));
    track->HandleMidiMessage({}, Midi({0xB0, 64, 127}));
    Set(track->GetEnableDamperParameter(), 0);

    TestSoundingData& data = Install();
    EXPECT_EQ(data.live.controllers[1].value, 50);
    EXPECT_FALSE(data.live.IsDamperDown());
    EXPECT_EQ(data.live.GetPerformanceData(), &performance);
}

TEST_F(SoundingTrackDataTest, DeletingAWaitingSoundGivesBackItsReservation)
{
    TakeAllChannels();
    Install();
    ASSERT_EQ(engine.mixerChannels.reservationCount, 1);
    Track::SoundingDataList released(1);
    // The waiting sound is detached into a list. Clearing that list destroys it, and that alone
    // must give back its reservation and cost.
    track->DetachSoundingData(released);
    released.clear();
    EXPECT_EQ(engine.mixerChannels.reservationCount, 0);
    EXPECT_EQ(engine.cost.mixer.reserved + engine.cost.mixer.allocated, 0);
    EXPECT_EQ(engine.cost.faults, 0);
}

} // namespace
