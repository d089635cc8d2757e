/*
 * Builds a vector-envelope step with X and Y positions that both start at 0, and copies them and
 * the probability to and from the step's message. The positions are always overwritten on read;
 * the probability is taken only when present.
 */
#include "SubRate/Components/RhythmicStepGenerator/Steps/VectorEGStep.h"

#include "Parameter/Static/StepDescriptors.h"

namespace Corvane
{

VectorEGStep::VectorEGStep(const char* name)
    : StorableServerObject(name)
{
    // One descriptor serves both axes, so X and Y share the same range.
    ParameterDescriptor* position = &StepDescriptors::Get().vectorPosition;
    AddParameter(xPosition, "X Position", position, Value(0));
    AddParameter(yPosition, "Y Position", position, Value(0));
}

VectorEGStep::~VectorEGStep() = default;

void VectorEGStep::WriteToMessage(ZelmProtocolMessage::VectorEGStep& message)
{
    xPosition.CopyToIntParameterMessage(*message.mutable_x_position());
    yPosition.CopyToIntParameterMessage(*message.mutable_y_position());
    probability.CopyToFloatParameterMessage(*message.mutable_probability_unsigned_percent());
}

void VectorEGStep::ReadFromMessage(const ZelmProtocolMessage::VectorEGStep& message)
{
    xPosition.CopyFromIntParameterMessage(message.x_position());
    yPosition.CopyFromIntParameterMessage(message.y_position());
    ReadProbability(message.has_probability_unsigned_percent(), message.probability_unsigned_percent());
}

} // namespace Corvane
