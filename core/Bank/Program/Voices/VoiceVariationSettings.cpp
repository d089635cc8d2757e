/*
 * Creates a patch's eight "Voice Variation" amounts with their defaults and copies them to and
 * from the stored message. Writing is a plain copy. Reading fills in what older files lacked. A
 * master without the present field is taken from the original field and doubled together with its
 * modulations. Pitch, amp and LFO without a stored field fall back to 100 % with no modulations.
 */
#include "Bank/Program/Voices/VoiceVariationSettings.h"

#include "Parameter/Static/ProgramDescriptors.h"
#include "Parameter/Static/SharedDescriptors.h"
#include "SubRate/Modulation/Routing/ModulationBase.h"

namespace Corvane
{

namespace
{

using VariationMessage = ZelmProtocolMessage::VoiceVariationSettings;

constexpr int32_t fullAmount = 100;
// New patches start LFO at 10 %, while an older file without the field reads as 100 %.
constexpr int32_t lfoAmount = 10;

/** Older files kept the master amount on a scale of half the present one. */
constexpr int32_t legacyMasterFactor = 2;

void SetWithoutModulation(IntParameter& parameter, int32_t value)
{
    // Removing the children first drops any modulation left from before, so the fallback is a
    // plain value.
    parameter.SetNumChildren(0);
    parameter.SetValue(Value(value), ServerObject::directChangeMode);
}

/** Scales the value and the intensity of every modulation, each held in its range. */
void ScaleWithModulations(IntParameter& parameter, int32_t factor)
{
    // For example, a read value of 40 becomes 80, and a modulation intensity of 15 becomes 30.
    parameter.SetValue(Value(parameter.GetValue().GetInt() * factor), ServerObject::directChangeMode);
    // Only children that are modulations are scaled; any other child is left as it is.
    for (int32_t i = 0; i < parameter.GetNumChildren(); ++i)
        if (auto* modulation = dynamic_cast<ModulationBase*>(parameter.GetChild(i)))
        {
            IntParameter& intensity = modulation->GetIntensityParameter();
            intensity.SetValue(Value(intensity.GetValue().GetInt() * factor), ServerObject::directChangeMode);
        }
}

} // namespace

VoiceVariationSettings::VoiceVariationSettings()
    : ServerObject("Voice Variation")
{
    ParameterDescriptor* percent = &SharedDescriptors::Get().percentUnsigned;
    AddParameter(master, "Master", &ProgramDescriptors::Get().voiceVariationMaster, Value(fullAmount));
    AddParameter(pitch, "Pitch", percent, Value(fullAmount));
    AddParameter(oscillator, "Oscillator", percent, Value(fullAmount));
    AddParameter(filter, "Filter", percent, Value(fullAmount));
    AddParameter(amp, "Amp", percent, Value(fullAmount));
    AddParameter(envelope, "Envelope", percent, Value(fullAmount));
    AddParameter(lfo, "LFO", percent, Value(lfoAmount));
    AddParameter(portamento, "Portamento", percent, Value(fullAmount));
}

void VoiceVariationSettings::WriteToMessage(VariationMessage& message)
{
    master.CopyToFloatParameterMessage(*message.mutable_master_percent());
    pitch.CopyToFloatParameterMessage(*message.mutable_pitch_percent());
    oscillator.CopyToFloatParameterMessage(*message.mutable_oscillator_percent());
    filter.CopyToFloatParameterMessage(*message.mutable_filter_percent());
    amp.CopyToFloatParameterMessage(*message.mutable_amp_percent());
    envelope.CopyToFloatParameterMessage(*message.mutable_envelope_percent());
    lfo.CopyToFloatParameterMessage(*message.mutable_lfo_percent());
    portamento.CopyToFloatParameterMessage(*message.mutable_portamento_percent());
}

void VoiceVariationSettings::ReadFromMessage(const VariationMessage& message)
{
    // False only for the shared default instance, which stands for a message that was never
    // stored.
    const bool stored = &message != &VariationMessage::default_instance();

    if (stored && message.has_master_percent())
    {
        master.CopyFromFloatParameterMessage(message.master_percent());
    }
    else
    {
        // For example, an original master of 60 becomes 120 on the present scale.
        master.CopyFromFloatParameterMessage(message.original_master_percent());
        ScaleWithModulations(master, legacyMasterFactor);
    }

    if (stored && message.has_pitch_percent())
        pitch.CopyFromFloatParameterMessage(message.pitch_percent());
    else
        SetWithoutModulation(pitch, fullAmount);

    // These amounts are copied with no fallback, as older files already stored them.
    oscillator.CopyFromFloatParameterMessage(message.oscillator_percent());
    filter.CopyFromFloatParameterMessage(message.filter_percent());

    if (stored && message.has_amp_percent())
        amp.CopyFromFloatParameterMessage(message.amp_percent());
    else
        SetWithoutModulation(amp, fullAmount);
    envelope.CopyFromFloatParameterMessage(message.envelope_percent());

    if (stored && message.has_lfo_percent())
        lfo.CopyFromFloatParameterMessage(message.lfo_percent());
    else
        SetWithoutModulation(lfo, fullAmount);
    portamento.CopyFromFloatParameterMessage(message.portamento_percent());
}

} // namespace Corvane
