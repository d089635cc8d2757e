/*
 * Registers the pitch lanes' shape and scale parameters on a lane and turns a step's pitch offset
 * into the one applied. The shape value scales the offset first, and the scale snap then acts on
 * that scaled offset.
 */
#include "SubRate/Components/RhythmicStepGenerator/Lanes/PitchLaneSettings.h"

#include "Parameter/Static/SharedDescriptors.h"
#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGeneratorSubRateParams.h"

namespace Corvane
{

void PitchLaneSettings::AddUseShape(ServerObject& lane)
{
    lane.AddParameter(useShape, "Use Shape", &SharedDescriptors::Get().boolFixed, Value(0));
}

void PitchLaneSettings::AddScale(ServerObject& lane, ParameterDescriptor* scaleTypes)
{
    SharedDescriptors& shared = SharedDescriptors::Get();
    lane.AddParameter(useScale, "Use Scale", &shared.boolFixed, Value(0));
    lane.AddParameter(baseKey, "Base Key", &shared.keySignature, Value(0));
    lane.AddParameter(scaleType, "Scale Type", scaleTypes, Value(0));
}

double PitchLaneSettings::Shape(double pitch, bool withShape, const ModulationSourceData* voices,
                                int32_t lane, const RhythmicStepGeneratorSubRateParams& state)
{
    // Scaling comes before the snap, so the snap rounds the scaled offset and not the raw one.
    if (withShape)
        pitch *= state.shapeValue;
    if (useScale.GetValue().GetInt() == 0)
        return pitch;
    // lane & 3 picks one of four note numbers. Without voices, note 0 is used, so only the base
    // key sets the pitch class. For example, 1 semitone on note 60 with key 0 gives class 1, which
    // Major moves down by 1.
    const int32_t note = voices != nullptr ? voices->GetNoteNumbers()[static_cast<size_t>(lane & 3)] : 0;
    return PitchScaleCorrection::Snap(pitch, note, baseKey.GetValue().GetInt(),
                                      scaleType.GetValue().GetInt());
}

} // namespace Corvane
