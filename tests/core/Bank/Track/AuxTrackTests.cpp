/*
 * Tests the aux track in a slot of the fixture's performance. It has no solo and no input
 * selector, it is left to its own mute when the performance has a solo, and it keeps its settings
 * through its stored form. The fixture appends the aux slot first, and tests that need an audio
 * track add one after it.
 */
#include "Bank/Track/AuxTrack.h"

#include "AudioTrackTesting.h"
#include "Bank/Track.pb.h"

#include <gtest/gtest.h>

#include <string>

using namespace AudioTrackTesting;

namespace
{

class AuxTrackTest : public testing::Test, public AudioTrackFixture
{
protected:
    AuxTrackTest()
        : auxSlot(AddTrack(auxType))
        , aux(TrackOf<AuxTrack>(auxSlot))
    {
    }

    DynamicTrack& auxSlot;
    AuxTrack& aux;
};

} // namespace

TEST_F(AuxTrackTest, ItHasNoSoloAndNoInput)
{
    // Solo is missing from both the query and the children, while the rack and MIDI control are
    // still found by name.
    EXPECT_FALSE(aux.HasSolo());
    EXPECT_EQ(aux.FindChild("Solo"), nullptr);
    EXPECT_EQ(aux.GetInputSelector(), nullptr);
    EXPECT_FALSE(aux.IsMonitoringInput());
    EXPECT_EQ(aux.FindChild("Effect Rack"), &aux.GetEffectRack());
    EXPECT_EQ(aux.FindChild("Mixer MIDI Control"), &aux.GetMixerMidiControl());
}

TEST_F(AuxTrackTest, AnotherTracksSoloLeavesItToItsOwnMute)
{
    DynamicTrack& audioSlot = AddTrack(audioType);
    AudioTrack& audio = TrackOf<AudioTrack>(audioSlot);
    // Both slots are installed so each has a channel record for MixBlock to write into.
    MixerChannelRecord* auxRecord = Install(auxSlot).GetChannelRecord();
    MixerChannelRecord* audioRecord = Install(audioSlot).GetChannelRecord();
    ASSERT_NE(auxRecord, nullptr);
    ASSERT_NE(audioRecord, nullptr);
    // The performance's solo flag is set directly, with no track soloed yet.
    performance.anySoloed = true;

    aux.MixBlock();
    audio.MixBlock();
    EXPECT_FLOAT_EQ(auxRecord->output.gainLL, 1.0f) << "an aux track is not muted by a solo";
    EXPECT_FLOAT_EQ(audioRecord->output.gainLL, 0.0f) << "an audio track that is not soloed is";
    EXPECT_EQ(auxRecord->input.gain, 0.0f) << "an aux track has no input";

    // Now the aux track's own mute silences it, while soloing the audio track brings it back to
    // gain 1.
    Set(aux.GetMuteParameter(), 1);
    Set(audio.GetSoloParameter(), 1);
    aux.MixBlock();
    audio.MixBlock();
    EXPECT_FLOAT_EQ(auxRecord->output.gainLL, 0.0f);
    EXPECT_FLOAT_EQ(audioRecord->output.gainLL, 1.0f);
}

TEST_F(AuxTrackTest, TheStoredFormKeepsItsSettingsAndIgnoresAStoredSolo)
{
    ZelmProtocolMessage::Track message;
    ZelmProtocolMessage::AuxTrack& stored = *message.mutable_aux_track();
    // The stored solo is accepted by the read but not kept, so the written form carries no solo
    // field.
    stored.mutable_common()->mutable_solo()->set_value(true);
    stored.mutable_common()->mutable_mute()->set_value(true);
    stored.add_modulator();
    stored.mutable_mixer_midi_control()->mutable_enable_cc10()->set_value(true);
    ASSERT_TRUE(auxSlot.ReadFromBuffer(message.SerializeAsString()));
    ASSERT_EQ(&TrackOf<AuxTrack>(auxSlot), &aux) << "the same kind reads into the same track";

    EXPECT_EQ(Get(aux.GetMuteParameter()), 1);
    EXPECT_EQ(aux.GetModulatorList().GetNumChildren(), 1);
    EXPECT_TRUE(aux.GetMixerMidiControl().IsCc10Enabled());

    ZelmProtocolMessage::Track written;
    auxSlot.WriteToMessage(written);
    ASSERT_TRUE(written.has_aux_track());
    EXPECT_FALSE(written.aux_track().common().has_solo());
    EXPECT_TRUE(written.aux_track().common().mute().value());
    EXPECT_EQ(written.aux_track().modulator_size(), 1);
    EXPECT_TRUE(written.aux_track().mixer_midi_control().enable_cc10().value());

    // Reading into an audio slot turns it into an aux track whose rewritten member matches byte
    // for byte.
    DynamicTrack& copySlot = AddTrack(audioType);
    std::string buffer;
    ASSERT_TRUE(auxSlot.WriteToBuffer(buffer));
    ASSERT_TRUE(copySlot.ReadFromBuffer(buffer));
    ZelmProtocolMessage::Track again;
    copySlot.WriteToMessage(again);
    EXPECT_EQ(again.aux_track().SerializeAsString(), written.aux_track().SerializeAsString());

    const std::string bytes = written.SerializeAsString();
    // The truncated read fails and leaves mute at 1.
    EXPECT_FALSE(auxSlot.ReadFromBuffer(bytes.substr(0, bytes.size() - 1))) << "truncated";
    EXPECT_EQ(Get(aux.GetMuteParameter()), 1);
}
