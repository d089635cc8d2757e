/*
 * Tests how sounding audio track data routes the track's audio input into its mixer channel record
 * each block, decides when it may end from held keys and pedals, and adds up its resource usage.
 * TestAudioSide supplies the audio side of the track: the input selector, the monitoring flag, the
 * channel select, the MIDI control, the effect rack and the modulator cost are plain fields that
 * each test sets before or after Start installs the data on the fixture's track. The tests then
 * drive the track with MixBlock, BeginBlock or MIDI messages, and read the channel record or the
 * channel values.
 */
#include "Bank/Track/SoundingAudioTrackData.h"

#include "Bank/Effect/TrackEffectRack.h"
#include "Engine/Mixer/MixerChannelRecord.h"
#include "SubRate/Modulation/ChannelValues/ChannelValuesPrototype.h"
#include "TrackTesting.h"

#include <gtest/gtest.h>

#include <vector>

using namespace TrackTesting;

namespace
{

/** The audio side of the test track: an input selector (or none), monitoring and the costs. */
class TestAudioSide : public SoundingAudioTrack
{
public:
    // The input selector takes its choices from the source list of the track output's bus
    // selector.
    explicit TestAudioSide(Track& track)
        : input("Audio Input", track.GetOutput().GetBusSelector().GetSourceList(), 1, &track)
        , control("Mixer MIDI Control", true, true)
    {
    }

    // Returning null when hasInput is false models a track with no input at all. The data then
    // leaves the input entry untouched, as the test with the 0.5 gain checks.
    MixerSignalSelector* GetInputSelector() override { return hasInput ? &input : nullptr; }
    bool IsMonitoringInput() override { return monitoring; }
    int32_t GetAudioInputChannelSelect() override { return channelSelect; }
    MixerMidiControl* GetTrackMixerMidiControl() override { return &control; }
    // When realRack is set it takes the place of the TestRack, so one test can run a real
    // TrackEffectRack under the data.
    SoundingDataEffectRack* GetTrackEffectRack() override { return realRack != nullptr ? realRack : &rack; }
    int32_t GetModulatorsFixedCost() override { return modulatorCost; }

    OutputBusSelector input;
    MixerMidiControl control;
    TestRack rack;
    SoundingDataEffectRack* realRack = nullptr;
    bool hasInput = true;
    bool monitoring = true;
    int32_t channelSelect = 2;
    int32_t modulatorCost = 0;
};

class SoundingAudioTrackDataTest : public testing::Test, public TrackFixture
{
protected:
    SoundingAudioTrackDataTest()
        : audio(*track)
    {
        // Selecting the first output makes the input point at a real source by default. A test
        // later sets the value to 0 to select none.
        audio.input.SelectFirstOutput();
    }

    SoundingAudioTrackData& Start()
    {
        // Install takes ownership of the new data and returns a reference to it. The tests keep
        // using that reference while the track holds the data.
        return Install(std::make_unique<SoundingAudioTrackData>(*track, audio, 1));
    }

    MixerInputEntry& InputAfterBlock(SoundingAudioTrackData& data)
    {
        // The input entry is written while the block is mixed, so it shows the current routing
        // only after MixBlock.
        track->MixBlock();
        return data.GetChannelRecord()->input;
    }

    TestAudioSide audio;
};

TEST_F(SoundingAudioTrackDataTest, AMonitoredInputIsRoutedWhileThePerformanceIsTheActiveOne)
{
    // The entry's performanceSlot is expected to equal the transition slot set here.
    performance.transitionSlot = 1;
    SoundingAudioTrackData& data = Start();
    ASSERT_NE(data.GetChannelRecord(), nullptr);
    MixerInputEntry& input = InputAfterBlock(data);
    EXPECT_EQ(input.performanceSlot, 1);
    EXPECT_EQ(input.source.kind, MixerRoutingCode::outputPort);
    EXPECT_EQ(input.channelSelect, 2);
    EXPECT_EQ(input.gain, 1.0f);

    // Only the transition state changes here, yet the gain drops to zero. Setting the state back
    // to active afterwards keeps the next check separate.
    performance.transitionState = ZqjStateMachine::waitingForRelease;
    EXPECT_EQ(InputAfterBlock(data).gain, 0.0f) << "a performance on its way out no longer hears the input";
    performance.transitionState = ZqjStateMachine::active;

    // Value 0 selects no input. The entry is still written, but with zero gain.
    audio.input.SetValue(Value(0), ServerObject::directChangeMode);
    EXPECT_EQ(InputAfterBlock(data).gain, 0.0f) << "an input set to none carries nothing";
}

TEST_F(SoundingAudioTrackDataTest, AnUnmonitoredInputWritesGainZeroEveryBlock)
{
    SoundingAudioTrackData& data = Start();
    ASSERT_EQ(InputAfterBlock(data).gain, 1.0f);
    audio.monitoring = false;
    // Repeating the check over three blocks shows that the zero gain is written again in every
    // block, not just once when monitoring changes.
    for (int block = 0; block < 3; ++block)
        EXPECT_EQ(InputAfterBlock(data).gain, 0.0f);
}

TEST_F(SoundingAudioTrackDataTest, ATrackWithoutAnInputLeavesTheInputEntryAlone)
{
    audio.hasInput = false;
    SoundingAudioTrackData& data = Start();
    // The 0.5 marker survives the block only if nothing writes the entry when there is no input
    // selector.
    data.GetChannelRecord()->input.gain = 0.5f;
    EXPECT_EQ(InputAfterBlock(data).gain, 0.5f);
}

TEST_F(SoundingAudioTrackDataTest, ItCanEndOnceNoKeyAndNoPedalHoldsIt)
{
    struct Case
    {
        const char* name;
        std::vector<Bytes> messages;
        bool canEnd;
    };
    // The data is held by a note-on (0x90) until its note-off (0x80), by the damper (controller
    // 64) at 80 but not at 79, and by sostenuto (controller 66) at 64 but not at 63.
    const std::vector<Case> cases = {
        {"nothing held", {}, true},
        {"a key held", {{0x90, 60, 90}}, false},
        {"the key released", {{0x90, 60, 90}, {0x80, 60, 0}}, true},
        {"damper at 80", {{0xB0, 64, 80}}, false},
        {"damper at 79", {{0xB0, 64, 79}}, true},
        {"sostenuto at 64", {{0xB0, 66, 64}}, false},
        {"sostenuto at 63", {{0xB0, 66, 63}}, true},
    };
    for (const Case& entry : cases)
    {
        SCOPED_TRACE(entry.name);
        // A fresh data object is built for each case without Install, so only its own MIDI state
        // decides CanEnd.
        SoundingAudioTrackData data(*track, audio, 1);
        for (const Bytes& message : entry.messages)
            data.HandleMidiMessage({}, Midi(message));
        EXPECT_EQ(data.CanEnd(), entry.canEnd);
        EXPECT_FALSE(data.WantsHold());
    }
}

TEST_F(SoundingAudioTrackDataTest, UsageSumsTheTracksCostTheModulatorsAndTheRack)
{
    audio.modulatorCost = 700;
    // The expected sums are synthesis 700 + 20 = 720 and mixer fixedMixerCost + 300. The rack's
    // active effect count is passed through unchanged.
    audio.rack.cost = CostRecord{1, 20, 300};
    audio.rack.activeEffects = 2;
    SoundingAudioTrackData& data = Start();
    CostRecord usage;
    data.GetResourceUsage(usage);
    EXPECT_EQ(usage.count, 1);
    EXPECT_EQ(usage.synthesisCost, 720);
    EXPECT_EQ(usage.mixerCost, SoundingTrackData::fixedMixerCost + 300);
    EXPECT_EQ(data.GetNumActiveInsertEffects(), 2);
    EXPECT_EQ(data.GetMixerMidiControl(), &audio.control);
}

TEST_F(SoundingAudioTrackDataTest, TheTracksRackRunsUnderTheDataChannelAndCountsInItsUsage)
{
    // A real rack whose parents are the track replaces the TestRack through realRack.
    TrackEffectRack rack(engine.GetContextPointer(), "Effect Rack", track.get(), track.get());
    audio.realRack = &rack;
    SoundingAudioTrackData& data = Start();
    ASSERT_GE(data.GetMixerSlot(), 0);
    EXPECT_EQ(data.GetEffectRack(), &rack);

    // Once the data activates the rack, the rack's id is the data's mixer slot. Seen as
    // EffectRackSoundingData, the data gives back the same channel record.
    rack.Activate(&data);
    EXPECT_EQ(rack.GetSoundingData(), &data);
    EXPECT_EQ(data.GetEffectRackId(), data.GetMixerSlot());
    EXPECT_EQ(static_cast<EffectRackSoundingData&>(data).GetChannelRecord(), data.GetChannelRecord());

    const CostRecord rackCost = rack.GetFixedCost();
    CostRecord usage;
    data.GetResourceUsage(usage);
    // Usage adds the real rack's fixed mixer cost to the track's fixed mixer cost, in the same way
    // as with the TestRack.
    EXPECT_EQ(usage.mixerCost, SoundingTrackData::fixedMixerCost + rackCost.mixerCost);
    EXPECT_EQ(data.GetNumActiveInsertEffects(), rack.CountActiveInsertEffects());
    track->MixBlock();

    // Deactivation unbinds the rack from the data.
    rack.Deactivate();
    EXPECT_EQ(rack.GetSoundingData(), nullptr);
}

TEST_F(SoundingAudioTrackDataTest, TheBlockStartBankTakesTheLiveStateAndResetsClearBoth)
{
    SoundingAudioTrackData& data = Start();
    // Controller 7 set to 20 reaches only the live values at first. The block-start bank keeps the
    // prototype default until the next BeginBlock copies the live state into it.
    track->HandleMidiMessage({}, Midi({0xB0, 7, 20}));
    EXPECT_EQ(data.GetChannelValues()->controllers[7].value,
              ChannelValuesPrototype::GetInstance()->controllers[7].value);
    track->BeginBlock();
    EXPECT_EQ(data.GetChannelValues()->controllers[7].value, 20);

    // Poly pressure 99 on note 60 is copied into the block-start bank by BeginBlock.
    // ClearPolyPressure then has to zero it in both banks.
    track->HandleMidiMessage({}, Midi({0xA0, 60, 99}));
    track->BeginBlock();
    track->ClearPolyPressure();
    EXPECT_EQ(data.GetLiveChannelValues()->polyPressure[60], 0);
    EXPECT_EQ(data.GetChannelValues()->polyPressure[60], 0);

    // ResetPlayState puts the live controllers back to the prototype defaults.
    track->ResetPlayState();
    EXPECT_EQ(data.GetLiveChannelValues()->controllers[7].value,
              ChannelValuesPrototype::GetInstance()->controllers[7].value);
}

} // namespace
