/*
 * Tests how sounding instrument track data drives its program and voice allocator through
 * activation and deactivation. It also covers when the data may end or wants a hold, how note
 * counts, costs and mixer gain are worked out, and how the root transition manager releases held
 * sounds. TestProgram and TestAllocator append a string to one shared Log for each call, so a test
 * can compare the exact order of calls. The allocator also records the MIDI bytes it receives and
 * reports voice counts from plain fields. Make builds data that has not started and keeps a raw
 * pointer to the allocator it moves in; Start installs that data on the track with a start flag.
 */
#include "Bank/Track/SoundingInstrumentTrackData.h"

#include "Engine/Mixer/MixerChannelRecord.h"
#include "RootTransitions.h"
#include "TrackTesting.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

using namespace TrackTesting;

namespace
{

/** What the program and the allocator were asked, in order. */
using Log = std::vector<std::string>;

class TestProgram : public SoundingProgram
{
public:
    explicit TestProgram(Log& sharedLog)
        : log(sharedLog)
        , control("Mixer MIDI Control", true, false)
    {
    }

    void GetCost(CostRecord& record) override { record = cost; }
    int32_t CountEngagedPatches() override { return engagedPatches; }
    void ProcessBlock() override { ++blocks; }
    // The start flag is logged so a test can check that it is passed through, for example as
    // "attach 5".
    void AttachToSoundingData(SoundingInstrumentTrackData*, uint8_t startFlag) override
    {
        log.push_back("attach " + std::to_string(startFlag));
    }
    void DetachFromSoundingData() override { log.push_back("detach"); }
    void ReleaseVoiceModelResources() override { log.push_back("release voice models"); }
    SoundingDataEffectRack* GetSoundingEffectRack() override { return &rack; }
    MixerMidiControl* GetMixerMidiControl() override { return &control; }
    int32_t GetVolumeTenths() override { return volume; }

    Log& log;
    TestRack rack;
    MixerMidiControl control;
    // The usage test expects the 500 synthesis cost and the 100 mixer cost from here. Its count of
    // 5 comes from the voices, not from this record's count of 0.
    CostRecord cost{0, 500, 100};
    int32_t engagedPatches = 2;
    int32_t volume = 0;
    int32_t blocks = 0;
};

class TestAllocator : public TrackVoiceAllocator
{
public:
    explicit TestAllocator(Log& sharedLog)
        : log(sharedLog)
    {
    }

    // The stored pointer lets a test check that the data binds the allocator to itself.
    void BindToSoundingData(SoundingInstrumentTrackData* data) override { bound = data; }
    void Refresh() override { log.push_back("refresh"); }
    void RefreshControllers() override { log.push_back("refresh controllers"); }
    void Start() override { log.push_back("start"); }
    void Stop() override { log.push_back("stop"); }
    void Reset() override { log.push_back("reset"); }
    void QuickReleaseAllVoices() override { log.push_back("quick release"); }
    void HandleMidiMessage(const MidiMessageContext&, const MidiMessage& message) override
    {
        // Only messages that actually reach the voices are recorded, which is how the test of
        // unstarted data sees that its notes were dropped.
        notes.push_back(BytesOf(message));
    }
    bool AreVoicesReleasing() override { return releasing; }
    void AttachVoiceVector(SoundingVoiceVector*) override { log.push_back("attach vector"); }
    int32_t GetVoiceCount() override { return voiceCount; }
    int32_t GetVoiceTotal() override { return voiceTotal; }

    Log& log;
    SoundingInstrumentTrackData* bound = nullptr;
    std::vector<Bytes> notes;
    bool releasing = false;
    int32_t voiceCount = 0;
    int32_t voiceTotal = 0;
};

class SoundingInstrumentTrackDataTest : public testing::Test, public TrackFixture
{
protected:
    SoundingInstrumentTrackDataTest()
        : program(std::make_shared<TestProgram>(log))
    {
    }

    std::unique_ptr<SoundingInstrumentTrackData> Make()
    {
        auto made = std::make_unique<TestAllocator>(log);
        // Each Make call moves this pointer to the newest allocator. It stays valid only while the
        // data that owns that allocator lives.
        allocator = made.get();
        return std::make_unique<SoundingInstrumentTrackData>(*track, program, std::move(made), 1);
    }

    SoundingInstrumentTrackData& Start(uint8_t startFlag = 0) { return Install(Make(), startFlag); }

    Log log;
    std::shared_ptr<TestProgram> program;
    TestAllocator* allocator = nullptr;
};

TEST_F(SoundingInstrumentTrackDataTest, ActivationStartsTheProgramAndTheVoicesAndDeactivationStopsThem)
{
    SoundingInstrumentTrackData& data = Start(5);
    EXPECT_EQ(allocator->bound, &data);
    // Activation refreshes the allocator, attaches the program with the start flag, then starts
    // the voices, in that order.
    EXPECT_EQ(log, (Log{"refresh", "attach 5", "start"}));

    log.clear();
    data.Deactivate();
    EXPECT_EQ(log, (Log{"stop", "detach"}));
    EXPECT_EQ(data.GetMixerSlot(), -1);

    log.clear();
    // A second Deactivate on inactive data must log nothing.
    data.Deactivate();
    EXPECT_EQ(log, Log{}) << "an inactive sound has nothing to stop";
}

TEST_F(SoundingInstrumentTrackDataTest, ASoundThatNeverBecameActiveIsNeverAttached)
{
    // With every channel taken the data stays pending. Ending it then lets the next block
    // deactivate it, so only the refresh from installation is logged and the program never
    // processes a block.
    TakeAllChannels();
    SoundingInstrumentTrackData& data = Start();
    ASSERT_EQ(data.GetActivationState(), DelayedActivationBase::activationPending);
    data.EndActive();
    track->ProcessBlock();
    EXPECT_EQ(data.GetActivationState(), DelayedActivationBase::inactive);
    EXPECT_EQ(log, (Log{"refresh"}));
    EXPECT_EQ(program->blocks, 0);
}

TEST_F(SoundingInstrumentTrackDataTest, WithTheDamperDownTheHoldWaitsForTheLastVoice)
{
    SoundingInstrumentTrackData& data = Start();
    allocator->voiceCount = 1;
    // The note is down, the damper is at 100 and one voice is sounding when the transition begins.
    track->HandleMidiMessage({}, Midi({0x90, 60, 100}));
    track->HandleMidiMessage({}, Midi({0xB0, 64, 100}));
    data.EndActive();
    ASSERT_EQ(data.GetTransitionState(), ZqjStateMachine::waitingForRelease);

    // Releasing the key is not enough while the damper is down.
    track->HandleMidiMessage({}, Midi({0x80, 60, 0}));
    EXPECT_EQ(data.GetTransitionState(), ZqjStateMachine::waitingForRelease) << "the damper still holds";

    allocator->voiceCount = 0;
    // With the last voice gone, StartZqjHold can move the data into holding.
    data.StartZqjHold();
    EXPECT_EQ(data.GetTransitionState(), ZqjStateMachine::holding);
}

TEST_F(SoundingInstrumentTrackDataTest, ItCanEndWhenNoVoiceSoundsOrNothingHoldsTheKeys)
{
    SoundingInstrumentTrackData& data = Start();
    // A held key does not block ending while no voice is sounding. With two voices, only the
    // note-off lets it end, and sostenuto at 64 blocks it again.
    track->HandleMidiMessage({}, Midi({0x90, 60, 100}));
    EXPECT_TRUE(data.CanEnd()) << "no voice sounds";
    allocator->voiceCount = 2;
    EXPECT_FALSE(data.CanEnd());
    track->HandleMidiMessage({}, Midi({0x80, 60, 0}));
    EXPECT_TRUE(data.CanEnd());
    track->HandleMidiMessage({}, Midi({0xB0, 66, 64}));
    EXPECT_FALSE(data.CanEnd()) << "sostenuto down";

    allocator->releasing = true;
    // WantsHold follows the allocator's report that voices are still releasing.
    EXPECT_TRUE(data.WantsHold());
}

TEST_F(SoundingInstrumentTrackDataTest, NoteCountsUsageAndThePrograms)
{
    SoundingInstrumentTrackData& data = Start();
    // The expectations read GetNoteCount(true) as the voice count (5) and GetNoteCount(false) as
    // the count minus the total, 5 − 2 = 3. The live channel values report the same 3.
    allocator->voiceCount = 5;
    allocator->voiceTotal = 2;
    EXPECT_EQ(data.GetNoteCount(true), 5);
    EXPECT_EQ(data.GetNoteCount(false), 3);
    EXPECT_EQ(data.GetLiveChannelValues()->GetTrackSoundingNoteCount(), 3);

    CostRecord usage;
    data.GetResourceUsage(usage);
    EXPECT_EQ(usage.count, 5) << "its voices";
    EXPECT_EQ(usage.synthesisCost, 500);
    EXPECT_EQ(usage.mixerCost, SoundingTrackData::fixedMixerCost + 100);
    EXPECT_EQ(data.GetNumActivePatches(), 2);
    EXPECT_EQ(data.GetMixerMidiControl(), &program->control);

    // One processed block runs the program once, and mixing that block runs the program's rack
    // once.
    track->ProcessBlock();
    track->MixBlock();
    EXPECT_EQ(program->blocks, 1);
    EXPECT_EQ(program->rack.blocks, 1);
}

TEST_F(SoundingInstrumentTrackDataTest, OnTheRootsTransitionManagerHeldSoundsEndOnlyUntilEnoughVoicesAreFree)
{
    // RootTransitions puts the root's transition manager in place for this test.
    EngineTesting::RootTransitions transitions(engine);

    std::vector<std::unique_ptr<SoundingInstrumentTrackData>> sounds;
    for (int32_t i = 0; i < 3; ++i)
    {
        sounds.push_back(Make());
        // allocator points at the allocator that was just made, so each of the three sounds
        // reports 3 voices when it ends and becomes held.
        allocator->voiceCount = 3;
        sounds.back()->EndActive();
    }
    ASSERT_EQ(transitions.manager.GetHeld(),
              (std::vector<ZqjStateMachine*>{sounds[0].get(), sounds[1].get(), sounds[2].get()}));

    // Each release asks for a number of free voices, with the other two amounts at zero, under the
    // transitions lock.
    const auto release = [&](int32_t voices)
    { transitions.Locked([voices](ZqjTransitionManager& m) { m.ReleaseHeldResources(voices, 0, 0); }); };
    // Held sounds are aborted in the order they were held until enough voices are freed. A request
    // for 1 is covered by the first sound's 3 voices. A request for 4 needs the second and third
    // sounds, 3 + 3 = 6.
    release(1);
    EXPECT_TRUE(sounds[0]->IsAborted());
    EXPECT_FALSE(sounds[1]->IsAborted()) << "the first sound's three voices are enough";
    release(4);
    EXPECT_TRUE(sounds[1]->IsAborted());
    EXPECT_TRUE(sounds[2]->IsAborted()) << "three voices more are not";
    EXPECT_TRUE(transitions.manager.GetHeld().empty());
}

TEST_F(SoundingInstrumentTrackDataTest, TheProgramsVolumeScalesTheTrackOutput)
{
    SoundingInstrumentTrackData& data = Start();
    struct Case
    {
        int32_t tenths;
        float gain;
    };
    // The volume is in tenths of a decibel, so the gain is 10^(tenths/200): −60 gives 10^−0.3 and
    // 60 gives 10^0.3. At −850 the gain is expected to be exactly 0.
    for (const Case& entry : {Case{0, 1.0f}, Case{-60, std::pow(10.0f, -0.3f)}, Case{-850, 0.0f},
                              Case{60, std::pow(10.0f, 0.3f)}})
    {
        SCOPED_TRACE(entry.tenths);
        program->volume = entry.tenths;
        EXPECT_NEAR(data.GetMixerGain(), entry.gain, 1e-6f);
        track->MixBlock();
        // Mixing the block must write the same gain into the channel record's left-to-left output
        // gain.
        EXPECT_NEAR(data.GetChannelRecord()->output.gainLL, entry.gain, 1e-6f);
    }
}

TEST_F(SoundingInstrumentTrackDataTest, MessagesReachTheVoicesOnlyOnceTheSoundIsStarting)
{
    auto unstarted = Make();
    // Data that has not started drops MIDI instead of passing it to its voices.
    unstarted->HandleMidiMessage({}, Midi({0x90, 60, 100}));
    EXPECT_TRUE(allocator->notes.empty());

    SoundingInstrumentTrackData& data = Start();
    track->HandleMidiMessage({}, Midi({0x90, 61, 100}));
    EXPECT_EQ(allocator->notes, (std::vector<Bytes>{{0x90, 61, 100}}));

    log.clear();
    // Controller 120 is MIDI's All Sound Off. Four calls are expected: a quick release for it and
    // another from ReleaseAllVoices, with the controller refresh and the reset between them.
    track->HandleMidiMessage({}, Midi({0xB0, 120, 0}));
    Set(track->GetEnableOtherControllersParameter(), 0);
    track->ResetPlayState();
    data.ReleaseAllVoices();
    EXPECT_EQ(log, (Log{"quick release", "refresh controllers", "reset", "quick release"}));
}

TEST_F(SoundingInstrumentTrackDataTest, CollectedSoundsLetTheirVoiceModelsGo)
{
    Start();
    // The sound is retired and finished, so the next collection stops and detaches it, frees its
    // voice models and drops its reference to the program.
    Retire();
    track->GetRetiringData().front()->Finish();
    log.clear();
    track->CollectReleasedSoundingData();
    EXPECT_EQ(log, (Log{"stop", "detach", "release voice models"}));
    EXPECT_EQ(program.use_count(), 1) << "the sound let go of its program";
}

} // namespace
