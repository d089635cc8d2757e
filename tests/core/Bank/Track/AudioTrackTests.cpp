/*
 * Tests the audio track held in a slot of the fixture's performance. The tests cover its children
 * and defaults, how its input selector numbers and routes sources, and how installed sounding data
 * binds the modulators and the effect rack. They also cover how enabled MIDI controllers reach the
 * mixer channel record and how the track writes and reads its stored form. Each test gets a fresh
 * fixture with one audio slot appended, so with the single bus the input values run 0 to 4. Stored
 * forms pass through the slot, with the track's settings in the audio_track member of a Track
 * message.
 */
#include "Bank/Track/AudioTrack.h"

#include "AudioTrackTesting.h"
#include "Bank/Track.pb.h"
#include "ChildNames.h"
#include "SubRate/Modulation/Modulators/DynamicModulator.h"

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <string>
#include <vector>

using namespace AudioTrackTesting;

namespace
{

using ObjectTesting::ChildNames;

using Identifier = ZelmProtocolMessage::MixerSignalIdentifier;

// Members are declared slot then track, matching the initializer order, because the track is
// looked up from the slot.
class AudioTrackTest : public testing::Test, public AudioTrackFixture
{
protected:
    AudioTrackTest()
        : slot(AddTrack(audioType))
        , track(TrackOf<AudioTrack>(slot))
    {
    }

    /** The slot's stored form with the audio track's member filled by the test. */
    bool ReadStored(const std::function<void(ZelmProtocolMessage::AudioTrack&)>& fill)
    {
        // mutable_audio_track makes the audio member present even when fill sets nothing, so an
        // empty fill still stores an audio track with every field unset; the slot's read result is
        // returned.
        ZelmProtocolMessage::Track message;
        fill(*message.mutable_audio_track());
        return slot.ReadFromBuffer(message.SerializeAsString());
    }

    // Writes through the slot, as a whole Track message, and keeps only its audio member.
    ZelmProtocolMessage::AudioTrack Written()
    {
        ZelmProtocolMessage::Track message;
        slot.WriteToMessage(message);
        return message.audio_track();
    }

    DynamicTrack& slot;
    AudioTrack& track;
};

} // namespace

TEST_F(AudioTrackTest, ItsOwnChildrenFrameTheCommonOnesAndStartSilent)
{
    // The full ordered list is compared, so adding, renaming or reordering any child breaks this
    // check.
    EXPECT_EQ(ChildNames(track),
              (std::vector<std::string>{
                  "Effect Rack", "Modulators", "Modulation Matrix", "Mixer MIDI Control", "Output", "Sends",
                  "Enable", "Mute", "Solo", "Enable Damper", "Enable Other Controllers", "Key Zone",
                  "Velocity Zone", "Use Global MIDI Channel", "MIDI Input Channel", "Audio Input Source",
                  "Audio Input Channel Select", "Monitor Audio Input"}));
    EXPECT_EQ(Get(track.GetInputSource()), 0);
    EXPECT_EQ(track.GetInputSource().GetValueAsText(track.GetInputSource().GetValue()), "None");
    EXPECT_EQ(track.GetInputChannelSelectParameter().GetValueAsText(Value(0)), "Original");
    EXPECT_EQ(Get(track.GetInputChannelSelectParameter()), 0);
    EXPECT_FALSE(track.IsMonitoringInput());
    MixerMidiControl& control = track.GetMixerMidiControl();
    // None of the three mixer controller switches is on for a new track.
    EXPECT_FALSE(control.IsCc7Enabled() || control.IsCc10Enabled() || control.IsCc11Enabled());
    // The track is its own modulation scope, with the performance as the context above it.
    EXPECT_EQ(track.GetModulationScope(), static_cast<ModulationContext*>(&track));
    EXPECT_EQ(track.GetParentContext(), static_cast<ModulationContext*>(&performance));
    EXPECT_TRUE(track.CanPlay());
    EXPECT_TRUE(track.IsReleased());
}

TEST_F(AudioTrackTest, InputValuesAreNoneTheInputsTheBusesThenTheOutputsEachWithItsRoutingCode)
{
    InputSignalSelector& input = track.GetInputSource();
    std::vector<std::string> texts;
    // Walks every value up to the selector's maximum: two inputs, one bus and one output make it
    // 4.
    for (int32_t value = 0; value <= input.GetMaxInt(); ++value)
        texts.push_back(input.ConvertValueToText(Value(value)));
    EXPECT_EQ(texts, (std::vector<std::string>{"None", "Input 1/2", "Input 3/4", "(Bus 0)", "Main Out"}));

    struct Case
    {
        int32_t value;
        MixerRoutingCode code;
    };
    // The bus's slot is read rather than assumed; if it is negative, value 3 must give the empty
    // routing code.
    const int32_t busSlot = performance.buses.GetEntry(0)->GetBusSlot();
    const std::vector<Case> cases = {
        {0, {}},
        {firstInputValue, {MixerRoutingCode::inputPort, 0, 0}},
        {firstInputValue + 1, {MixerRoutingCode::inputPort, 1, 0}},
        {busValue, busSlot >= 0 ? MixerRoutingCode{MixerRoutingCode::bus, static_cast<uint8_t>(busSlot), 0}
                                : MixerRoutingCode{}},
        {outputValue, {MixerRoutingCode::outputPort, 0, 0}},
    };
    for (const Case& entry : cases)
    {
        SCOPED_TRACE(entry.value);
        Set(input, entry.value);
        // The code is compared field by field: kind, index and flag.
        const MixerRoutingCode code = input.GetRoutingCode();
        EXPECT_EQ(code.kind, entry.code.kind);
        EXPECT_EQ(code.index, entry.code.index);
        EXPECT_EQ(code.flag, entry.code.flag) << "a routing selector's bus entries carry no flag";
    }
}

TEST_F(AudioTrackTest, AnInputSelectorFollowsTheBusesButNoTracks)
{
    InputSignalSelector& input = track.GetInputSource();
    // The output is chosen first so the shift in its value can be seen when a bus is added.
    Set(input, outputValue);
    // An added aux track adds no selector entry, so the value stays 4 and no track is selected.
    AddTrack(auxType);
    EXPECT_EQ(Get(input), outputValue) << "aux tracks are no input sources";
    EXPECT_EQ(input.GetSelectedTrackIndex(input.Decode(Get(input))), -1);
    EXPECT_FALSE(input.HasTrackSources());

    // A bus inserted at index 0 moves the output from 4 to 5 while the selection still names the
    // output.
    performance.buses.CreateChild(0, 1, ServerObject::directChangeMode);
    EXPECT_EQ(Get(input), outputValue + 1) << "the output moves on past the new bus";
    // Value 4 is now the second bus, entry 1, and choosing it attaches the selector to that bus's
    // selector list.
    Set(input, busValue + 1);
    EXPECT_EQ(input.GetAttachedTo(), &performance.buses.GetEntry(1)->GetAttachedSelectors());
    // Deleting the chosen bus resets the value to 0 rather than moving to a neighbour.
    performance.buses.DeleteChild(1, 1, ServerObject::directChangeMode);
    EXPECT_EQ(Get(input), 0) << "a selected bus that goes leaves nothing selected";
}

TEST_F(AudioTrackTest, AnInputSoundsInTheMixerOnlyWhileMonitored)
{
    // Source and channel are chosen before the data is installed, so the first MixBlock must pick
    // them up.
    Set(track.GetInputSource(), firstInputValue + 1);
    Set(track.GetInputChannelSelectParameter(), 2);
    SoundingAudioTrackData& data = Install(slot);
    MixerChannelRecord* record = data.GetChannelRecord();
    ASSERT_NE(record, nullptr);

    track.MixBlock();
    EXPECT_EQ(record->input.gain, 0.0f) << "an unmonitored input is silent even with a valid source";

    // With monitoring on, gain becomes 1 and the record takes the port kind, port index 1 (value
    // 2) and channel select 2.
    Set(track.GetMonitorInputParameter(), 1);
    track.MixBlock();
    EXPECT_EQ(record->input.gain, 1.0f);
    EXPECT_EQ(record->input.source.kind, MixerRoutingCode::inputPort);
    EXPECT_EQ(record->input.source.index, 1);
    EXPECT_EQ(record->input.channelSelect, 2);

    // Value 0 drops the gain back to 0 even while monitoring stays on.
    Set(track.GetInputSource(), 0);
    track.MixBlock();
    EXPECT_EQ(record->input.gain, 0.0f) << "monitoring nothing";
}

TEST_F(AudioTrackTest, WhileItSoundsTheModulatorsHoldTheirCostsAndTheRackRunsInItsChannel)
{
    CommonModulatorList& modulators = track.GetModulatorList();
    // One modulator slot, set to a number generator, which this test expects to cost 1000 in
    // synthesis.
    ASSERT_EQ(modulators.CreateChild(-1, 1, ServerObject::directChangeMode), 1);
    Set(modulators.GetSlot(0)->GetTypeParameter(), static_cast<int32_t>(ModulatorType::NumberGenerator));
    EXPECT_FALSE(modulators.IsBound());

    SoundingAudioTrackData& data = Install(slot);
    EXPECT_TRUE(modulators.IsBound());
    // Binding points the list at the data's live channel values.
    EXPECT_EQ(modulators.GetChannelData(), data.GetLiveChannelValues());
    CostRecord usage{0, 0, 0};
    data.GetResourceUsage(usage);
    EXPECT_EQ(usage.synthesisCost, 1000) << "the number generator's cost";
    EXPECT_EQ(usage.mixerCost, SoundingTrackData::fixedMixerCost);

    // The rack joins the data once the data holds its channel, under whose number its effects run.
    ASSERT_GE(data.GetMixerSlot(), 0);
    // The rack gets its sounding data only on a MixBlock, and it is the same object seen through
    // its rack base.
    track.MixBlock();
    EXPECT_EQ(track.GetEffectRack().GetSoundingData(), static_cast<EffectRackSoundingData*>(&data));

    // Deactivating the slot undoes all of it: modulators unbound, fixed cost 0 and the rack left
    // without data.
    slot.Deactivate(false);
    EXPECT_FALSE(modulators.IsBound());
    EXPECT_EQ(track.GetModulatorsFixedCost(), 0);
    EXPECT_EQ(track.GetEffectRack().GetSoundingData(), nullptr);
}

TEST_F(AudioTrackTest, TheRoutingReadsTheSoundsBlockStartControllers)
{
    // The switch is turned on through the control's named child parameter.
    Set(Child(track.GetMixerMidiControl(), "Enable CC#7"), 1);
    ASSERT_TRUE(track.GetMixerMidiControl().IsCc7Enabled());
    SoundingAudioTrackData& data = Install(slot);
    MixerChannelRecord* record = data.GetChannelRecord();
    ASSERT_NE(record, nullptr);

    // Controller 7, value 64, on channel 1; the test expects it to bring gainLL to 0.25 once
    // applied.
    track.HandleMidiMessage({}, Midi({0xB0, 7, 64}));
    track.MixBlock();
    EXPECT_FLOAT_EQ(record->output.gainLL, 1.0f) << "bank 1 still holds the state before the block";
    // BeginBlock makes the controller's value visible, so the order BeginBlock then MixBlock is
    // needed for the change to reach the record.
    track.BeginBlock();
    track.MixBlock();
    EXPECT_FLOAT_EQ(record->output.gainLL, 0.25f);
}

TEST_F(AudioTrackTest, TheStoredFormKeepsEverySettingAndNamesTheInputByItsPort)
{
    // Settings span the track's own children, the common ones, modulators and MIDI control, so any
    // field dropped by a write or a read shows up in the copy.
    Set(track.GetInputSource(), firstInputValue + 1);
    Set(track.GetInputChannelSelectParameter(), 1);
    Set(track.GetMonitorInputParameter(), 1);
    Set(track.GetMuteParameter(), 1);
    Set(track.GetSoloParameter(), 1);
    ASSERT_EQ(track.GetModulatorList().CreateChild(-1, 2, ServerObject::directChangeMode), 2);
    Set(track.GetModulatorList().GetSlot(1)->GetTypeParameter(), static_cast<int32_t>(ModulatorType::LFO));
    Set(Child(track.GetMixerMidiControl(), "Enable CC#11"), 1);

    // The input is stored by its port's name, In 3-4, not by the selector value 2.
    const ZelmProtocolMessage::AudioTrack written = Written();
    EXPECT_EQ(written.audio_input_source().type(), Identifier::SIGNAL_TYPE_INPUT);
    EXPECT_EQ(written.audio_input_source().name(), "In 3-4");
    EXPECT_EQ(written.audio_input_channel_select().value(), 1);
    EXPECT_TRUE(written.monitor_audio_input().value());
    EXPECT_EQ(written.modulator_size(), 2);
    EXPECT_TRUE(written.common().solo().value());

    // The copy slot starts as an aux track; reading the stored form makes it an audio track.
    DynamicTrack& copySlot = AddTrack(auxType);
    std::string buffer;
    ASSERT_TRUE(slot.WriteToBuffer(buffer));
    ASSERT_TRUE(copySlot.ReadFromBuffer(buffer));
    ASSERT_EQ(copySlot.GetType(), audioType);
    AudioTrack& copy = TrackOf<AudioTrack>(copySlot);
    EXPECT_EQ(Get(copy.GetInputSource()), firstInputValue + 1);
    EXPECT_EQ(Get(copy.GetInputChannelSelectParameter()), 1);
    EXPECT_TRUE(copy.IsMonitoringInput());
    EXPECT_EQ(Get(copy.GetMuteParameter()), 1);
    EXPECT_EQ(Get(copy.GetSoloParameter()), 1);
    EXPECT_EQ(copy.GetModulatorList().GetNumChildren(), 2);
    EXPECT_TRUE(copy.GetMixerMidiControl().IsCc11Enabled());

    // Writing the copy again must give the same bytes, so the round trip neither loses nor adds
    // anything.
    ZelmProtocolMessage::Track again;
    copySlot.WriteToMessage(again);
    EXPECT_EQ(again.audio_track().SerializeAsString(), written.SerializeAsString());
}

TEST_F(AudioTrackTest, AStoredInputIsFoundByNameIgnoringCaseOrByAliasElseReadsAsNone)
{
    struct Case
    {
        const char* what;
        Identifier::SignalType type;
        int32_t index;
        const char* name;
        int32_t value;
    };
    // Inputs are matched by name, ignoring case, or by alias, and the index is ignored. Buses are
    // matched by index, the output by name, and aux tracks never match. Any failed match gives 0.
    const std::vector<Case> cases = {
        {"exact name", Identifier::SIGNAL_TYPE_INPUT, 0, "In 1-2", firstInputValue},
        {"other case", Identifier::SIGNAL_TYPE_INPUT, 0, "in 3-4", firstInputValue + 1},
        {"alias", Identifier::SIGNAL_TYPE_INPUT, 0, "line", firstInputValue + 1},
        {"index is not a name", Identifier::SIGNAL_TYPE_INPUT, 1, "", 0},
        {"no such input", Identifier::SIGNAL_TYPE_INPUT, 0, "In 5-6", 0},
        {"an input's name as an output", Identifier::SIGNAL_TYPE_OUTPUT, 0, "In 1-2", 0},
        {"the output", Identifier::SIGNAL_TYPE_OUTPUT, 0, "Main", outputValue},
        {"the bus", Identifier::SIGNAL_TYPE_BUS, 0, "", busValue},
        {"negative bus", Identifier::SIGNAL_TYPE_BUS, -1, "", 0},
        {"bus out of range", Identifier::SIGNAL_TYPE_BUS, INT_MAX, "", 0},
        {"aux tracks are no inputs", Identifier::SIGNAL_TYPE_AUX_TRACK, 0, "", 0},
        {"unknown type", static_cast<Identifier::SignalType>(77), 0, "In 1-2", 0},
        {"negative type", static_cast<Identifier::SignalType>(-3), 0, "In 1-2", 0},
    };
    for (const Case& entry : cases)
    {
        SCOPED_TRACE(entry.what);
        // Each case starts from the output chosen (value 4), so a result of 0 shows that the read
        // cleared it.
        Set(track.GetInputSource(), outputValue);
        // Every case reads successfully; an unmatched source reads as None instead of failing.
        ASSERT_TRUE(ReadStored(
            [&](auto& stored)
            {
                Identifier& source = *stored.mutable_audio_input_source();
                source.set_type(entry.type);
                source.set_index(entry.index);
                source.set_name(entry.name);
            }));
        EXPECT_EQ(Get(track.GetInputSource()), entry.value);
    }
}

TEST_F(AudioTrackTest, HostileStoredSettingsAreRefusedOrReadWithinRange)
{
    Set(track.GetMonitorInputParameter(), 1);
    ZelmProtocolMessage::Track message;
    message.mutable_audio_track()->mutable_monitor_audio_input()->set_value(false);
    message.mutable_audio_track()->mutable_audio_input_channel_select()->set_value(2);
    const std::string bytes = message.SerializeAsString();
    // Two prefixes of a valid message, one byte short and half, each of which must fail to parse.
    for (size_t length : {bytes.size() - 1, bytes.size() / 2})
    {
        SCOPED_TRACE(length);
        EXPECT_FALSE(slot.ReadFromBuffer(bytes.substr(0, length)));
        EXPECT_TRUE(track.IsMonitoringInput()) << "a message that does not parse changes nothing";
        EXPECT_EQ(Get(track.GetInputChannelSelectParameter()), 0);
    }

    // Channel values past the known ones, and the int extremes, all read as 0; the Set to 2
    // beforehand shows that the read replaced the value.
    for (int32_t stored : {3, -1, 255, INT_MIN, INT_MAX})
    {
        SCOPED_TRACE(stored);
        Set(track.GetInputChannelSelectParameter(), 2);
        ASSERT_TRUE(ReadStored([stored](auto& audio)
                               { audio.mutable_audio_input_channel_select()->set_value(stored); }));
        EXPECT_EQ(Get(track.GetInputChannelSelectParameter()), 0)
            << "an unknown channel reads as the original";
    }

    // Forty stored modulators are cut to maxModulators; the read still succeeds.
    ASSERT_TRUE(ReadStored(
        [](auto& audio)
        {
            for (int32_t i = 0; i < 40; ++i)
                audio.add_modulator();
        }));
    EXPECT_EQ(track.GetModulatorList().GetNumChildren(), DynamicModulatorListBase::maxModulators);

    // An empty member reads as every default.
    ASSERT_TRUE(ReadStored([](auto&) {}));
    EXPECT_EQ(track.GetModulatorList().GetNumChildren(), 0);
    EXPECT_FALSE(track.IsMonitoringInput());
    EXPECT_EQ(Get(track.GetInputSource()), 0);
    // Enable defaults to 1, unlike the other settings checked.
    EXPECT_EQ(Get(track.GetEnableParameter()), 1);
}

TEST_F(AudioTrackTest, AnotherKindsStoredFormReadsAsTheDefaults)
{
    Set(track.GetMonitorInputParameter(), 1);
    Set(track.GetInputSource(), firstInputValue);
    ZelmProtocolMessage::Track message;
    message.mutable_aux_track()->mutable_common()->mutable_mute()->set_value(true);
    // An aux member is not read as audio; every setting returns to its default, including mute,
    // which the aux form had set.
    track.ReadKindFromMessage(message);
    EXPECT_FALSE(track.IsMonitoringInput());
    EXPECT_EQ(Get(track.GetInputSource()), 0);
    EXPECT_EQ(Get(track.GetMuteParameter()), 0);
}
