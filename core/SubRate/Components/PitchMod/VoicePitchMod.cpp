/*
 * Turns a voice's played note into the pitch its oscillators follow, kept per lane in a
 * VoicePitchState. StartVoice resets one lane, derives its key pitch from note, slope, scale and
 * random offset, then runs ComputePitchMasked for that lane only. UpdateKeyPitch records a legato
 * note change as a difference plus a pending offset, which the next masked computation consumes.
 * ComputePitch adds the tune offset and unison spread, and, only when the section was built with
 * pitch bend, the tune LFO, tune EG and bend. PitchModBase then finishes the result, with per-lane
 * variation factors scaling the spread, bend and extra offset.
 */
#include "SubRate/Components/PitchMod/VoicePitchMod.h"

#include "Engine/Voices/SoundingVoiceVector.h"
#include "Parameter/Static/VoiceDescriptors.h"
#include "SubRate/Components/PitchMod/PitchTables.h"
#include "SubRate/Modulation/ChannelValues/ChannelValues.h"
#include "SubRate/Modulation/Modulators/Voice.h"
#include "SubRate/Modulation/Routing/ModulatorCategory.h"

#include <cmath>

namespace Corvane
{

namespace
{

// Each pitch field of a lane is reset to this before its key is computed, so nothing from the
// lane's previous note enters the first computation.
constexpr float restingPitch = 69.0f;
// Divides cent amounts (unison spread, tune intensity unit) into the semitones the pitch lanes
// hold.
constexpr float centsPerSemitone = 100.0f;

// Only the given lane is set to -1 and the others stay 0, the form ComputePitchMasked and
// ApplyExtraOffset test against 0.
IntLanes LaneMask(int32_t lane)
{
    IntLanes mask{};
    mask[LaneIndex(lane)] = -1;
    return mask;
}

} // namespace

VoicePitchMod::VoicePitchMod(ModulationContext* context, float upperLimit, bool withPitchBend,
                             const char* name)
    : PitchModBase(name)
{
    upperPitchLimit = upperLimit;
    VoiceDescriptors& descriptors = VoiceDescriptors::Get();
    AddParameter(slope, "Slope", &descriptors.pitchSlope, Value(defaultSlope));
    // Without bend the constructor returns before creating the tune modulations, so both pointers
    // stay null and HasPitchBend is false for the life of the section.
    if (!withPitchBend)
    {
        // Kept for their values' sake; a section without bend neither stores nor shows them.
        pitchBendRangeUp.Initialise("Pitch Bend Range Up (unused)", &descriptors.pitchBendRange, Value(0), 1);
        pitchBendRangeDown.Initialise("Pitch Bend Range Down (unused)", &descriptors.pitchBendRange, Value(0),
                                      1);
        return;
    }
    AddParameter(pitchBendRangeUp, "Pitch Bend Range Up", &descriptors.pitchBendRange, Value(2));
    AddParameter(pitchBendRangeDown, "Pitch Bend Range Down", &descriptors.pitchBendRange, Value(-2));
    tuneLfoModulation = std::make_unique<BuiltInTuneLfoModulation>(
        "Tune LFO Modulation", &GetTuneParameter(), context, CategoryIndex(ModulatorCategory::LFO), true);
    tuneEgModulation = std::make_unique<BuiltInModulation>("Tune EG Modulation", &GetTuneParameter(), context,
                                                           CategoryIndex(ModulatorCategory::EG), true);
    AddChild(tuneLfoModulation.get());
    AddChild(tuneEgModulation.get());
}

//==============================================================================
void VoicePitchMod::WriteToMessage(ZelmProtocolMessage::Pitch& message)
{
    PitchModBase::WriteToMessage(message);
    slope.CopyToFloatParameterMessage(*message.mutable_slope());
    // Bend ranges and tune modulations are written only when they exist, so a section without bend
    // leaves those message fields unset.
    if (HasPitchBend())
    {
        tuneLfoModulation->WriteToMessage(*message.mutable_tune_lfo_modulation());
        tuneEgModulation->WriteToMessage(*message.mutable_tune_eg_modulation());
        pitchBendRangeUp.CopyToIntParameterMessage(*message.mutable_pitch_bend_range_up());
        pitchBendRangeDown.CopyToIntParameterMessage(*message.mutable_pitch_bend_range_down());
    }
}

void VoicePitchMod::ReadFromMessage(const ZelmProtocolMessage::Pitch& message)
{
    PitchModBase::ReadFromMessage(message);
    // The default instance or a message without slope resets slope to its default and sets its
    // child count to 0.
    if (&message != &ZelmProtocolMessage::Pitch::default_instance() && message.has_slope())
        slope.CopyFromFloatParameterMessage(message.slope());
    else
    {
        slope.SetValue(Value(defaultSlope), directChangeMode);
        slope.SetNumChildren(0);
    }
    if (HasPitchBend())
    {
        tuneLfoModulation->ReadFromMessage(message.tune_lfo_modulation());
        tuneEgModulation->ReadFromMessage(message.tune_eg_modulation());
        // An absent range reads as none, not as the default of a new section.
        pitchBendRangeUp.CopyFromIntParameterMessage(message.pitch_bend_range_up());
        pitchBendRangeDown.CopyFromIntParameterMessage(message.pitch_bend_range_down());
    }
}

//==============================================================================
float VoicePitchMod::GetKeyPitch(Voice& voice, int32_t note)
{
    const float s = slope.GetModulatedFloatValues(voice.GetVoiceVector())[LaneIndex(voice.GetLane())];
    const float n = static_cast<float>(note);
    // Same as 60 + s/100 × (n − 60): a slope of 100 leaves the note alone, 50 maps note 72 to 66,
    // and 200 maps it to 84.
    const float sloped = (s * 0.01f - 1.0f) * (n - static_cast<float>(slopeCentre)) + n;
    // The scale offset is looked up by the whole key below the sloped pitch: 65.5 uses key 65,
    // -0.5 uses key -1.
    const auto key = static_cast<int32_t>(std::floor(sloped));
    return sloped + voice.GetScaleOffset(key) + voice.GetRandomPitchOffset();
}

FloatLanes VoicePitchMod::GetNoteValue(const Voice& voice)
{
    return {static_cast<float>(voice.GetNoteNumber()), 0.0f, 0.0f, 0.0f};
}

void VoicePitchMod::StartVoice(Voice& voice, VoicePitchState& state)
{
    const size_t lane = LaneIndex(voice.GetLane());
    // Every field of the lane is cleared first, because ComputePitchMasked below reads keyPitch,
    // legatoDifference and legatoOffset.
    state.random[lane] = 0.0f;
    state.currentPitch[lane] = restingPitch;
    state.currentSlope[lane] = 0.0f;
    state.keyPitch[lane] = restingPitch;
    state.lookupPitch[lane] = restingPitch;
    state.legatoDifference[lane] = 0.0f;
    state.legatoOffset[lane] = 0.0f;
    state.pairDistance[lane] = 0.0f;
    state.extraOffset[lane] = 0.0f;

    ModulationSourceData* voices = voice.GetVoiceVector();
    // The key must be in place before lookupPitch, which adds the lane's octave transpose to it.
    state.keyPitch[lane] = GetKeyPitch(voice, voice.GetNoteNumber());
    state.lookupPitch[lane] = state.keyPitch[lane] + GetOctaveTransposeSemitones(voices)[lane];
    state.random[lane] = GetRandomPitchValue(voice, state, 0);
    // Only this lane's current pitch and slope are written; the other voices' lanes keep theirs.
    ComputePitchMasked(voices, state, LaneMask(voice.GetLane()));
}

void VoicePitchMod::UpdateKeyPitch(Voice& voice, VoicePitchState& state)
{
    const size_t lane = LaneIndex(voice.GetLane());
    const float newKey = GetKeyPitch(voice, voice.GetNoteNumber());
    // keyPitch is not changed here, so the difference is measured from the note-on key, not from
    // the previous legato note.
    const float difference = newKey - state.keyPitch[lane];
    // Collects the jump since the last update until ComputePitchMasked consumes it: key 60 to 64
    // adds 4, then 64 to 62 adds 2 − 4 = −2.
    state.legatoOffset[lane] += difference - state.legatoDifference[lane];
    state.legatoDifference[lane] = difference;
    state.pairDistance[lane] = GetKeyPitch(voice, voice.GetPairNoteNumber()) - newKey;
}

void VoicePitchMod::ComputePitchMasked(const ModulationSourceData* voices, VoicePitchState& state,
                                       const IntLanes& mask)
{
    PitchLanes input;
    for (size_t lane = 0; lane < input.pitch.size(); ++lane)
        input.pitch[lane] = state.keyPitch[lane] + state.legatoDifference[lane];
    // The pending legato jump enters as the slope input.
    input.slope = state.legatoOffset;
    // All four lanes are computed; the mask only decides which results are kept.
    const PitchLanes computed = ComputePitch(voices, state, input);
    for (size_t lane = 0; lane < mask.size(); ++lane)
    {
        if (mask[lane] == 0)
            continue;
        state.currentPitch[lane] = computed.pitch[lane];
        state.currentSlope[lane] = computed.slope[lane];
        // Cleared so a legato jump enters the slope once.
        state.legatoOffset[lane] = 0.0f;
    }
    // Runs after the computed pitch is stored, since it adds onto currentPitch.
    ApplyExtraOffset(voices, state, mask);
}

void VoicePitchMod::ApplyExtraOffset(const ModulationSourceData* voices, VoicePitchState& state,
                                     const IntLanes& mask)
{
    const FloatLanes factors = GetVariationFactors(voices, state);
    for (size_t lane = 0; lane < mask.size(); ++lane)
        if (mask[lane] != 0)
            state.currentPitch[lane] += factors[lane] * state.extraOffset[lane];
}

PitchLanes VoicePitchMod::ComputePitch(const ModulationSourceData* voices, const VoicePitchState& state,
                                       const PitchLanes& input)
{
    const FloatLanes factors = GetVariationFactors(voices, state);
    PitchLanes result = input;
    const float tuneOffset = voices != nullptr ? voices->GetTuneOffset() : 0.0f;
    for (float& pitch : result.pitch)
        pitch += tuneOffset;

    int32_t spreadCents = 0;
    float spreadPosition = 0.0f;
    const SoundingVoiceVector* vector = SoundingVoiceVector::From(voices);
    // Spread applies only when the data is a sounding-voice vector that reports a spread; lanes
    // without a voice are skipped.
    if (vector != nullptr && voices->GetUnisonSpread(spreadCents, spreadPosition))
        for (int32_t lane = 0; lane < SoundingVoiceVector::numLanes; ++lane)
        {
            const Voice* voice = vector->GetVoice(lane);
            if (voice == nullptr)
                continue;
            // Curve points lie within ±8192, so with the 1/16384 unit the value is within ±0.5; a
            // null curve reads 0.
            const float value = ReadUnisonCurve(voice->GetUnisonCurve(), spreadPosition) * unisonCurveUnit;
            const size_t index = LaneIndex(lane);
            // Example: 50 cents of spread, an outer voice at 8192 and factor 1 give 50 × 0.5 / 100
            // = 0.25 semitone.
            result.pitch[index] +=
                static_cast<float>(spreadCents) * value * factors[index] / centsPerSemitone;
        }

    if (HasPitchBend())
    {
        // Multiplier for the tune LFO and EG amounts; row 0 of each block goes to pitch, row 1 to
        // slope.
        const float unit = GetTuneIntensityUnit() / centsPerSemitone;
        const auto lfo = tuneLfoModulation->ComputeModulationBlock(&GetTuneParameter(), voices, factors);
        const auto eg = tuneEgModulation->ComputeModulationBlock(&GetTuneParameter(), voices, factors);
        const ChannelValues* channel = voices != nullptr ? voices->GetChannelValues() : nullptr;
        const float bend = channel != nullptr ? channel->GetPitchBend() : 0.0f;
        // Upward bend uses the up range and downward bend the negated down range: with the default
        // -2, a bend of -0.5 gives 2 × -0.5 = -1 semitone before the variation factor.
        const float range = static_cast<float>(bend >= 0.0f ? pitchBendRangeUp.GetIntValue()
                                                            : -pitchBendRangeDown.GetIntValue());
        for (size_t lane = 0; lane < result.pitch.size(); ++lane)
        {
            result.pitch[lane] += unit * lfo[0][lane] + unit * eg[0][lane] + range * bend * factors[lane];
            result.slope[lane] += unit * lfo[1][lane] + unit * eg[1][lane];
        }
    }
    return PitchModBase::ComputePitch(voices, state, result);
}

float VoicePitchMod::UpdateSoundingVoices(ServerObject* target, const ModulationSourceData* voices,
                                          int32_t lane)
{
    ParameterDescriptor* descriptor = target != nullptr ? target->GetParameterDescriptor() : nullptr;
    if (descriptor == nullptr)
        return 0.0f;
    // Any target other than tune reports the position of its own unmodulated value.
    if (target != &GetTuneParameter())
        return descriptor->ValueToControlPosition(target->GetValue());
    const size_t index = LaneIndex(lane);
    float amount = GetTuneParameter().GetScaledModulatedValues(voices, unitLaneScales)[index];
    if (HasPitchBend())
        amount += tuneLfoModulation->ComputeModulationAmount(target, voices, unitLaneScales)[index] +
                  tuneEgModulation->ComputeModulationAmount(target, voices, unitLaneScales)[index];
    // The int cast truncates toward zero, so a product of 1.75 becomes 1 and −1.75 becomes −1.
    return descriptor->ValueToControlPosition(Value(static_cast<int32_t>(amount * GetTuneIntensityUnit())));
}

} // namespace Corvane
