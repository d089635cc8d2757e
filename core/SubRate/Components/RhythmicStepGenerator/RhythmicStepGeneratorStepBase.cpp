/*
 * Gives each step a Probability parameter on the shared unsigned percent descriptor, defaulting to
 * 100. It reads the parameter per voice lane through GetVoiceValue, so the lane's modulation is
 * included.
 */
#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGeneratorStepBase.h"

#include "Parameter/Static/SharedDescriptors.h"
#include "Parameter/Static/StaticParameterDescriptors.h"
#include "SubRate/Components/RhythmicStepGenerator/VoiceValue.h"

namespace Corvane
{

RhythmicStepGeneratorStepBase::RhythmicStepGeneratorStepBase(const char* name)
    : ServerObject(name)
{
    AddParameter(probability, "Probability", &StaticParameterDescriptors::Get().GetShared().percentUnsigned,
                 Value(100));
}

RhythmicStepGeneratorStepBase::~RhythmicStepGeneratorStepBase() = default;

int32_t RhythmicStepGeneratorStepBase::GetProbability(const ModulationSourceData* voices, int32_t lane)
{
    return GetVoiceValue(probability, voices, lane);
}

} // namespace Corvane
