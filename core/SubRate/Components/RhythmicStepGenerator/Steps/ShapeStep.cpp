/*
 * Builds a shape-lane step, resets it and moves it to and from its message. Its five parameters
 * follow the base's probability. RecallDefaultSettings puts them back to their initial values when
 * no defaults file is read. WriteToMessage and ReadFromMessage carry them to and from the step's
 * protocol message. On read, Shape, Offset, Level and Start Phase are always overwritten.
 * Probability and Scale by Gate are taken only when the message carries them, so a message without
 * them keeps the step's current values.
 */
#include "SubRate/Components/RhythmicStepGenerator/Steps/ShapeStep.h"

#include "Parameter/Static/SharedDescriptors.h"
#include "Parameter/Static/StepDescriptors.h"

namespace Corvane
{

ShapeStep::ShapeStep(const char* name)
    : StorableServerObject(name)
{
    StepDescriptors& steps = StepDescriptors::Get();
    AddParameter(shape, "Shape", &steps.shape, Value(0));
    AddParameter(offset, "Offset", &steps.shapeOffset, Value(0));
    AddParameter(level, "Level", &steps.shapeLevel, Value(initialLevel));
    AddParameter(startPhase, "Start Phase", &steps.shapePhase, Value(0));
    // Scale by Gate starts on (1), and the fallback in RecallDefaultSettings restores the same 1.
    AddParameter(scaleByGate, "Scale by Gate", &SharedDescriptors::Get().boolFixed, Value(1));
}

ShapeStep::~ShapeStep() = default;

bool ShapeStep::RecallDefaultSettings()
{
    // A defaults file that reads wins outright. The initial values below apply only when
    // ReadDefaultSettings returns false.
    if (ReadDefaultSettings())
        return true;
    // Shape and Scale by Gate are reset with false, so whatever children they hold stay. The other
    // four have their children cleared.
    RestoreInitialValue(shape, 0, false);
    RestoreInitialValue(offset, 0, true);
    RestoreInitialValue(level, initialLevel, true);
    RestoreInitialValue(startPhase, 0, true);
    RestoreInitialValue(scaleByGate, 1, false);
    RestoreInitialValue(probability, initialProbability, true);
    return true;
}

void ShapeStep::WriteToMessage(ZelmProtocolMessage::ShapeStep& message)
{
    shape.CopyToIntParameterMessage(*message.mutable_shape());
    offset.CopyToFloatParameterMessage(*message.mutable_offset());
    level.CopyToFloatParameterMessage(*message.mutable_level());
    startPhase.CopyToFloatParameterMessage(*message.mutable_start_phase_degrees());
    probability.CopyToFloatParameterMessage(*message.mutable_probability_unsigned_percent());
    scaleByGate.CopyToBoolParameterMessage(*message.mutable_scale_by_gate());
}

void ShapeStep::ReadFromMessage(const ZelmProtocolMessage::ShapeStep& message)
{
    // An absent level reads as 0, not as the new-step 1.00: stored steps always carry it.
    shape.CopyFromIntParameterMessage(message.shape());
    offset.CopyFromFloatParameterMessage(message.offset());
    level.CopyFromFloatParameterMessage(message.level());
    startPhase.CopyFromFloatParameterMessage(message.start_phase_degrees());
    ReadProbability(message.has_probability_unsigned_percent(), message.probability_unsigned_percent());
    // When the field is absent the current setting stays, rather than taking the message's
    // default.
    if (message.has_scale_by_gate())
        scaleByGate.CopyFromBoolParameterMessage(message.scale_by_gate());
}

} // namespace Corvane
