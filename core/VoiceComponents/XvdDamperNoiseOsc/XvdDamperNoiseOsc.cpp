/*
 * Turns crossings of the damper pedal's threshold into damper-noise records for the voice code.
 * InitialiseDamperState or ResetDamperState seeds the kept pedal state from the channel's
 * controller. UpdateDamper then compares each new value with that state and, on a crossing, calls
 * TriggerDamperNoise. TriggerDamperNoise searches the on or off set for a velocity layer, a key
 * zone and a cached sample start, and fills the DamperNoiseTrigger with the data, decoder values
 * and gain.
 */
#include "VoiceComponents/XvdDamperNoiseOsc/XvdDamperNoiseOsc.h"

#include "Bank/PCM/MultiSampleSetVelocityZoneBase.h"
#include "MIDI/Message/MidiNumbers.h"
#include "Sample/Bank/MultiSampleBase.h"
#include "Sample/Bank/SampleBase.h"
#include "Sample/Bank/SampleDataSourceBase.h"
#include "SubRate/Modulation/ChannelValues/ChannelValuesBase.h"
#include "VoiceComponents/PcmOsc/PcmOsc.h"

#include <cstdlib>

namespace Corvane
{

namespace
{

/** A layer's "Level" (percent) to the noise's gain. */
constexpr float levelGainScale = 0.0005f;

uint8_t DamperValueOf(const ChannelValuesBase& channel)
{
    return channel.controllers[Midi::damperController].value;
}

} // namespace

XvdDamperNoiseOsc::XvdDamperNoiseOsc()
    : StorableServerObject("Damper Noise Osc")
{
    onSet.SetName("MultiSample Set On");
    offSet.SetName("MultiSample Set Off");
    AddChild(&onSet);
    AddChild(&offSet);
}

void XvdDamperNoiseOsc::WriteToMessage(ZelmProtocolMessage::XvdDamperNoiseOsc& message)
{
    onSet.WriteToMessage(*message.mutable_multi_sample_set_on());
    offSet.WriteToMessage(*message.mutable_multi_sample_set_off());
}

void XvdDamperNoiseOsc::ReadFromMessage(const ZelmProtocolMessage::XvdDamperNoiseOsc& message)
{
    onSet.ReadFromMessage(message.multi_sample_set_on());
    offSet.ReadFromMessage(message.multi_sample_set_off());
}

//==============================================================================
void XvdDamperNoiseOsc::InitialiseDamperState(const ChannelValuesBase& channel)
{
    const uint8_t value = DamperValueOf(channel);
    // Example: 80 and above count as down, and 79 counts as up.
    damperDown = value >= damperDownValue;
    lastDamperValue = value;
}

void XvdDamperNoiseOsc::ResetDamperState(const ChannelValuesBase& channel, DamperNoiseTrigger& trigger)
{
    InitialiseDamperState(channel);
    trigger.kind = DamperNoiseTrigger::none;
    trigger.sampleData = nullptr;
}

void XvdDamperNoiseOsc::UpdateDamper(const ChannelValuesBase& channel, DamperNoiseTrigger& trigger,
                                     float downGain, float upGain)
{
    const uint8_t value = DamperValueOf(channel);
    const bool down = value >= damperDownValue;
    // Nothing happens while the pedal stays on one side, and the record then keeps what it held.
    // Example: the last value was 20 and it is now 100, so the pedal went down; delta 80 picks the
    // on set's layer whose velocity range holds 80, and downGain is applied.
    if (down != damperDown)
    {
        const auto delta = static_cast<uint8_t>(std::abs(static_cast<int32_t>(value) - lastDamperValue));
        TriggerDamperNoise(trigger, down, delta, down ? downGain : upGain);
    }
    damperDown = down;
    lastDamperValue = value;
}

void XvdDamperNoiseOsc::TriggerDamperNoise(DamperNoiseTrigger& trigger, bool down, uint8_t delta, float gain)
{
    // The record is cleared first, so every early return below leaves no noise sounding.
    trigger.kind = DamperNoiseTrigger::none;
    trigger.sampleData = nullptr;
    MultiSampleSet& set = down ? onSet : offSet;

    MultiSampleSetVelocityZoneBase* layer = nullptr;
    DynamicMultiSampleSetVelocityZoneList& layers = set.GetVelocityLayers();
    // The first layer in list order whose velocity range holds delta wins. Empty entries and zones
    // are skipped, and if none matches, no noise sounds.
    for (int32_t i = 0; i < layers.GetNumChildren() && layer == nullptr; ++i)
        if (DynamicMultiSampleSetVelocityZone* entry = layers.GetLayer(i))
            if (MultiSampleSetVelocityZoneBase* zone = entry->GetTypedObject())
            {
                SlopedDiscreteRange& range = zone->GetVelocityRange();
                if (range.GetMinimum().GetValue().GetInt() <= delta &&
                    delta <= range.GetMaximum().GetValue().GetInt())
                    layer = zone;
            }
    if (layer == nullptr)
        return;

    MultiSampleBase* multiSample = layer->GetMultiSample();
    MultiSampleKeyZoneBase* keyZone = multiSample != nullptr ? multiSample->FindKeyZone(noiseKey) : nullptr;
    if (keyZone == nullptr || keyZone->sample == nullptr || !keyZone->sample->IsAvailable())
        return;
    SampleBase& sample = *keyZone->sample;
    SampleDataSourceBase* source = sample.GetDataSource();
    // Only mono and stereo sources pass, because decoderValues holds two channels.
    if (source == nullptr || source->GetNumChannels() < 1 || source->GetNumChannels() > 2)
        return;
    const uint32_t startFrame = sample.GetStartPosition(0);
    const auto [data, available] = source->FindStartCacheData(startFrame, false);
    // Without cached data at the start frame, no noise is triggered.
    if (data == nullptr || available == 0)
        return;

    trigger.kind = down ? DamperNoiseTrigger::damperDown : DamperNoiseTrigger::damperUp;
    trigger.sampleData = data;
    trigger.startFrame = startFrame;
    trigger.channelCount = static_cast<uint8_t>(source->GetNumChannels());
    const bool kindOne = source->IsCompressed();
    trigger.kindOne = kindOne ? 1 : 0;
    trigger.decoderValues = {};
    // For compressed sources, each channel gets its predictor coefficients and the sample's start
    // state at start 0; otherwise decoderValues stays zeroed.
    if (kindOne)
        for (int channel = 0; channel < source->GetNumChannels(); ++channel)
        {
            const auto [a, b] = source->GetPredictorCoefficients(channel);
            const auto [stateA, stateB] = sample.GetStartState(0, channel);
            trigger.decoderValues[static_cast<size_t>(channel)] = {a, b, stateA, stateB};
        }

    // Example: level 100 and gain 1.0 give 100 × 0.0005 × 1.0 = 0.05.
    float noiseGain = static_cast<float>(layer->GetLevel().GetIntValue()) * levelGainScale * gain;
    // The stereo coefficient is set only for bank-enabled, uncompressed data. Compressed data
    // instead folds its first channel's gain into the noise gain.
    if (multiSample->IsBankEnabled() && !kindOne)
        trigger.stereoCoefficient = PcmOsc::stereoCoefficient;
    else
    {
        trigger.stereoCoefficient = 0;
        if (kindOne)
            noiseGain *= source->GetChannelGain(0);
    }
    trigger.gain = noiseGain;
}

} // namespace Corvane
