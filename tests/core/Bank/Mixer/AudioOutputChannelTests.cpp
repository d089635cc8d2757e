/*
 * Tests AudioOutputChannel, the mixer object for one audio output port. It holds MIDI channel
 * settings, a pre-fader rack with EQ, a volume in tenths of a dB, a post-fader rack without EQ,
 * and switches that let controllers 7 and 11 scale the gain. The fixture takes port 0 of the
 * engine's mixer slots, named Main, places the channel under a root and gives it a
 * CountingPerformance. Gain comes from StartBlock, which latches pending MIDI values, followed by
 * ProcessBlock, which fills an AudioOutputMixerRecord. Prepare and Release bracket the time the
 * racks hold engine effect slots and mixer cost.
 */
#include "Bank/Mixer/AudioOutputChannel.h"

#include "../Effect/EffectTesting.h"
#include "ModelTesting.h"
#include "TestEngine.h"

#include "Bank/Effect/EffectSlotManager.h"
#include "Bank/ModelServices.h"
#include "ChildNames.h"
#include "MIDI/Message/MidiMessage.h"
#include "Object/Storable/Uuid.h"
#include "ObjectValueTesting.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

using namespace Corvane;
using namespace EffectTesting;
using EngineTesting::TestEngine;

namespace
{

using ObjectTesting::ChildNames;

// Marks a record position that holds no engine effect slot.
constexpr uint8_t noEffectSlot = AudioOutputMixerRecord::noEffectSlot;
using Slots = AudioOutputMixerRecord::EffectSlots;

using ObjectTesting::Set;

// Builds a stored effect with one of two type UUIDs: algorithm 1 picks the first text, and any
// other value picks the second.
ZelmProtocolMessage::Effect StoredEffect(uint8_t algorithm)
{
    std::string uuid;
    Uuid::ToBytes(Poco::UUID(algorithm == 1 ? "5a656c6d-0000-0000-0008-000001000000"
                                            : "5a656c6d-0000-0000-0008-000002000000"),
                  uuid);
    ZelmProtocolMessage::Effect effect;
    effect.set_type_uuid(uuid);
    return effect;
}

/** An output channel on the engine services' double, for the "Main" port, under a root. */
class AudioOutputChannelTest : public ::testing::Test
{
protected:
    AudioOutputChannelTest() { root.AddChild(&channel); }

    // Releasing the record at teardown returns whatever effect slots and mixer cost a test left
    // held.
    ~AudioOutputChannelTest() override { channel.Release(record); }

    /** A control change as it arrives, then the start of a block. */
    void Controller(int32_t number, int32_t value)
    {
        // 0xB0 is the MIDI control-change status on the lowest channel, followed by the controller
        // number and value, each cut to one byte.
        const uint8_t bytes[] = {0xB0, static_cast<uint8_t>(number), static_cast<uint8_t>(value)};
        channel.HandleMidiMessage(MidiMessageContext(), MidiMessage(bytes, 3));
    }

    // StartBlock runs first, so MIDI handled since the last block applies to this one.
    float Gain()
    {
        channel.StartBlock();
        channel.ProcessBlock(record, nullptr);
        return record.gain;
    }

    ServerObject& Switch(const char* name)
    {
        // Looks up one of the two switch children under Mixer MIDI Control by name.
        return *static_cast<ServerObject*>(channel.GetMixerMidiControl().FindChild(name));
    }

    int32_t NumPreEffects() { return channel.GetPreFaderRack().GetInsertEffects().GetNumChildren(); }
    int32_t NumPostEffects() { return channel.GetPostFaderRack().GetInsertEffects().GetNumChildren(); }

    ScopedTestAlgorithms algorithms;
    TestEngine engine;
    ModelTesting::TestRoot root{engine.GetContextPointer()};
    CountingPerformance performance;
    // Declared after engine and root because it comes from the engine's context, and before
    // channel, which is built on it.
    AudioOutput& port = *MixerSlotsOf(&engine.GetContext())->outputs.GetPort(0);
    AudioOutputChannel channel{engine.GetContextPointer(), port, &performance};
    AudioOutputMixerRecord record;
};

} // namespace

TEST_F(AudioOutputChannelTest, ANewChannelIsNamedAfterItsPortAndHearsTheGlobalChannel)
{
    // The channel takes its name from the port.
    EXPECT_STREQ(channel.GetName(), "Main");
    EXPECT_EQ(ChildNames(channel),
              (std::vector<std::string>{"Use Global MIDI Channel", "MIDI Channel", "Mixer MIDI Control",
                                        "Pre-Fader Effects", "Volume", "Post-Fader Effects"}));
    EXPECT_EQ(ChildNames(channel.GetPreFaderRack()), (std::vector<std::string>{"Insert Effects", "EQ"}));
    EXPECT_EQ(ChildNames(channel.GetPostFaderRack()), (std::vector<std::string>{"Insert Effects"}));
    EXPECT_EQ(ChildNames(channel.GetMixerMidiControl()),
              (std::vector<std::string>{"Enable CC#7", "Enable CC#11"}));
    EXPECT_FALSE(channel.GetMixerMidiControl().IsCc7Enabled());
    EXPECT_EQ(channel.GetUseGlobalMidiChannelParameter().GetIntValue(), 1);
    EXPECT_EQ(channel.GetVolumeParameter().GetIntValue(), 0);
    EXPECT_EQ(EngineContextOf(channel.GetObjectTree()), engine.GetContextPointer());
    EXPECT_STREQ(channel.GetStorageTypeName(), "AudioOutputChannel");
    // Unlike a track rack, the pre-fader rack does not warn on short cost; both racks count
    // against the same performance.
    EXPECT_FALSE(channel.GetPreFaderRack().GetInsertEffects().WarnsOnShortCost());
    EXPECT_EQ(channel.GetPreFaderRack().GetInsertEffects().GetPerformance(), &performance);
    EXPECT_EQ(channel.GetPostFaderRack().GetInsertEffects().GetPerformance(), &performance);

    // With use-global on, the effective channel follows the global preference.
    engine.preferences.globalMidiChannel = 9;
    EXPECT_EQ(channel.GetEffectiveMidiChannel(), 9);
    EXPECT_TRUE(channel.IsOnGlobalChannel());
    Set(channel.GetUseGlobalMidiChannelParameter(), 0);
    Set(channel.GetMidiChannelParameter(), 4);
    EXPECT_EQ(channel.GetEffectiveMidiChannel(), 4);
    EXPECT_FALSE(channel.IsOnGlobalChannel());
    Set(channel.GetMidiChannelParameter(), 9);
    EXPECT_TRUE(channel.IsOnGlobalChannel()) << "its own channel is the global one";
}

TEST_F(AudioOutputChannelTest, ControllersSevenAndElevenScaleTheGainWhereSwitchedOn)
{
    struct Case
    {
        const char* what;
        int32_t volume;
        bool cc7On;
        int32_t cc7;
        bool cc11On;
        int32_t cc11;
        float gain;
    };
    // Volume is in tenths of a dB, so 60 is +6.0 dB, which is 10^(6/20) = 10^0.3, and -850 is
    // silence. The controller factors fit ((value − 1) / 126)²: 64 gives (63/126)² = 0.25, 65
    // gives (64/126)², written as (1 − 62/126)², 127 gives 1, and 0 gives 0. Factors multiply, so
    // CC7 and CC11 at 64 give 0.0625, and -20 dB with CC7 at 64 gives 0.1 × 0.25 = 0.025. A
    // controller whose switch is off leaves the gain alone.
    const Case cases[] = {
        {"0 dB, no switches", 0, false, 0, false, 0, 1.0f},
        {"CC7 at 64", 0, true, 64, false, 127, 0.25f},
        {"CC7 at 127", 0, true, 127, false, 0, 1.0f},
        {"CC7 at 0", 0, true, 0, false, 127, 0.0f},
        {"CC7 at 0 while switched off", 0, false, 0, false, 0, 1.0f},
        {"CC7 and CC11 at 64", 0, true, 64, true, 64, 0.0625f},
        {"CC11 at 65", 0, false, 0, true, 65, (1.0f - 62.0f / 126.0f) * (1.0f - 62.0f / 126.0f)},
        {"+6.0 dB", 60, false, 0, false, 0, std::pow(10.0f, 0.3f)},
        {"-85.0 dB is silence", -850, false, 0, false, 0, 0.0f},
        {"-20.0 dB at CC7 64", -200, true, 64, false, 0, 0.025f},
    };
    for (const Case& row : cases)
    {
        SCOPED_TRACE(row.what);
        Set(channel.GetVolumeParameter(), row.volume);
        Set(Switch("Enable CC#7"), row.cc7On ? 1 : 0);
        Set(Switch("Enable CC#11"), row.cc11On ? 1 : 0);
        // Each row sends both controllers, so rows with a switch off still feed that controller a
        // value that must not affect the gain.
        Controller(7, row.cc7);
        Controller(11, row.cc11);
        EXPECT_NEAR(Gain(), row.gain, 1.0e-5f);
    }
}

TEST_F(AudioOutputChannelTest, MidiDuringABlockActsFromTheNextBlock)
{
    Set(Switch("Enable CC#7"), 1);
    Controller(7, 127);
    ASSERT_FLOAT_EQ(Gain(), 1.0f);
    Controller(7, 64);
    // ProcessBlock without StartBlock keeps the values latched at the last block start, so CC7 at
    // 64 is not yet heard.
    channel.ProcessBlock(record, nullptr);
    EXPECT_FLOAT_EQ(record.gain, 1.0f) << "the block reads the values of its start";
    EXPECT_FLOAT_EQ(Gain(), 0.25f);
}

TEST_F(AudioOutputChannelTest, TheStoredFormReadsBackIntoAnotherOutput)
{
    Set(channel.GetUseGlobalMidiChannelParameter(), 0);
    Set(channel.GetMidiChannelParameter(), 6);
    // -125 tenths is stored as -12.5 dB.
    Set(channel.GetVolumeParameter(), -125);
    Set(Switch("Enable CC#11"), 1);
    channel.GetPreFaderRack().GetInsertEffects().SetNumChildren(2);
    Set(channel.GetPreFaderRack().GetInsertEffects().GetSlot(1)->GetTypeParameter(), 2);
    Set(channel.GetPreFaderRack().GetEQ().GetMidGainParameter(), -40);
    channel.GetPostFaderRack().GetInsertEffects().SetNumChildren(1);

    ZelmProtocolMessage::AudioOutputChannel message;
    channel.WriteToMessage(message);
    EXPECT_EQ(message.target_port_name(), "Main");
    EXPECT_EQ(message.midi_channel(), 6);
    EXPECT_FLOAT_EQ(message.volume_db().value(), -12.5f);
    EXPECT_EQ(message.pre_fader_effect_rack().effect_size(), 2);
    EXPECT_TRUE(message.pre_fader_effect_rack().has_eq());
    EXPECT_EQ(message.post_fader_effect_rack().effect_size(), 1);
    EXPECT_FALSE(message.post_fader_effect_rack().has_eq()) << "the post-fader rack has no EQ";
    EXPECT_TRUE(message.has_use_global_midi_channel());

    AudioOutput other("Other", "Other Out");
    AudioOutputChannel copy(engine.GetContextPointer(), other, &performance);
    // The stored port name is changed to show that reading ignores it.
    message.set_target_port_name("Elsewhere");
    ASSERT_TRUE(copy.ReadFromBuffer(message.SerializeAsString()));
    EXPECT_STREQ(copy.GetName(), "Other") << "the port names the channel, not the stored name";
    EXPECT_EQ(copy.GetUseGlobalMidiChannelParameter().GetIntValue(), 0);
    EXPECT_EQ(copy.GetMidiChannelParameter().GetIntValue(), 6);
    EXPECT_EQ(copy.GetVolumeParameter().GetIntValue(), -125);
    EXPECT_TRUE(copy.GetMixerMidiControl().IsCc11Enabled());
    ASSERT_EQ(copy.GetPreFaderRack().GetInsertEffects().GetNumChildren(), 2);
    EXPECT_EQ(copy.GetPreFaderRack().GetInsertEffects().GetSlot(1)->GetEffectType(), 2);
    EXPECT_EQ(copy.GetPreFaderRack().GetEQ().GetMidGainParameter().GetIntValue(), -40);
    EXPECT_EQ(copy.GetPostFaderRack().GetInsertEffects().GetNumChildren(), 1);

    ZelmProtocolMessage::AudioOutputChannel again;
    copy.WriteToMessage(again);
    // The copy writes its own port name, so the stored one is put back before comparing;
    // everything else must round-trip unchanged byte for byte.
    again.set_target_port_name("Elsewhere");
    EXPECT_EQ(again.SerializeAsString(), message.SerializeAsString());
}

TEST_F(AudioOutputChannelTest, AbsentFieldsReadAsTheirDefaults)
{
    channel.GetPreFaderRack().GetInsertEffects().SetNumChildren(3);
    channel.GetPostFaderRack().GetInsertEffects().SetNumChildren(2);
    Set(channel.GetUseGlobalMidiChannelParameter(), 0);
    Set(channel.GetVolumeParameter(), -300);
    Set(channel.GetPreFaderRack().GetEQ().GetEnableParameter(), 1);
    Set(Switch("Enable CC#7"), 1);

    // Two stored pre-fader effects delete the third; no post-fader rack deletes them all.
    ZelmProtocolMessage::AudioOutputChannel message;
    // Two empty effect entries still count as two slots.
    message.mutable_pre_fader_effect_rack()->add_effect();
    message.mutable_pre_fader_effect_rack()->add_effect();
    message.set_midi_channel(3);
    ASSERT_TRUE(channel.ReadFromBuffer(message.SerializeAsString()));
    EXPECT_EQ(NumPreEffects(), 2);
    EXPECT_EQ(NumPostEffects(), 0);
    EXPECT_EQ(channel.GetUseGlobalMidiChannelParameter().GetIntValue(), 1) << "absent: on";
    EXPECT_EQ(channel.GetMidiChannelParameter().GetIntValue(), 3);
    // Absent volume reads as 0 dB, absent EQ as disabled and absent switches as off, overriding
    // the values set above.
    EXPECT_EQ(channel.GetVolumeParameter().GetIntValue(), 0);
    EXPECT_EQ(channel.GetPreFaderRack().GetEQ().GetEnableParameter().GetIntValue(), 0);
    EXPECT_FALSE(channel.GetMixerMidiControl().IsCc7Enabled());

    // An empty buffer empties the pre-fader rack and turns use-global back on.
    ASSERT_TRUE(channel.ReadFromBuffer(std::string()));
    EXPECT_EQ(NumPreEffects(), 0);
    EXPECT_EQ(channel.GetUseGlobalMidiChannelParameter().GetIntValue(), 1);
}

TEST_F(AudioOutputChannelTest, HostileStoredNumbersAndCountsAreClamped)
{
    struct Case
    {
        const char* what;
        int32_t midiChannel;
        float volumeDb;
        int32_t expectedChannel;
        int32_t expectedVolume;
    };
    // Channels clamp into 0 to 15 and volumes into -850 to 60 tenths, which is -85.0 to +6.0 dB,
    // with infinities included.
    const Case cases[] = {
        {"channel 16, +100 dB", 16, 100.0f, 15, 60},
        {"negative channel, -1000 dB", -1, -1000.0f, 0, -850},
        {"largest channel, -infinity", std::numeric_limits<int32_t>::max(),
         -std::numeric_limits<float>::infinity(), 15, -850},
        {"smallest channel, +infinity", std::numeric_limits<int32_t>::min(),
         std::numeric_limits<float>::infinity(), 0, 60},
    };
    for (const Case& row : cases)
    {
        SCOPED_TRACE(row.what);
        ZelmProtocolMessage::AudioOutputChannel message;
        message.set_midi_channel(row.midiChannel);
        message.mutable_volume_db()->set_value(row.volumeDb);
        for (int32_t i = 0; i < 50; ++i)
        {
            *message.mutable_pre_fader_effect_rack()->add_effect() = StoredEffect(1);
            // Fifty entries per rack, far past the three per rack the expectations show;
            // post-fader entries carry forty bytes of 0x7f as their type.
            message.mutable_post_fader_effect_rack()->add_effect()->set_type_uuid(std::string(40, '\x7f'));
        }
        ASSERT_TRUE(channel.ReadFromBuffer(message.SerializeAsString()));
        EXPECT_EQ(channel.GetMidiChannelParameter().GetIntValue(), row.expectedChannel);
        EXPECT_EQ(channel.GetVolumeParameter().GetIntValue(), row.expectedVolume);
        EXPECT_EQ(NumPreEffects(), 3) << "three per rack";
        EXPECT_EQ(NumPostEffects(), 3);
        EXPECT_EQ(channel.GetPostFaderRack().GetInsertEffects().GetSlot(0)->GetEffectType(), 0)
            << "an unknown type reads as Off";
    }

    // An empty message followed by bytes that make the parse fail; the three pre-fader effects
    // from the last row stay.
    const std::string bytes = ZelmProtocolMessage::AudioOutputChannel().SerializeAsString() + "\x22\x05\x0a";
    EXPECT_FALSE(channel.ReadFromBuffer(bytes));
    EXPECT_EQ(NumPreEffects(), 3) << "a message that does not parse changes nothing";
}

TEST_F(AudioOutputChannelTest, ResetToDefaultsEmptiesTheRacksAndClearsModulations)
{
    channel.GetPreFaderRack().GetInsertEffects().SetNumChildren(2);
    channel.GetPostFaderRack().GetInsertEffects().SetNumChildren(1);
    Set(channel.GetVolumeParameter(), -100);
    // Adds a child to the volume parameter so the reset can be seen removing it.
    channel.GetVolumeParameter().CreateChild(-1, 1, ServerObject::directChangeMode);
    Set(channel.GetPreFaderRack().GetEQ().GetLowGainParameter(), 20);
    Set(Switch("Enable CC#7"), 1);
    Set(channel.GetUseGlobalMidiChannelParameter(), 0);
    Set(channel.GetMidiChannelParameter(), 12);

    // Reset empties both racks, clears the volume and its children, the EQ, the switches and the
    // channel, and turns use-global on, unlike the input channel's reset.
    channel.ResetToDefaults();
    EXPECT_EQ(NumPreEffects(), 0);
    EXPECT_EQ(NumPostEffects(), 0);
    EXPECT_EQ(channel.GetVolumeParameter().GetIntValue(), 0);
    EXPECT_EQ(channel.GetVolumeParameter().GetNumChildren(), 0);
    EXPECT_EQ(channel.GetPreFaderRack().GetEQ().GetLowGainParameter().GetIntValue(), 0);
    EXPECT_FALSE(channel.GetMixerMidiControl().IsCc7Enabled());
    EXPECT_EQ(channel.GetUseGlobalMidiChannelParameter().GetIntValue(), 1);
    EXPECT_EQ(channel.GetMidiChannelParameter().GetIntValue(), 0);
}

TEST_F(AudioOutputChannelTest, WhileSoundingTheRacksHoldEffectSlotsAndTheRecordShowsThem)
{
    channel.GetPreFaderRack().GetInsertEffects().SetNumChildren(2);
    channel.GetPostFaderRack().GetInsertEffects().SetNumChildren(1);
    Set(channel.GetPreFaderRack().GetInsertEffects().GetSlot(0)->GetTypeParameter(), 1);
    Set(channel.GetPreFaderRack().GetEQ().GetEnableParameter(), 1);
    record.gain = 5.0f;
    record.preEffects.fill(3);
    record.eq.enabled = 1;

    // Prepare with rack id 1 zeroes the gain, clears the post-effect positions and the EQ flag,
    // and activates all three slots across both racks.
    channel.Prepare(record, 1);
    EXPECT_EQ(record.gain, 0.0f);
    EXPECT_EQ(record.postEffects, (Slots{noEffectSlot, noEffectSlot, noEffectSlot, noEffectSlot}));
    EXPECT_EQ(record.eq.enabled, 0);
    EXPECT_EQ(channel.CountActiveEffects(), 3);
    // From here on, blocks process the channel into the record.
    engine.eachBlock = [this] { channel.ProcessBlock(record, nullptr); };
    engine.RunBlocks(1);

    // Engine slots are numbered across both racks, pre-fader first: 0 and 1 for the pre-fader
    // slots, 2 for the post-fader one.
    EXPECT_EQ(record.preEffects, (Slots{0, 1, noEffectSlot, noEffectSlot}));
    EXPECT_EQ(record.postEffects, (Slots{2, noEffectSlot, noEffectSlot, noEffectSlot}));
    EXPECT_EQ(record.eq.enabled, 1);
    EXPECT_FLOAT_EQ(record.gain, 1.0f);
    // The rack id passed to Prepare reaches the first slot's control block.
    EXPECT_EQ(engine.effectSlots.GetControlBlock(0)->rackId, 1);
    // Only the typed slot and the EQ take mixer cost: 100 plus the EQ's fixed cost.
    EXPECT_EQ(engine.cost.mixer.allocated, 100 + ThreeBandEQ::fixedMixerCost);

    // The callback is cleared before release so no block processes a released channel.
    engine.eachBlock = nullptr;
    channel.Release(record);
    EXPECT_EQ(record.preEffects, (Slots{noEffectSlot, noEffectSlot, noEffectSlot, noEffectSlot}));
    EXPECT_EQ(record.postEffects, (Slots{noEffectSlot, noEffectSlot, noEffectSlot, noEffectSlot}));
    EXPECT_EQ(channel.CountActiveEffects(), 0);
    EXPECT_EQ(engine.effectSlots.usedCount, 0);
    EXPECT_EQ(engine.cost.mixer.allocated, 0);
}

TEST_F(AudioOutputChannelTest, AnEffectShortOfCostSwitchesItselfOff)
{
    // A budget of 50 is less than the 100 a type-1 slot held in the earlier test.
    engine.cost.mixer.budget = 50;
    channel.GetPreFaderRack().GetInsertEffects().SetNumChildren(1);
    DynamicInsertEffect& slot = *channel.GetPreFaderRack().GetInsertEffects().GetSlot(0);
    Set(slot.GetTypeParameter(), 1);
    channel.Prepare(record, 0);
    // Pending edits to the model are flushed before the effect's state is checked.
    ModelTesting::FlushEdits(engine.GetContext());
    // Instead of warning, the pre-fader rack sets the effect's enable parameter to 0.
    EXPECT_EQ(slot.GetEffect()->enable.GetValue().GetInt(), 0);
}
