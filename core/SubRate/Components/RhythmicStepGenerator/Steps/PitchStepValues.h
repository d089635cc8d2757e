#pragma once

#include "Object/ServerObject.h"
#include "Parameter/Objects/IntParameter.h"

namespace Corvane
{

/** The values the two pitch step kinds share: "Transpose" in semitones, "Tune" in cents and how the
    lane moves on to the next step. The messages of both kinds hold them under the same field names,
    so one reader and writer serve both.
*/
class PitchStepValues
{
public:
    /** Adds the three parameters to the step, after its "Probability". */
    void AddTo(ServerObject& step, ParameterDescriptor* transposeDescriptor,
               ParameterDescriptor* transitionDescriptor);

    /** The initial values of these and of the step's probability; all but the transition also lose
        their modulations.
    */
    void Restore(IntParameter& probability);

    template <typename Message> void Write(Message& message)
    {
        transpose.CopyToIntParameterMessage(*message.mutable_transpose());
        tune.CopyToFloatParameterMessage(*message.mutable_tune_cents());
        stepTransitionType.CopyToIntParameterMessage(*message.mutable_step_transition_type());
    }

    /** Transpose and tune always (absent reads 0), the transition only when present. */
    template <typename Message> void Read(const Message& message)
    {
        transpose.CopyFromIntParameterMessage(message.transpose());
        tune.CopyFromFloatParameterMessage(message.tune_cents());
        if (message.has_step_transition_type())
            stepTransitionType.CopyFromIntParameterMessage(message.step_transition_type());
    }

    IntParameter transpose;
    IntParameter tune;
    IntParameter stepTransitionType;
};

} // namespace Corvane
