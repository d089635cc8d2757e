/*
 * Implements the part every step kind shares. The constructor registers "Probability".
 * GetProbability reads it for one voice lane through GetVoiceValue. ReadProbability takes it from
 * a message only when the message has it. RestoreInitialValue is the reset helper the kinds'
 * RecallDefaultSettings uses.
 */
#include "SubRate/Components/RhythmicStepGenerator/Steps/RhythmicStepGeneratorStepBase.h"

#include "Parameter/ParameterValue.pb.h"
#include "Parameter/Static/SharedDescriptors.h"
#include "SubRate/Components/RhythmicStepGenerator/VoiceValue.h"

namespace Corvane
{

RhythmicStepGeneratorStepBase::RhythmicStepGeneratorStepBase(const char* name)
    : ServerObject(name)
{
    // Base constructors run before derived ones, so "Probability" is registered before any
    // parameter a step kind adds in its own constructor.
    AddParameter(probability, "Probability", &SharedDescriptors::Get().percentUnsigned,
                 Value(initialProbability));
}

RhythmicStepGeneratorStepBase::~RhythmicStepGeneratorStepBase() = default;

int32_t RhythmicStepGeneratorStepBase::GetProbability(const ModulationSourceData* voices, int32_t lane)
{
    return GetVoiceValue(probability, voices, lane);
}

void RhythmicStepGeneratorStepBase::ReadProbability(bool present,
                                                    const ZelmProtocolMessage::FloatParameter& stored)
{
    if (present)
        probability.CopyFromFloatParameterMessage(stored);
}

void RhythmicStepGeneratorStepBase::RestoreInitialValue(ParameterBase& parameter, int32_t value,
                                                        bool dropModulations)
{
    parameter.SetValue(Value(value), directChangeMode);
    if (dropModulations)
        parameter.SetNumChildren(0);
}

} // namespace Corvane
