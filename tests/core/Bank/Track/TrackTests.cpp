/*
 * Runs Google Test cases against a fresh TrackFixture for each test. They cover the track's
 * parameter layout and how it reads and writes TrackCommon messages, including out-of-range stored
 * values. They also cover how MIDI reaches the current and the retiring sounding data, and the
 * gains the track writes into its mixer channel record. The last group follows the retirement
 * lifecycle. Every test builds its history by calling Install and Retire in turn: Install makes a
 * new current data and Retire moves that data to the retiring list. TrackRoutingTest also installs
 * one data at -6.0 dB before each test and reads its record after a MixBlock.
 */
#include "Bank/Track/Track.h"

#include "ChildNames.h"
#include "Engine/Mixer/MixerChannelRecord.h"
#include "TrackTesting.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

using namespace TrackTesting;

namespace
{

using ObjectTesting::ChildNames;

using Common = ZelmProtocolMessage::TrackCommon;
using Texts = std::vector<std::string>;

// Each test gets its own engine, root, performance, slot and a track built with "Solo", all torn
// down in the fixture's destructor.
class TrackTest : public testing::Test, public TrackFixture
{
protected:
    // A fresh message on each call, so fields from an earlier write can never carry over into a
    // comparison.
    Common Written()
    {
        Common message;
        track->WriteCommonToMessage(message);
        return message;
    }
};

//==============================================================================
TEST_F(TrackTest, ChildrenComeInTheirOrderAndOnlyKindsWithSoloHaveIt)
{
    // The order is part of the contract, since other code reaches children by index, as the check
    // on aux below does.
    EXPECT_EQ(ChildNames(*track),
              (Texts{"Output", "Sends", "Enable", "Mute", "Solo", "Enable Damper", "Enable Other Controllers",
                     "Key Zone", "Velocity Zone", "Use Global MIDI Channel", "MIDI Input Channel"}));
    EXPECT_EQ(ChildNames(track->GetOutput()), (Texts{"Bus", "Volume", "Pan"}));

    // A kind without "Solo" leaves no gap, so every later child moves up by one and index 4 is
    // "Enable Damper".
    TestTrack aux(&slot, false);
    EXPECT_FALSE(aux.HasSolo());
    EXPECT_EQ(aux.GetChild(4)->GetName(), std::string("Enable Damper"));

    // The output starts at 0 dB on the first engine output; the MIDI channel follows the switch.
    EXPECT_EQ(Get(track->GetOutput().GetVolumeParameter()), 0);
    // The default routing kind is an engine output port rather than a bus.
    EXPECT_EQ(track->GetOutput().GetBusSelector().GetRoutingCode().kind, MixerRoutingCode::outputPort);
    // The channel parameter stays disabled while "Use Global MIDI Channel" is on, which it is by
    // default.
    EXPECT_FALSE(track->GetMidiInputChannelParameter().IsEnabled());
    Set(track->GetUseGlobalMidiChannelParameter(), 0);
    EXPECT_TRUE(track->GetMidiInputChannelParameter().IsEnabled());
}

TEST_F(TrackTest, TheDefaultMessageReadsAsAllDefaults)
{
    // Every setting is moved off its default first, so the read below has to restore each one.
    Set(track->GetEnableParameter(), 0);
    Set(track->GetEnableDamperParameter(), 0);
    Set(track->GetEnableOtherControllersParameter(), 0);
    Set(track->GetUseGlobalMidiChannelParameter(), 0);
    Set(track->GetMidiInputChannelParameter(), 5);
    Set(track->GetKeyZone().GetMinimum(), 30);
    track->GetSends().SetNumChildren(2);

    // An empty message resets every field to its default rather than leaving the current value in
    // place.
    track->ReadCommonFromMessage(Common::default_instance());

    EXPECT_EQ(Get(track->GetEnableParameter()), 1);
    EXPECT_EQ(Get(track->GetUseGlobalMidiChannelParameter()), 1);
    EXPECT_EQ(Get(track->GetMidiInputChannelParameter()), -1);
    EXPECT_EQ(Get(track->GetEnableDamperParameter()), 1);
    EXPECT_EQ(Get(track->GetEnableOtherControllersParameter()), 1);
    // Sends are rebuilt from the message, and it holds none.
    EXPECT_EQ(track->GetSends().GetNumChildren(), 0);
    EXPECT_TRUE(track->GetKeyZone().IsDefaultRange());
    EXPECT_EQ(track->GetOutput().GetBusSelector().GetRoutingCode().kind, MixerRoutingCode::outputPort)
        << "an output without a target goes to the first engine output";
}

TEST_F(TrackTest, AnOldKeyZoneIsReadWhenTheNewOneIsAbsent)
{
    // A message that carries only the deprecated key zone field.
    Common old;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    // Deprecation warnings are silenced only around the old accessors.
    old.mutable_key_zone_deprecated()->mutable_min()->set_value(40);
    old.mutable_key_zone_deprecated()->mutable_max()->set_value(80);
#pragma GCC diagnostic pop
    track->ReadCommonFromMessage(old);
    EXPECT_EQ(Get(track->GetKeyZone().GetMinimum()), 40);
    EXPECT_EQ(Get(track->GetKeyZone().GetMaximum()), 80);

    // The newer field wins over the old one.
    Common both = old;
    // With both fields present, the newer key_zone field wins.
    both.mutable_key_zone()->mutable_range()->mutable_min()->set_value(10);
    both.mutable_key_zone()->mutable_range()->mutable_max()->set_value(20);
    track->ReadCommonFromMessage(both);
    EXPECT_EQ(Get(track->GetKeyZone().GetMinimum()), 10);
    EXPECT_EQ(Get(track->GetKeyZone().GetMaximum()), 20);

    // With neither field present, the zone returns to the full 0 to 127 range instead of keeping
    // 10 to 20.
    track->ReadCommonFromMessage(Common());
    EXPECT_EQ(Get(track->GetKeyZone().GetMinimum()), 0);
    EXPECT_EQ(Get(track->GetKeyZone().GetMaximum()), 127);
}

TEST_F(TrackTest, WrittenSettingsReadBackTheSame)
{
    // Volumes are held in tenths of a dB: -123 is written as -12.3 dB and 20 as 2.0 dB.
    Set(track->GetMuteParameter(), 1);
    Set(track->GetSoloParameter(), 1);
    Set(track->GetUseGlobalMidiChannelParameter(), 0);
    Set(track->GetMidiInputChannelParameter(), 9);
    Set(track->GetOutput().GetVolumeParameter(), -123);
    Set(track->GetOutput().GetPanParameter(), -40);
    track->GetSends().SetNumChildren(2);
    Set(track->GetSends().GetSend(1)->GetRoutingParameter(), Track::TrackSend::preFader);
    Set(track->GetSends().GetSend(1)->GetVolumeParameter(), 20);
    const Common written = Written();

    EXPECT_FLOAT_EQ(written.output().volume_db().value(), -12.3f);
    // The untouched send sits at the -850 floor and is written as -1000.
    EXPECT_FLOAT_EQ(written.send(0).volume_db().value(), -1000.0f) << "a new send is silent, stored as -1000";
    EXPECT_EQ(written.send(1).routing().value(), Common::OutputPath::ROUTING_PRE_FADER);

    // Comparing serialized bytes covers every field, including those not checked one by one above.
    TestTrack copy(&slot, true);
    copy.ReadCommonFromMessage(written);
    EXPECT_EQ(Written().SerializeAsString(),
              [&]
              {
                  Common again;
                  copy.WriteCommonToMessage(again);
                  return again.SerializeAsString();
              }());
}

// Each case damages only the fields it names. The shared track is read again each time, so every
// check sees only the effect of its own message.
TEST_F(TrackTest, HostileStoredSettingsReadAsSafeValues)
{
    struct Case
    {
        const char* name;
        std::function<void(Common&)> damage;
        std::function<void(Track&)> check;
    };
    // The lambdas capture these values by copy through [=].
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float infinity = std::numeric_limits<float>::infinity();
    const std::vector<Case> cases = {
        {"channel far above 15", [](Common& m) { m.mutable_midi_input_channel()->set_value(99); },
         [](Track& t) { EXPECT_EQ(Get(t.GetMidiInputChannelParameter()), 15); }},
        {"channel below none", [](Common& m) { m.mutable_midi_input_channel()->set_value(-7); },
         [](Track& t) { EXPECT_EQ(Get(t.GetMidiInputChannelParameter()), -1); }},
        {"volume NaN", [=](Common& m) { m.mutable_output()->mutable_volume_db()->set_value(nan); },
         [](Track& t) { EXPECT_EQ(Get(t.GetOutput().GetVolumeParameter()), 0); }},
        {"volume huge", [](Common& m) { m.mutable_output()->mutable_volume_db()->set_value(3.0e38f); },
         [](Track& t) { EXPECT_EQ(Get(t.GetOutput().GetVolumeParameter()), 60); }},
        {"volume minus infinity",
         [=](Common& m) { m.mutable_output()->mutable_volume_db()->set_value(-infinity); },
         [](Track& t) { EXPECT_EQ(Get(t.GetOutput().GetVolumeParameter()), -850); }},
        {"pan out of range", [](Common& m) { m.mutable_output()->mutable_pan()->set_value(-1.0e9f); },
         [](Track& t) { EXPECT_EQ(Get(t.GetOutput().GetPanParameter()), -100); }},
        {"six sends",
         [](Common& m)
         {
             // Six sends at 0 to -5 dB: only the first four are kept, so send 3 holds -3.0 dB,
             // which is -30 tenths.
             for (int i = 0; i < 6; ++i)
                 m.add_send()->mutable_volume_db()->set_value(static_cast<float>(-i));
         },
         [](Track& t)
         {
             ASSERT_EQ(t.GetSends().GetNumChildren(), 4);
             EXPECT_EQ(Get(t.GetSends().GetSend(3)->GetVolumeParameter()), -30);
         }},
        {"unknown routing", [](Common& m) { m.add_send()->mutable_routing()->set_value(7); },
         [](Track& t) { EXPECT_FALSE(t.GetSends().GetSend(0)->IsPreFader()); }},
        {"negative routing", [](Common& m) { m.add_send()->mutable_routing()->set_value(-1); },
         [](Track& t) { EXPECT_FALSE(t.GetSends().GetSend(0)->IsPreFader()); }},
        {"crossed key zone",
         [](Common& m)
         {
             // A crossed range is swapped into order rather than rejected.
             m.mutable_key_zone()->mutable_range()->mutable_min()->set_value(90);
             m.mutable_key_zone()->mutable_range()->mutable_max()->set_value(30);
         },
         [](Track& t)
         {
             EXPECT_EQ(Get(t.GetKeyZone().GetMinimum()), 30);
             EXPECT_EQ(Get(t.GetKeyZone().GetMaximum()), 90);
         }},
        {"crossed velocity zone out of range",
         [](Common& m)
         {
             // Both ends are out of range and crossed, so only the ordering and the 1 to 127
             // bounds are checked.
             m.mutable_velocity_zone()->mutable_range()->mutable_min()->set_value(500);
             m.mutable_velocity_zone()->mutable_range()->mutable_max()->set_value(-20);
         },
         [](Track& t)
         {
             EXPECT_LE(Get(t.GetVelocityZone().GetMinimum()), Get(t.GetVelocityZone().GetMaximum()));
             EXPECT_GE(Get(t.GetVelocityZone().GetMinimum()), 1);
             EXPECT_LE(Get(t.GetVelocityZone().GetMaximum()), 127);
         }},
    };
    // SCOPED_TRACE tags any failure with the name of its case.
    for (const Case& entry : cases)
    {
        SCOPED_TRACE(entry.name);
        Common message;
        // Each case starts from a fresh message that has only the global-channel switch turned
        // off, plus its own damage.
        message.mutable_use_global_midi_channel()->set_value(false);
        entry.damage(message);
        track->ReadCommonFromMessage(message);
        entry.check(*track);
    }
}

TEST_F(TrackTest, TheSendListHoldsAtMostFourSilentSends)
{
    Track::SendList& sends = track->GetSends();
    // CreateChild returns how many sends it made: four at first, then none once the list is full.
    EXPECT_EQ(sends.CreateChild(-1, 4, ServerObject::directChangeMode), 4);
    EXPECT_EQ(sends.CreateChild(-1, 1, ServerObject::directChangeMode), 0);
    ASSERT_EQ(sends.GetNumChildren(), 4);
    // Sends are named by their index.
    EXPECT_EQ(ChildNames(sends), (Texts{"0", "1", "2", "3"}));
    Track::TrackSend* send = sends.GetSend(2);
    EXPECT_EQ(send->GetTrack(), track.get());
    // A new send starts at -850, the silent floor.
    EXPECT_EQ(Get(send->GetVolumeParameter()), -850);
    // Bus choices come from the performance, which supplies the track and bus lists.
    EXPECT_EQ(send->GetBusSelector().GetSourceList(), &performance);
    EXPECT_STREQ(send->GetStorageTypeName(), "ZelmProtocolMessage.TrackCommon.OutputPath");
}

TEST_F(TrackTest, AStoredPathThatDoesNotParseChangesNothing)
{
    track->GetSends().SetNumChildren(1);
    Track::TrackSend& send = *track->GetSends().GetSend(0);
    Set(send.GetVolumeParameter(), -100);
    Set(send.GetRoutingParameter(), Track::TrackSend::preFader);

    // A valid path at +3.0 dB, post-fader, which differs from both current values.
    ZelmProtocolMessage::TrackCommon_OutputPath stored;
    stored.mutable_volume_db()->set_value(3.0f);
    stored.mutable_routing()->set_value(Common::OutputPath::ROUTING_POST_FADER);
    const std::string bytes = stored.SerializeAsString();
    // The bytes cut short by one and the bytes with a trailing extra byte must both fail to parse.
    for (const std::string& damaged : {bytes.substr(0, bytes.size() - 1), bytes + "\xff"})
    {
        SCOPED_TRACE(damaged.size());
        // A failed parse leaves the volume and the routing exactly as they were.
        EXPECT_FALSE(send.ReadFromBuffer(damaged));
        EXPECT_EQ(Get(send.GetVolumeParameter()), -100);
        EXPECT_TRUE(send.IsPreFader());
    }
    ASSERT_TRUE(send.ReadFromBuffer(bytes));
    // A good parse applies 3.0 dB as 30 tenths and switches the send to post-fader.
    EXPECT_EQ(Get(send.GetVolumeParameter()), 30);
    EXPECT_FALSE(send.IsPreFader());
}

TEST_F(TrackTest, TheTrackIsSilentOnlyWhenEverySoundHasFadedOut)
{
    EXPECT_TRUE(track->AreAllSoundingDataSilent()) << "no sound at all";
    // A retired data still waits for its release, so the track is not silent yet.
    TestSoundingData& old = Install();
    Retire();
    EXPECT_FALSE(track->AreAllSoundingDataSilent());
    // A forced release stops the retiring data, but it only becomes silent once its fade has run.
    track->ForceReleaseAllSoundingData();
    EXPECT_TRUE(old.IsStopped());
    // Two blocks past fadeOnStopBlocks, so the fade is sure to be complete.
    for (int block = 0; block < ZqjStateMachine::fadeOnStopBlocks + 2; ++block)
        old.ZqjStateMachine::ProcessBlock();
    EXPECT_TRUE(track->AreAllSoundingDataSilent());
    // A new current data makes the track sound again.
    Install();
    EXPECT_FALSE(track->AreAllSoundingDataSilent());
}

//==============================================================================
TEST_F(TrackTest, ResetAllControllersFeedsEveryDefaultThroughTheSameHandler)
{
    // Control change 121 (reset all controllers) on channel index 2 is expanded into default
    // messages, each passed to HandleMidiHook.
    track->HandleMidiMessage({}, Midi({0xB2, 121, 0}));

    int32_t controlChanges = 0, bends = 0, pressures = 0, polyPressures = 0;
    for (const Bytes& message : track->hooked)
    {
        // The low nibble of the status byte is the channel index.
        ASSERT_EQ(message[0] & 0x0F, 2) << "every message on the incoming channel";
        switch (message[0] & 0xF0)
        {
        case 0xB0:
            // Controllers 0 and 32 are bank select and are never reset.
            EXPECT_NE(message[1], 0);
            EXPECT_NE(message[1], 32);
            // The reset message itself is left out of the count.
            if (message[1] != 121)
                ++controlChanges;
            break;
        case 0xE0:
            // Pitch bend returns to the center value, LSB 0x00 and MSB 0x40.
            EXPECT_EQ(message, (Bytes{0xE2, 0x00, 0x40}));
            ++bends;
            break;
        case 0xD0:
            ++pressures;
            break;
        case 0xA0:
            ++polyPressures;
            break;
        }
    }
    // There are 118 controller defaults without the reset, and 128 poly pressure clears, as many
    // as there are MIDI key numbers.
    EXPECT_EQ(controlChanges, 118);
    EXPECT_EQ(bends, 1);
    EXPECT_EQ(pressures, 1);
    EXPECT_EQ(polyPressures, 128);
    // Followers see the defaults first and the reset last.
    EXPECT_EQ(track->hooked.back(), (Bytes{0xB2, 121, 0})) << "the reset itself goes on last";
}

TEST_F(TrackTest, ModeMessagesReleaseTheChannelsHeldNotesAndAllSoundOffReachesEverySound)
{
    TestSoundingData& first = Install();
    Retire();
    TestSoundingData& second = Install();
    // Three channel mode messages produce two releases, each reported as channel plus one: channel
    // index 4 gives 5 and channel index 0 gives 1.
    track->HandleMidiMessage({}, Midi({0xB4, 124, 0}));
    track->HandleMidiMessage({}, Midi({0xB0, 127, 0}));
    track->HandleMidiMessage({}, Midi({0xB0, 123, 0}));
    EXPECT_EQ(performance.releasedChannels, (std::vector<int32_t>{5, 1}));

    // All sound off (controller 120) reaches the retiring data as well as the current one.
    track->HandleMidiMessage({}, Midi({0xB0, 120, 0}));
    EXPECT_EQ(first.allSoundOffs, 1);
    EXPECT_EQ(second.allSoundOffs, 1);
}

TEST_F(TrackTest, RetiringSoundsGetReleasesAndPedalLiftsButNoNewNotes)
{
    TestSoundingData& old = Install();
    Retire();
    TestSoundingData& current = Install();

    // A mix of starts and endings: note-on, note-on at velocity 0, note-off, bend, pedal lifts,
    // volume, poly and channel pressure, and all notes off.
    const std::vector<Bytes> messages = {{0x90, 60, 100}, {0x90, 60, 0}, {0x80, 61, 0},  {0xE0, 0, 0x40},
                                         {0xB0, 64, 0},   {0xB0, 66, 0}, {0xB0, 7, 100}, {0xA0, 60, 3},
                                         {0xB0, 123, 0},  {0xD0, 9}};
    for (const Bytes& message : messages)
        track->HandleMidiMessage({}, Midi(message));

    // The current data receives everything, in order.
    EXPECT_EQ(current.received, messages);
    // The retiring data gets only what ends or eases sound: note-ons at velocity 0, note-offs,
    // bend, pedal lifts on 64 and 66, and all notes off. It gets no new notes, volume or pressure.
    EXPECT_EQ(
        old.received,
        (std::vector<Bytes>{
            {0x90, 60, 0}, {0x80, 61, 0}, {0xE0, 0, 0x40}, {0xB0, 64, 0}, {0xB0, 66, 0}, {0xB0, 123, 0}}));

    // A track that is not in the engine keeps its controller state but plays nothing.
    slot.active = false;
    // With the slot inactive, the current data receives nothing, yet the track's channel values
    // still take controller 7 = 33.
    track->HandleMidiMessage({}, Midi({0xB0, 7, 33}));
    EXPECT_EQ(current.received.size(), messages.size());
    EXPECT_EQ(track->GetTrackChannelValues().controllers[7].value, 33);
}

TEST_F(TrackTest, TheEffectiveChannelFollowsTheGlobalChannelOrTheTracksOwn)
{
    // A track that listens on the global channel takes it from the engine preferences.
    engine.preferences.globalMidiChannel = 6;
    EXPECT_EQ(track->GetEffectiveMidiChannel(), 6);
    EXPECT_TRUE(track->ListensOnGlobalChannel());

    Set(track->GetUseGlobalMidiChannelParameter(), 0);
    Set(track->GetMidiInputChannelParameter(), 2);
    EXPECT_EQ(track->GetEffectiveMidiChannel(), 2);
    EXPECT_FALSE(track->ListensOnGlobalChannel());
    // An own channel equal to the global one also counts as listening on the global channel.
    Set(track->GetMidiInputChannelParameter(), 6);
    EXPECT_TRUE(track->ListensOnGlobalChannel());

    // A kind that cannot play has no effective channel (-1) and listens on no channel.
    track->canPlay = false;
    EXPECT_EQ(track->GetEffectiveMidiChannel(), -1);
    EXPECT_FALSE(track->ListensOnGlobalChannel());
}

TEST_F(TrackTest, AReceiveFilterChangeReachesTheKindAndTheCurrentSound)
{
    TestSoundingData& data = Install();
    // The damper is first pressed in the data's live state.
    data.live.HandleMidiMessage(Midi({0xB0, 64, 127}));
    // Turning off "Enable Damper" calls ReceiveFilterChanged on the kind and RefreshReceiveFilter
    // on the current data, once each.
    Set(track->GetEnableDamperParameter(), 0);
    EXPECT_EQ(track->filterChanges, 1);
    EXPECT_EQ(data.filterRefreshes, 1);
    // The refused damper is released, not left held down.
    EXPECT_FALSE(data.live.IsDamperDown()) << "a refused damper falls back to its default";
}

TEST_F(TrackTest, AsTheOwnerOfAnEqItAnswersItsSwitchesAndPassesWarningsToThePerformance)
{
    // The same track, reached through its ThreeBandEQTrack interface.
    ThreeBandEQTrack& eqTrack = *track;
    EXPECT_TRUE(eqTrack.IsTrackEnabled());
    Set(track->GetEnableParameter(), 0);
    EXPECT_FALSE(eqTrack.IsTrackEnabled());
    track->canPlay = false;
    EXPECT_FALSE(eqTrack.CanPlay());
    // The EQ's resource warnings are passed on verbatim to the performance's list.
    eqTrack.ReportResourceWarning("Insufficient Fixed Cost For Track EQ");
    EXPECT_EQ(performance.warnings, (Texts{"Insufficient Fixed Cost For Track EQ"}));
}

//==============================================================================
class TrackRoutingTest : public TrackTest
{
protected:
    // Every routing test starts with an installed data and the output at -60 tenths, so its gains
    // are expected in multiples of g.
    TrackRoutingTest()
    {
        data = &Install();
        Set(track->GetOutput().GetVolumeParameter(), -60); // -6.0 dB
    }

    // MixBlock fills the current data's channel record, so each call shows the gains as the
    // parameters stand right now.
    MixerChannelRecord& Record()
    {
        track->MixBlock();
        return *data->GetChannelRecord();
    }

    // The four gains in one fixed order, so whole entries can be compared.
    static std::array<float, 4> Gains(const MixerOutputEntry& entry)
    {
        return {entry.gainLL, entry.gainLR, entry.gainRL, entry.gainRR};
    }

    // Tenths of a dB over 200 gives an amplitude: 10^(-0.3) is about 0.501.
    const float g = std::pow(10.0f, -60.0f / 200.0f);
    TestSoundingData* data = nullptr;
};

TEST_F(TrackRoutingTest, PanMovesOneInputAcrossWithEqualPower)
{
    struct Case
    {
        int32_t pan;
        std::array<float, 4> expected;
    };
    // sqrt(0.5) * g is about 0.354; two such halves keep the summed power at g squared.
    const float half = std::sqrt(0.5f) * g;
    // Pan 100 sends both inputs right and -100 both left, while 0 keeps each input on its own
    // side. Pan 50 splits the left input equally and leaves the right input at g.
    for (const Case& entry : {Case{100, {0.0f, g, 0.0f, g}}, Case{-100, {g, 0.0f, g, 0.0f}},
                              Case{0, {g, 0.0f, 0.0f, g}}, Case{50, {half, half, 0.0f, g}}})
    {
        SCOPED_TRACE(entry.pan);
        Set(track->GetOutput().GetPanParameter(), entry.pan);
        const auto gains = Gains(Record().output);
        // The 2e-4 tolerance allows for how closely the pan law is computed.
        for (size_t i = 0; i < 4; ++i)
            EXPECT_NEAR(gains[i], entry.expected[i], 2e-4f) << i;
    }
    // The output goes to an engine port, and outputGain keeps the fader gain without pan.
    EXPECT_EQ(Record().output.target.kind, MixerRoutingCode::outputPort);
    EXPECT_NEAR(track->GetOutput().outputGain, g, 1e-6f);
}

TEST_F(TrackRoutingTest, ChannelVolumeAndExpressionScaleTheOutputWhenEnabled)
{
    Set(*data->control.GetChild(0), 1); // "Enable CC#7"
    struct Case
    {
        uint8_t cc7;
        float factor;
    };
    // Each controller 7 value must scale the output by its own factor: 64 gives a quarter, 127
    // full and 0 silence.
    for (const Case& entry : {Case{64, 0.25f}, Case{127, 1.0f}, Case{0, 0.0f}})
    {
        SCOPED_TRACE(static_cast<int>(entry.cc7));
        data->live.HandleMidiMessage(Midi({0xB0, 7, entry.cc7}));
        // The controller value takes effect in BeginBlock, so it must run before Record mixes.
        data->BeginBlock();
        EXPECT_NEAR(Record().output.gainLL, g * entry.factor, 1e-6f);
    }
}

TEST_F(TrackRoutingTest, SoloSilencesOtherTracksOutputsAndPostFaderSendsOnly)
{
    // Two sends at 0 dB: send 0 post-fader and send 1 pre-fader.
    track->GetSends().SetNumChildren(2);
    Set(track->GetSends().GetSend(0)->GetVolumeParameter(), 0);
    Set(track->GetSends().GetSend(1)->GetVolumeParameter(), 0);
    Set(track->GetSends().GetSend(1)->GetRoutingParameter(), Track::TrackSend::preFader);

    // Another track is soloed and this one is not.
    performance.anySoloed = true;
    MixerChannelRecord& record = Record();
    // The muted output takes its post-fader send with it; the pre-fader send passes straight
    // through at unity.
    EXPECT_EQ(Gains(record.output), (std::array<float, 4>{}));
    EXPECT_EQ(Gains(record.sends[0]), (std::array<float, 4>{})) << "post-fader follows the muted output";
    EXPECT_EQ(Gains(record.sends[1]), (std::array<float, 4>{1.0f, 0.0f, 0.0f, 1.0f}))
        << "pre-fader keeps its level";
    // Record slots beyond the track's two sends are switched off.
    EXPECT_EQ(record.sends[2].target.kind, MixerRoutingCode::off) << "missing sends are cleared";

    // Once this track is soloed, its post-fader send is the send's 0 dB times the output's -6 dB,
    // so it equals g.
    Set(track->GetSoloParameter(), 1);
    EXPECT_NEAR(Record().output.gainLL, g, 1e-6f) << "the soloed track plays";
    EXPECT_NEAR(Record().sends[0].gainLL, g, 1e-6f) << "a post-fader send sits behind the output";
}

TEST_F(TrackRoutingTest, MuteSilencesTheOutputAndTheRecordCarriesTheFadeAndTheAbort)
{
    // Mute zeroes the output gain directly.
    Set(track->GetMuteParameter(), 1);
    EXPECT_EQ(Record().output.gainLL, 0.0f);
    Set(track->GetMuteParameter(), 0);

    // The data's own mixer gain multiplies the fader gain.
    data->mixerGain = 0.5f;
    EXPECT_NEAR(Record().output.gainRR, g * 0.5f, 1e-6f);
    // A running data carries a transition gain of 1 and no flags.
    EXPECT_EQ(Record().transitionGain, 1.0f);
    EXPECT_EQ(Record().flags, 0);

    // After Abort, one engine block and one state machine block start the fade, so the record
    // shows a lower transition gain and flag 1.
    data->Abort();
    engine.RunBlocks(1);
    data->ZqjStateMachine::ProcessBlock();
    EXPECT_LT(Record().transitionGain, 1.0f);
    EXPECT_EQ(Record().flags, 1);
}

//==============================================================================
TEST_F(TrackTest, AtMostThreeRetiringSoundsDecayNaturallyTheOldestAreCutFirst)
{
    // Every sound still has notes held, so none would end by itself.
    std::vector<TestSoundingData*> sounds{&Install()};
    // Six changes leave seven sounds: one current and six retiring.
    for (int change = 1; change <= 6; ++change)
    {
        Retire();
        sounds.push_back(&Install());
    }
    ASSERT_EQ(track->GetNumRetiringData(), 6);
    std::vector<bool> stopped;
    for (size_t i = 0; i < 6; ++i)
        stopped.push_back(sounds[i]->IsStopped());
    // Only the three newest retiring sounds are left to decay on their own; the three oldest are
    // cut.
    EXPECT_EQ(stopped, (std::vector<bool>{true, true, true, false, false, false}));
    EXPECT_EQ(sounds[5]->GetTransitionState(), ZqjStateMachine::waitingForRelease);
    // A cut sound fades out instead of stopping at once.
    EXPECT_EQ(sounds[0]->GetTransitionState(), ZqjStateMachine::fading);
}

TEST_F(TrackTest, ARetiringSoundMovesInTheNodeMadeForItBeforehand)
{
    // The engine thread retires the sound; the list node it needs was made on the caller's thread.
    TestSoundingData& sound = Install();
    // One node made ahead of time on the caller's side.
    Track::SoundingDataList room(1);
    const auto* node = &room.front();
    // The current data is moved into that same node, which is then spliced onto the retiring list,
    // leaving room empty.
    track->RetireSoundingData(room);
    EXPECT_TRUE(room.empty());
    ASSERT_EQ(track->GetNumRetiringData(), 1);
    // The node's address is unchanged, so the engine side allocated nothing.
    EXPECT_EQ(&track->GetRetiringData().back(), node) << "no node was made on the engine thread";
    EXPECT_EQ(track->GetRetiringData().back().get(), &sound);
    // Retiring leaves the track with no current data until another is installed.
    EXPECT_EQ(track->GetCurrentData(), nullptr);
    EXPECT_EQ(sound.GetTransitionState(), ZqjStateMachine::waitingForRelease);

    // Without a current sound nothing retires and the room stays for its maker to free.
    Track::SoundingDataList unused(1);
    // With nothing current, the node is left untouched for its maker to free.
    track->RetireSoundingData(unused);
    EXPECT_EQ(unused.size(), 1u);
    EXPECT_EQ(track->GetNumRetiringData(), 1);
}

TEST_F(TrackTest, FinishedRetiringSoundsAreCollectedAndTheRestDetachedTogether)
{
    std::vector<std::string> deleted;
    // Three named sounds are each installed and retired, and every one records its own deletion.
    for (const char* name : {"a", "b", "c"})
    {
        TestSoundingData& sound = Install();
        sound.name = name;
        sound.deletions = &deleted;
        Retire();
    }
    Install();
    // The first and the third retiring sounds finish; "b" is left unfinished.
    auto retiring = track->GetRetiringData().begin();
    (*retiring)->Finish();
    (*std::next(retiring, 2))->Finish();
    // Collection deletes only finished sounds, calling PrepareForDeletion on each in list order.
    track->CollectReleasedSoundingData();
    EXPECT_EQ(deleted, (Texts{"a", "c"}));
    EXPECT_EQ(track->GetNumRetiringData(), 1);

    // The list starts with one node made beforehand and ends with two entries, both holding
    // sounds: the unfinished "b" and the current data.
    Track::SoundingDataList released(1);
    track->DetachSoundingData(released);
    // The kind's detach hook runs once for the whole batch.
    EXPECT_EQ(track->detached, 1);
    EXPECT_EQ(released.size(), 2u);
    EXPECT_EQ(track->GetCurrentData(), nullptr);
    EXPECT_EQ(track->GetNumRetiringData(), 0);
    for (auto& sound : released)
    {
        // Each detached sound ends inactive and without a mixer slot.
        EXPECT_EQ(sound->GetActivationState(), DelayedActivationBase::inactive);
        EXPECT_EQ(sound->GetMixerSlot(), -1);
    }
}

} // namespace
