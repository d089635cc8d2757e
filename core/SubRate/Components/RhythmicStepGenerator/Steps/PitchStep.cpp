/*
 * Builds a pitch lane step from the shared pitch values with the pitch step descriptors. It stores
 * and recalls the step through those values plus its probability.
 */
#include "SubRate/Components/RhythmicStepGenerator/Steps/PitchStep.h"

#include "Parameter/Static/StepDescriptors.h"

namespace Corvane
{

PitchStep::PitchStep(const char* name)
    : StorableServerObject(name)
{
    StepDescriptors& steps = StepDescriptors::Get();
    values.AddTo(*this, &steps.pitchStepTranspose, &steps.pitchStepTransition);
}

PitchStep::~PitchStep() = default;

bool PitchStep::RecallDefaultSettings()
{
    if (ReadDefaultSettings())
        return true;
    // Without a defaults file, the three pitch values and the probability are set back to their
    // initial values.
    values.Restore(probability);
    return true;
}

void PitchStep::WriteToMessage(ZelmProtocolMessage::PitchStep& message)
{
    values.Write(message);
    probability.CopyToFloatParameterMessage(*message.mutable_probability_unsigned_percent());
}

void PitchStep::ReadFromMessage(const ZelmProtocolMessage::PitchStep& message)
{
    values.Read(message);
    // The probability is handed over together with the flag that says whether the message holds
    // it.
    ReadProbability(message.has_probability_unsigned_percent(), message.probability_unsigned_percent());
}

} // namespace Corvane
