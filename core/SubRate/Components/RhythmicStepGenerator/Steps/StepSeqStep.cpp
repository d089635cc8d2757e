/*
 * Builds a step-sequence step and stores it in the step's message. After the base's probability it
 * holds a value mode, a signed step value starting at 100 and a transition type. Without a
 * defaults file, those values are reset. The value mode is written as a bare enum number and read
 * back with a range check. Probability and transition type are read only when present.
 */
#include "SubRate/Components/RhythmicStepGenerator/Steps/StepSeqStep.h"

#include "Parameter/Static/SharedDescriptors.h"
#include "Parameter/Static/StepDescriptors.h"

namespace Corvane
{

namespace
{

// ReadFromMessage keeps only stored modes 0 to 3; any other number falls back to mode 0.
constexpr int32_t numValueModes = 4;

} // namespace

StepSeqStep::StepSeqStep(const char* name)
    : StorableServerObject(name)
{
    StepDescriptors& steps = StepDescriptors::Get();
    AddParameter(valueMode, "Value Mode", &steps.valueMode, Value(0));
    AddParameter(stepValue, "Step Value", &SharedDescriptors::Get().percentSigned, Value(100));
    AddParameter(stepTransitionType, "Step Transition Type", &steps.stepSequencerStepTransition, Value(0));
}

StepSeqStep::~StepSeqStep() = default;

bool StepSeqStep::RecallDefaultSettings()
{
    if (ReadDefaultSettings())
        return true;
    RestoreInitialValue(stepValue, 100, true);
    RestoreInitialValue(valueMode, 0, false);
    RestoreInitialValue(stepTransitionType, 0, false);
    RestoreInitialValue(probability, initialProbability, true);
    return true;
}

void StepSeqStep::WriteToMessage(ZelmProtocolMessage::StepSeqStep& message)
{
    // The mode travels as its list position, not through the enum's own numbering.
    message.set_value_mode(
        static_cast<ZelmProtocolMessage::StepSeqStep::ValueMode>(valueMode.GetValue().GetInt()));
    stepValue.CopyToFloatParameterMessage(*message.mutable_value_signed_percent());
    probability.CopyToFloatParameterMessage(*message.mutable_probability_unsigned_percent());
    stepTransitionType.CopyToIntParameterMessage(*message.mutable_step_transition_type());
}

void StepSeqStep::ReadFromMessage(const ZelmProtocolMessage::StepSeqStep& message)
{
    const int32_t storedMode = message.value_mode();
    // Example: a stored mode of 4 or -1 fails the check and becomes 0, while a stored 2 stays 2.
    // The mode is set directly because the message holds a plain enum, not a parameter message.
    valueMode.SetValue(Value(storedMode >= 0 && storedMode < numValueModes ? storedMode : 0),
                       directChangeMode);
    stepValue.CopyFromFloatParameterMessage(message.value_signed_percent());
    ReadProbability(message.has_probability_unsigned_percent(), message.probability_unsigned_percent());
    if (message.has_step_transition_type())
        stepTransitionType.CopyFromIntParameterMessage(message.step_transition_type());
}

} // namespace Corvane
