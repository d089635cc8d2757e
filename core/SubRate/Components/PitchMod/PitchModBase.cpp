/*
 * Holds the octave, transpose and tune parameters of a pitch section, copies them to and from the
 * Pitch protocol message, and adds them to incoming pitch lanes. ComputePitch adds octave and
 * transpose as semitones and the tune as cents to the input. The tune's modulations are scaled per
 * lane by the voice variation factors, the sum is limited, and the slope is copied unchanged.
 */
#include "SubRate/Components/PitchMod/PitchModBase.h"

#include "Parameter/ModulationIntensityParameterDescriptor.h"
#include "Parameter/Signal/LaneArithmetic.h"
#include "Parameter/Static/StepDescriptors.h"
#include "Parameter/Static/VoiceDescriptors.h"
#include "SubRate/Components/PitchMod/PitchTables.h"
#include "SubRate/Modulation/Modulators/Voice.h"

#include <algorithm>

namespace Corvane
{

namespace
{

/** The tune's bounds in cents, as the shared "Pitch Mod Tune" has them. */
constexpr float tuneRange = 1200.0f;
constexpr float tuneModulatedRange = 7200.0f;

} // namespace

// Both int arguments are ignored. tuneDescriptor is declared before tune, so it is fully built
// when tune is added with its address.
PitchModBase::PitchModBase(const char* name, int32_t, int32_t)
    : StorableServerObject(name)
    , tuneDescriptor("Pitch Mod Tune", -tuneRange, tuneRange, -tuneModulatedRange, tuneModulatedRange, true)
{
    AddParameter(octave, "Octave", &StepDescriptors::Get().pitchOctave, Value(0));
    AddParameter(transpose, "Transpose", &VoiceDescriptors::Get().pitchTranspose, Value(0));
    AddParameter(tune, "Tune", &tuneDescriptor, Value(0));
}

void PitchModBase::WriteToMessage(ZelmProtocolMessage::Pitch& message)
{
    octave.CopyToIntParameterMessage(*message.mutable_transpose_octaves());
    transpose.CopyToIntParameterMessage(*message.mutable_transpose_semitones());
    tune.CopyToFloatParameterMessage(*message.mutable_tune_cents());
}

void PitchModBase::ReadFromMessage(const ZelmProtocolMessage::Pitch& message)
{
    octave.CopyFromIntParameterMessage(message.transpose_octaves());
    transpose.CopyFromIntParameterMessage(message.transpose_semitones());
    tune.CopyFromFloatParameterMessage(message.tune_cents());
}

void PitchModBase::ResetPitch()
{
    for (IntParameter* parameter : {&octave, &transpose, &tune})
    {
        parameter->SetValue(Value(0), directChangeMode);
        // Clearing the children also sends GetTuneCents back to the plain-value path.
        parameter->SetNumChildren(0);
    }
}

float PitchModBase::GetTuneIntensityUnit() const
{
    const ModulationIntensityParameterDescriptor* intensity =
        tuneDescriptor.GetModulationIntensityDescriptor();
    // Without an intensity descriptor the unit is 0, so a modulated tune adds no cents.
    return intensity != nullptr ? static_cast<float>(intensity->GetMagnitude()) : 0.0f;
}

FloatLanes PitchModBase::GetTuneCents(const ModulationSourceData* voices, const FloatLanes& scales)
{
    // With no children, the integer tune goes to all four lanes and the scales are unused.
    if (tune.GetNumChildren() == 0)
        return AllLanes(static_cast<float>(tune.GetIntValue()));
    return LaneArithmetic::Multiply(tune.GetScaledModulatedValues(voices, scales),
                                    AllLanes(GetTuneIntensityUnit()));
}

FloatLanes PitchModBase::GetOctaveTransposeSemitones(const ModulationSourceData* voices)
{
    const std::array<int32_t, 4> octaves = octave.GetModulatedValues(voices);
    const std::array<int32_t, 4> semitones = transpose.GetModulatedValues(voices);
    FloatLanes result{};
    for (size_t lane = 0; lane < result.size(); ++lane)
        result[lane] = static_cast<float>(octaves[lane] * 12 + semitones[lane]);
    return result;
}

PitchLanes PitchModBase::ComputePitch(const ModulationSourceData* voices, const VoicePitchState& state,
                                      const PitchLanes& input)
{
    const FloatLanes semitones = GetOctaveTransposeSemitones(voices);
    const FloatLanes cents = GetTuneCents(voices, GetVariationFactors(voices, state));
    PitchLanes out;
    for (size_t lane = 0; lane < out.pitch.size(); ++lane)
        out.pitch[lane] = std::clamp(input.pitch[lane] + semitones[lane] + cents[lane] * 0.01f,
                                     lowerPitchLimit, upperPitchLimit);
    out.slope = input.slope;
    return out;
}

FloatLanes PitchModBase::GetVariationFactors(const ModulationSourceData* voices, const VoicePitchState& state)
{
    if (voices == nullptr)
        return AllLanes(1.0f);
    const float k = voices->GetPitchVariationProduct() * variationScale;
    FloatLanes factors{};
    for (size_t lane = 0; lane < factors.size(); ++lane)
        factors[lane] = 1.0f + k * state.random[lane];
    return factors;
}

float PitchModBase::GetRandomPitchValue(const Voice& voice, const VoicePitchState&, int32_t)
{
    // State and index are unused, so the value depends only on the variation key.
    return GetRandomPitchTableValue(voice.GetVariationKey());
}

} // namespace Corvane
