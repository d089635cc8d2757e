/*
 * Adds, resets and describes the three parameters that both pitch step kinds share. Only the
 * transpose and transition descriptors are passed in; "Tune" always uses the shared pitch
 * modulation tune descriptor.
 */
#include "SubRate/Components/RhythmicStepGenerator/Steps/PitchStepValues.h"

#include "Parameter/Static/StepDescriptors.h"
#include "SubRate/Components/RhythmicStepGenerator/Steps/RhythmicStepGeneratorStepBase.h"

#include <utility>

namespace Corvane
{

void PitchStepValues::AddTo(ServerObject& step, ParameterDescriptor* transposeDescriptor,
                            ParameterDescriptor* transitionDescriptor)
{
    // All three parameters start at 0, which matches the values that Restore writes back.
    step.AddParameter(transpose, "Transpose", transposeDescriptor, Value(0));
    step.AddParameter(tune, "Tune", &StepDescriptors::Get().pitchModTune, Value(0));
    step.AddParameter(stepTransitionType, "Step Transition Type", transitionDescriptor, Value(0));
}

void PitchStepValues::Restore(IntParameter& probability)
{
    // The transition cannot be modulated; the others lose their modulations.
    const std::pair<ParameterBase*, int32_t> initial[] = {
        {&transpose, 0},
        {&tune, 0},
        {&stepTransitionType, 0},
        {&probability, RhythmicStepGeneratorStepBase::initialProbability}};
    for (const auto& [parameter, value] : initial)
    {
        parameter->SetValue(Value(value), ServerObject::directChangeMode);
        if (parameter != &stepTransitionType)
            parameter->SetNumChildren(0);
    }
}

} // namespace Corvane
