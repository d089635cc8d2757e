/*
 * Builds an output channel from a pre-fader rack (insert effects then EQ), the "Volume" parameter,
 * a post-fader rack and the mixer MIDI control, and stores all of them in one message. Both racks
 * share the InsertEffectPerformance handed to the constructor. Prepare clears the output's mixer
 * record and lets both racks claim DSP slots. ProcessBlock then fills the record each block from
 * the block channel values, in signal order. Release frees the racks and clears their effect
 * positions again.
 */
#include "Bank/Mixer/AudioOutputChannel.h"

#include "Bank/Effect/TrackEffectRack.h"

#include "Engine/Meters/StereoInputOutputSignalMeter.h"
#include "Parameter/Descriptors/Gain/MinusInfinityGainDecibelParameterDescriptor.h"
#include "Parameter/Static/PerformanceDescriptors.h"

#include <type_traits>

namespace Corvane
{

namespace
{

static_assert(std::is_same_v<InsertEffectGroup::OutputSlots, AudioOutputMixerRecord::EffectSlots>,
              "the racks fill the record's effect positions directly");

// An output has no track to warn: an effect short of cost switches itself off.
constexpr bool outputsWarnOnShortCost = false;

// The output EQ: modulatable, with "Mid Freq", and shelves and range as the track racks have them.
constexpr bool outputIsTrackEq = false;
// These flags, together with the shelf, mid and range constants from TrackEffectRack, configure
// the output EQ in PreFaderEffectRack's constructor.
constexpr bool outputEqModulatable = true;
constexpr bool outputEqShowsMidFreq = true;

// An output's mixer MIDI control has no pan, and its switches start off.
constexpr bool outputsWithCc10 = false;
constexpr bool switchesOnByDefault = false;

// Standard MIDI controller numbers read from the block values: 7 for volume, 11 for expression.
constexpr int32_t volumeController = 7;
constexpr int32_t expressionController = 11;

void ClearEffects(AudioOutputMixerRecord::EffectSlots& effects)
{
    // Marks every effect position as holding no effect slot.
    effects.fill(AudioOutputMixerRecord::noEffectSlot);
}

/** A stored field counts only in a message that was really there. */
bool IsStored(const ZelmProtocolMessage::AudioOutputChannel& message, bool hasField)
{
    // An absent submessage reads as the default instance, so its address is checked as well as the
    // has-flag.
    return &message != &ZelmProtocolMessage::AudioOutputChannel::default_instance() && hasField;
}

} // namespace

//==============================================================================
AudioOutputChannel::AudioOutputEffectRack::AudioOutputEffectRack(const char* name, EngineContext* context)
    : StorableServerObject(name)
    , insertEffects("Insert Effects", context, nullptr, outputsWarnOnShortCost, nullptr)
{
}

ObjectTree* AudioOutputChannel::AudioOutputEffectRack::GetObjectTree()
{
    return insertEffects.GetObjectTree();
}

void AudioOutputChannel::AudioOutputEffectRack::Attach(InsertEffectPerformance* performance)
{
    insertEffects.SetPerformance(performance);
    // The performance is set before the effects join the rack as its child.
    AddChild(&insertEffects);
}

void AudioOutputChannel::AudioOutputEffectRack::WriteToMessage(ZelmProtocolMessage::TrackEffectRack& message)
{
    insertEffects.WriteToMessages(*message.mutable_effect());
}

void AudioOutputChannel::AudioOutputEffectRack::ReadFromMessage(
    const ZelmProtocolMessage::TrackEffectRack& message)
{
    insertEffects.ReadFromMessages(message.effect());
}

void AudioOutputChannel::AudioOutputEffectRack::ResetToDefaults()
{
    // With no children left, the rack has no effects.
    insertEffects.SetNumChildren(0);
}

void AudioOutputChannel::AudioOutputEffectRack::Prepare(int32_t engineSlot)
{
    insertEffects.Activate(engineSlot);
}

void AudioOutputChannel::AudioOutputEffectRack::Release()
{
    insertEffects.Deactivate();
}

void AudioOutputChannel::AudioOutputEffectRack::Process(const ModulationSourceData* values,
                                                        AudioOutputMixerRecord::EffectSlots& effects)
{
    insertEffects.ProcessBlock(values, effects);
}

CostRecord AudioOutputChannel::AudioOutputEffectRack::GetFixedCost()
{
    return insertEffects.SumFixedCosts();
}

//==============================================================================
AudioOutputChannel::PreFaderEffectRack::PreFaderEffectRack(const char* name, EngineContext* context)
    : AudioOutputEffectRack(name, context)
    , eq("EQ", outputIsTrackEq, nullptr, outputEqModulatable, outputEqShowsMidFreq,
         TrackEffectRack::lowShelfHz, TrackEffectRack::midFreqDefaultHz, TrackEffectRack::highShelfHz,
         TrackEffectRack::eqGainRangeDb)
{
}

void AudioOutputChannel::PreFaderEffectRack::Attach(InsertEffectPerformance* performance)
{
    AudioOutputEffectRack::Attach(performance);
    // The EQ is added after the effects, so the children follow the signal order.
    AddChild(&eq);
}

void AudioOutputChannel::PreFaderEffectRack::WriteToMessage(ZelmProtocolMessage::TrackEffectRack& message)
{
    AudioOutputEffectRack::WriteToMessage(message);
    eq.WriteToMessage(*message.mutable_eq());
}

void AudioOutputChannel::PreFaderEffectRack::ReadFromMessage(
    const ZelmProtocolMessage::TrackEffectRack& message)
{
    AudioOutputEffectRack::ReadFromMessage(message);
    eq.ReadFromMessage(message.eq());
}

void AudioOutputChannel::PreFaderEffectRack::ResetToDefaults()
{
    AudioOutputEffectRack::ResetToDefaults();
    eq.ResetToDefaults();
}

void AudioOutputChannel::PreFaderEffectRack::Prepare(int32_t engineSlot)
{
    AudioOutputEffectRack::Prepare(engineSlot);
    // The effects claim slots under the engine slot, while the EQ takes no slot and prepares on
    // its own.
    eq.Prepare();
}

void AudioOutputChannel::PreFaderEffectRack::Release()
{
    AudioOutputEffectRack::Release();
    eq.Release();
}

void AudioOutputChannel::PreFaderEffectRack::Process(const ModulationSourceData* values,
                                                     AudioOutputMixerRecord& record,
                                                     const InputOutputLevels* levels)
{
    AudioOutputEffectRack::Process(values, record.preEffects);
    // The EQ runs after the effects, into record.eq. This is the same order AudioChannelDsp uses
    // when it applies the EQ after the pre-fader effects.
    eq.ProcessBlock(values, record.eq, levels);
}

CostRecord AudioOutputChannel::PreFaderEffectRack::GetFixedCost()
{
    CostRecord cost = AudioOutputEffectRack::GetFixedCost();
    // The EQ's held cost is added only to the mixer part of the effects' cost.
    cost.mixerCost += eq.GetHeldMixerCost();
    return cost;
}

//==============================================================================
AudioOutputChannel::AudioOutputChannel(EngineContext* context, AudioOutput& newPort,
                                       InsertEffectPerformance* performance)
    : StorableServerObject(context, newPort)
    , preFader("Pre-Fader Effects", context)
    , postFader("Post-Fader Effects", context)
    , mixerMidiControl("Mixer MIDI Control", outputsWithCc10, switchesOnByDefault)
{
    // Both racks get the same performance, so their effects count against it together.
    preFader.Attach(performance);
    postFader.Attach(performance);
    // Children are added in signal order: MIDI control, pre-fader rack, "Volume", post-fader rack.
    AddChild(&mixerMidiControl);
    AddChild(&preFader);
    AddParameter(volume, "Volume", &PerformanceDescriptors::Get().outputChannelVolume, Value(0));
    AddChild(&postFader);
}

AudioOutputChannel::~AudioOutputChannel() = default;

//==============================================================================
void AudioOutputChannel::WriteToMessage(ZelmProtocolMessage::AudioOutputChannel& message)
{
    // The head matches an input's: the port name for matching, then "MIDI Channel" in storage
    // form.
    message.set_target_port_name(GetPort().name);
    Value stored;
    midiChannel.GetValueForStorage(stored);
    message.set_midi_channel(stored.ToInt());
    volume.CopyToFloatParameterMessage(*message.mutable_volume_db());
    preFader.WriteToMessage(*message.mutable_pre_fader_effect_rack());
    postFader.WriteToMessage(*message.mutable_post_fader_effect_rack());
    mixerMidiControl.WriteToMessage(*message.mutable_mixer_midi_control());
    useGlobalMidiChannel.CopyToBoolParameterMessage(*message.mutable_use_global_midi_channel());
}

void AudioOutputChannel::ReadFromMessage(const ZelmProtocolMessage::AudioOutputChannel& message)
{
    // A message without the field, or an absent submessage, turns "Use Global MIDI Channel" on and
    // removes its modulations, as ResetToDefaults does.
    if (IsStored(message, message.has_use_global_midi_channel()))
        useGlobalMidiChannel.CopyFromBoolParameterMessage(message.use_global_midi_channel());
    else
        ResetParameter(useGlobalMidiChannel, 1);
    // Every other field is read even when absent, and then takes its default-instance value.
    midiChannel.SetValueFromStorage(Value(message.midi_channel()));
    volume.CopyFromFloatParameterMessage(message.volume_db());
    preFader.ReadFromMessage(message.pre_fader_effect_rack());
    postFader.ReadFromMessage(message.post_fader_effect_rack());
    mixerMidiControl.ReadFromMessage(message.mixer_midi_control());
}

void AudioOutputChannel::ResetToDefaults()
{
    AudioBusChannel::ResetToDefaults();
    // "Volume" goes to 0 with its modulations removed. The racks then lose their effects, and the
    // EQ returns to its defaults.
    ResetParameter(volume, 0);
    preFader.ResetToDefaults();
    postFader.ResetToDefaults();
    mixerMidiControl.ResetToDefaults();
}

//==============================================================================
void AudioOutputChannel::Prepare(AudioOutputMixerRecord& record, int32_t engineSlot)
{
    // The positions are cleared before the racks prepare, so nothing from the record's previous
    // use stays there.
    ClearEffects(record.preEffects);
    ClearEffects(record.postEffects);
    record.eq.SetPassThrough();
    // A gain of 0 keeps the output silent until the first ProcessBlock writes one.
    record.gain = 0.0f;
    // The channel values restart from the prototype, which drops any controller state heard
    // before.
    ResetChannelValues();
    preFader.Prepare(engineSlot);
    postFader.Prepare(engineSlot);
}

void AudioOutputChannel::Release(AudioOutputMixerRecord& record)
{
    // Each rack releases before its positions in the record are cleared.
    preFader.Release();
    ClearEffects(record.preEffects);
    postFader.Release();
    ClearEffects(record.postEffects);
}

void AudioOutputChannel::ProcessBlock(AudioOutputMixerRecord& record, const InputOutputLevels* levels)
{
    // The effects, EQ, volume and controllers all read the block values copied at StartBlock.
    const ModulationSourceData* values = &GetBlockValues();
    preFader.Process(values, record, levels);

    // With both switches on, the gain is the volume's linear gain times the CC7 gain times the
    // CC11 gain; with both off, it is the volume gain alone. Controller values are truncated to
    // integers before conversion.
    float gain = MinusInfinityGainDecibelParameterDescriptor::ParameterToLinearGain(volume, values);
    if (mixerMidiControl.IsCc7Enabled())
        gain *= MixerMidiControl::GetControllerGain(
            static_cast<int32_t>(GetBlockValues().GetControllerValue(volumeController)));
    if (mixerMidiControl.IsCc11Enabled())
        gain *= MixerMidiControl::GetControllerGain(
            static_cast<int32_t>(GetBlockValues().GetControllerValue(expressionController)));
    record.gain = gain;

    // The post-fader effects run last, once the gain is already in the record.
    postFader.Process(values, record.postEffects);
}

int32_t AudioOutputChannel::CountActiveEffects()
{
    // Sums the effects of both racks; the EQ is not counted.
    return preFader.GetInsertEffects().CountActiveEffects() +
           postFader.GetInsertEffects().CountActiveEffects();
}

} // namespace Corvane
