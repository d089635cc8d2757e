/*
 * Defines the pulse-width lane step. It holds a single unsigned-percent "Step Value" next to the
 * base class's probability, and stores and recalls both.
 */
#include "SubRate/Components/RhythmicStepGenerator/Steps/PulseWidthStep.h"

#include "Parameter/Static/SharedDescriptors.h"

namespace Corvane
{

PulseWidthStep::PulseWidthStep(const char* name)
    : StorableServerObject(name)
{
    // A new step's value starts at 100 percent.
    AddParameter(stepValue, "Step Value", &SharedDescriptors::Get().percentUnsigned, Value(100));
}

PulseWidthStep::~PulseWidthStep() = default;

void PulseWidthStep::WriteToMessage(ZelmProtocolMessage::PulseWidthStep& message)
{
    stepValue.CopyToFloatParameterMessage(*message.mutable_value_unsigned_percent());
    probability.CopyToFloatParameterMessage(*message.mutable_probability_unsigned_percent());
}

void PulseWidthStep::ReadFromMessage(const ZelmProtocolMessage::PulseWidthStep& message)
{
    // The value is read even when the message leaves the field out. The probability goes through
    // ReadProbability with its presence flag.
    stepValue.CopyFromFloatParameterMessage(message.value_unsigned_percent());
    ReadProbability(message.has_probability_unsigned_percent(), message.probability_unsigned_percent());
}

} // namespace Corvane
