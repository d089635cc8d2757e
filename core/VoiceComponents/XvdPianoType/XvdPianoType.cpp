/*
 * Builds, stores and loads the piano type. The constructor adds the modulator list, the matrix,
 * the five oscillators, the string-resonance group, the filter, the amp and its envelope as
 * children, then its own parameters, and registers the object last. WriteToMessage and
 * ReadFromMessage walk the same children and parameters through the piano message, and
 * ReadFromMessage fills in defaults for whatever a message lacks. DropSampleReferences and
 * RefreshSamples forward to the four PCM oscillators and the two damper noise sets.
 */
#include "VoiceComponents/XvdPianoType/XvdPianoType.h"

#include "Parameter/Static/SharedDescriptors.h"
#include "Parameter/Static/VoiceDescriptors.h"
#include "SubRate/Components/Piano/PianoTypeRegistry.h"
#include "SubRate/Modulation/Routing/ModulationMatrix.h"
#include "VoiceComponents/XvdPianoType/VoiceModelPatch.h"

#include <algorithm>

namespace Corvane
{

namespace
{

// Each string resonance level is named by its own index as text.
constexpr const char* stringResonanceNames[XvdPianoType::numStringResonanceLevels] = {
    "0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12", "13", "14", "15", "16"};

// This is the default of every string resonance level, and the value a level takes when a message
// does not hold it.
constexpr int32_t fullLevel = 100;

} // namespace

// VoiceModulators receives the piano type while it is still being built, and its constructor only
// stores the reference. The amp envelope takes the same voice-modulator setting as the voice
// modulator list.
XvdPianoType::XvdPianoType(VoiceModelPatch& owningPatch)
    : StorableServerObject("Piano Type")
    , VoiceModulators(owningPatch, *this)
    , amp(this, "Amp", 100.0f, true)
    , ampEG("Amp EG", owningPatch.GetVoiceModulatorSetting())
{
    // The modulator list and matrix come from the VoiceModulators base class and are added as
    // children here, ahead of the oscillators.
    AddChild(&GetModulatorList());
    AddChild(&GetModulationMatrix());
    AddChild(&pianoOsc);
    AddChild(&resonanceOsc);
    AddChild(&noteReleaseOsc);
    AddChild(&mechanicalNoiseOsc);
    AddChild(&damperNoiseOsc);
    SharedDescriptors& shared = SharedDescriptors::Get();
    // The group gets seventeen levels, named 0 to 16, each starting at 100 percent.
    for (int32_t i = 0; i < numStringResonanceLevels; ++i)
        stringResonanceGroup.AddParameter(stringResonanceLevels[static_cast<size_t>(i)],
                                          stringResonanceNames[i], &shared.percentUnsigned, Value(fullLevel));
    AddChild(&stringResonanceGroup);
    AddChild(&filter);
    AddChild(&amp);
    AddChild(&ampEG);

    VoiceDescriptors& voice = VoiceDescriptors::Get();
    AddParameter(keybedSize, "Keybed Size", &voice.keybedSize, Value(0));
    AddParameter(resonanceAttack, "Resonance Attack", &shared.percentUnsigned, Value(40));
    AddParameter(resonanceRelease, "Resonance Release", &shared.percentUnsigned, Value(30));
    AddParameter(repedalScale, "Repedal Scale", &shared.percentUnsigned, Value(50));
    AddParameter(damperResonanceTrim, "Damper Resonance Trim", &voice.pianoTrim, Value(0));
    AddParameter(mechanicalNoiseTrim, "Mechanical Noise Trim", &voice.pianoTrim, Value(0));
    AddParameter(noteReleaseTrim, "Note Release Trim", &voice.pianoTrim, Value(0));
    AddParameter(damperDownNoiseTrim, "Damper Down Noise Trim", &voice.pianoTrim, Value(0));
    AddParameter(damperUpNoiseTrim, "Damper Up Noise Trim", &voice.pianoTrim, Value(0));
    AddParameter(damperResonanceTrimUnaCorda, "Damper Resonance Trim Una Corda", &voice.pianoTrim, Value(0));
    AddParameter(noteReleaseTrimUnaCorda, "Note Release Trim Una Corda", &voice.pianoTrim, Value(0));
    AddParameter(lastNoteWithDamper, "Last Note With Damper", &voice.lastDamperNote,
                 Value(defaultLastNoteWithDamper));
    AddParameter(outputSelect, "Output Select", &voice.pianoOutputSelect, Value(0));

    // Registration comes only after every child and parameter exists, so the registry receives a
    // fully built piano type.
    PianoTypeRegistry::Register(*this);
}

XvdPianoType::~XvdPianoType()
{
    PianoTypeRegistry::Unregister(*this);
    // The rows point at the members' parameters, which go before the context does.
    ClearModulationMatrix();
}

void XvdPianoType::DropSampleReferences()
{
    // The XvdOsc overrides make the three piano oscillators drop their una corda sets as well.
    for (PcmOsc* osc : GetSampleOscillators())
        osc->DropSampleReferences();
    // The damper noise oscillator is not a PcmOsc, so its on and off sets are detached directly
    // here.
    for (MultiSampleSet* set : GetDamperNoiseSets())
        set->DetachMultiSamples();
}

void XvdPianoType::RefreshSamples()
{
    for (PcmOsc* osc : GetSampleOscillators())
        osc->RefreshSamples();
    // The order matches DropSampleReferences: oscillators first, then the damper sets.
    for (MultiSampleSet* set : GetDamperNoiseSets())
        set->ResolveMultiSamplesAgain();
}

void XvdPianoType::SetAllPianoTypesEnabled(bool enabled)
{
    PianoTypeRegistry::SetAllPianoTypesEnabled(enabled);
}

const int32_t* XvdPianoType::GetDatabaseTypes()
{
    // The array is static, so the pointer stays valid after return; the trailing 0 ends the list.
    static const int32_t types[] = {dataType, 0};
    return types;
}

int32_t XvdPianoType::GetStorageVersion() const
{
    // The version is the piano message's current one and is not kept per object.
    return ZelmProtocolMessage::XvdPianoType::CURRENT_VERSION;
}

//==============================================================================
void XvdPianoType::WriteToMessage(ZelmProtocolMessage::XvdPianoType& message)
{
    GetModulatorList().WriteToMessage(*message.mutable_voice_modulator());
    pianoOsc.WriteToMessage(*message.mutable_osc());
    resonanceOsc.WriteToMessage(*message.mutable_resonance_osc());
    noteReleaseOsc.WriteToMessage(*message.mutable_note_release_osc());
    mechanicalNoiseOsc.WriteToMessage(*message.mutable_mechanical_noise_osc());
    damperNoiseOsc.WriteToMessage(*message.mutable_damper_noise_osc());
    filter.WriteToMessage(*message.mutable_filter());
    amp.WriteToMessage(*message.mutable_amp());
    ampEG.WriteToMessage(*message.mutable_amp_eg());

    // Keybed size, last note with damper and output select go as int messages. Every other
    // parameter goes as a float message, although each is an IntParameter.
    keybedSize.CopyToIntParameterMessage(*message.mutable_keybed_size());
    resonanceAttack.CopyToFloatParameterMessage(*message.mutable_resonance_attack_percent());
    resonanceRelease.CopyToFloatParameterMessage(*message.mutable_resonance_release_percent());
    repedalScale.CopyToFloatParameterMessage(*message.mutable_resonance_repedal_scale_percent());
    damperResonanceTrim.CopyToFloatParameterMessage(*message.mutable_damper_resonance_trim_db());
    mechanicalNoiseTrim.CopyToFloatParameterMessage(*message.mutable_mechanical_noise_trim_db());
    noteReleaseTrim.CopyToFloatParameterMessage(*message.mutable_note_release_trim_db());
    damperDownNoiseTrim.CopyToFloatParameterMessage(*message.mutable_damper_down_noise_trim_db());
    damperUpNoiseTrim.CopyToFloatParameterMessage(*message.mutable_damper_up_noise_trim_db());
    damperResonanceTrimUnaCorda.CopyToFloatParameterMessage(
        *message.mutable_damper_resonance_trim_una_corda_db());
    noteReleaseTrimUnaCorda.CopyToFloatParameterMessage(*message.mutable_note_release_trim_una_corda_db());
    lastNoteWithDamper.CopyToIntParameterMessage(*message.mutable_last_note_with_damper());
    outputSelect.CopyToIntParameterMessage(*message.mutable_output_select());

    // The levels are a repeated field that add_ appends to, so it is emptied first. Without this,
    // a reused message would grow by 17 entries on every write.
    message.clear_string_resonance_tone_level_percent();
    for (IntParameter& level : stringResonanceLevels)
        level.CopyToFloatParameterMessage(*message.add_string_resonance_tone_level_percent());
}

void XvdPianoType::ReadFromMessage(const ZelmProtocolMessage::XvdPianoType& message)
{
    GetModulatorList().ReadFromMessage(message.voice_modulator());
    pianoOsc.ReadFromMessage(message.osc());
    resonanceOsc.ReadFromMessage(message.resonance_osc());
    noteReleaseOsc.ReadFromMessage(message.note_release_osc());
    mechanicalNoiseOsc.ReadFromMessage(message.mechanical_noise_osc());
    damperNoiseOsc.ReadFromMessage(message.damper_noise_osc());
    filter.ReadFromMessage(message.filter());
    // The amp envelope is read before the amp, the reverse of the write order.
    ampEG.ReadFromMessage(message.amp_eg());
    amp.ReadFromMessage(message.amp());

    // Each parameter reads back from the same message field it is written to.
    keybedSize.CopyFromIntParameterMessage(message.keybed_size());
    resonanceAttack.CopyFromFloatParameterMessage(message.resonance_attack_percent());
    resonanceRelease.CopyFromFloatParameterMessage(message.resonance_release_percent());
    repedalScale.CopyFromFloatParameterMessage(message.resonance_repedal_scale_percent());
    damperResonanceTrim.CopyFromFloatParameterMessage(message.damper_resonance_trim_db());
    mechanicalNoiseTrim.CopyFromFloatParameterMessage(message.mechanical_noise_trim_db());
    noteReleaseTrim.CopyFromFloatParameterMessage(message.note_release_trim_db());
    damperDownNoiseTrim.CopyFromFloatParameterMessage(message.damper_down_noise_trim_db());
    damperUpNoiseTrim.CopyFromFloatParameterMessage(message.damper_up_noise_trim_db());
    damperResonanceTrimUnaCorda.CopyFromFloatParameterMessage(message.damper_resonance_trim_una_corda_db());
    noteReleaseTrimUnaCorda.CopyFromFloatParameterMessage(message.note_release_trim_una_corda_db());
    outputSelect.CopyFromIntParameterMessage(message.output_select());

    // The default message's 0 is no key the damper stops at.
    if (&message != &ZelmProtocolMessage::XvdPianoType::default_instance() &&
        message.has_last_note_with_damper())
        lastNoteWithDamper.CopyFromIntParameterMessage(message.last_note_with_damper());
    else
        lastNoteWithDamper.SetValue(Value(defaultLastNoteWithDamper), directChangeMode);

    // Example: a message holding 5 levels fills levels 0 to 4 from the message and sets levels 5
    // to 16 to 100. Entries past the seventeenth are ignored.
    const int32_t stored =
        std::min(message.string_resonance_tone_level_percent_size(), numStringResonanceLevels);
    for (int32_t i = 0; i < numStringResonanceLevels; ++i)
    {
        IntParameter& level = stringResonanceLevels[static_cast<size_t>(i)];
        if (i < stored)
            level.CopyFromFloatParameterMessage(message.string_resonance_tone_level_percent(i));
        else
            level.SetValue(Value(fullLevel), directChangeMode);
    }
}

} // namespace Corvane
