/*
 * Builds a sequencer pitch step from the shared pitch values with the sequencer's own transpose
 * and transition descriptors. It writes and reads that step with its probability and its step type
 * number.
 */
#include "SubRate/Components/RhythmicStepGenerator/Steps/PitchSequencerStep.h"

#include "Parameter/Static/StepDescriptors.h"

namespace Corvane
{

PitchSequencerStep::PitchSequencerStep(const char* name)
    : StorableServerObject(name)
{
    StepDescriptors& steps = StepDescriptors::Get();
    values.AddTo(*this, &steps.sequencerStepTranspose, &steps.sequencerStepTransition);
}

PitchSequencerStep::~PitchSequencerStep() = default;

bool PitchSequencerStep::RecallDefaultSettings()
{
    // A defaults file takes precedence. Otherwise only the shared values and the probability are
    // reset, and the step type number stays as it was; true is returned either way.
    if (ReadDefaultSettings())
        return true;
    values.Restore(probability);
    return true;
}

void PitchSequencerStep::WriteToMessage(ZelmProtocolMessage::PitchSequencerStep& message)
{
    values.Write(message);
    probability.CopyToFloatParameterMessage(*message.mutable_probability_unsigned_percent());
    message.mutable_step_type()->set_value(GetStepType());
    // Calling the mutable accessor creates the step type's modulation list, so every written
    // message carries one, empty.
    message.mutable_step_type()->mutable_modulation_list();
}

void PitchSequencerStep::ReadFromMessage(const ZelmProtocolMessage::PitchSequencerStep& message)
{
    values.Read(message);
    ReadProbability(message.has_probability_unsigned_percent(), message.probability_unsigned_percent());
    // A message without a step type leaves the current number in place.
    if (message.has_step_type())
        stepType.store(message.step_type().value(), std::memory_order_relaxed);
}

} // namespace Corvane
