#pragma once

#include "Object/ServerObject.h"
#include "Parameter/Objects/IntParameter.h"

namespace ZelmProtocolMessage
{
class FloatParameter;
} // namespace ZelmProtocolMessage

namespace Corvane
{

/** The base of every step that a step generator's lanes hold in their step lists.

    A step is a server object whose first child is "Probability": the chance, in whole percent, that
    the step plays when its sequence reaches it. The step kinds add their own parameters after it and
    store themselves as their own message; the lane that owns a step decides what its values mean.
    A step holds no per-voice state: which step is current for a voice is the lane's business.
*/
class RhythmicStepGeneratorStepBase : public ServerObject
{
public:
    /** The name is kept as the pointer given (the step lists pass their index names). */
    explicit RhythmicStepGeneratorStepBase(const char* name);
    ~RhythmicStepGeneratorStepBase() override;

    IntParameter& GetProbabilityParameter() { return probability; }

    /** The probability for one voice lane, modulations applied. */
    int32_t GetProbability(const ModulationSourceData* voices, int32_t lane);

    static constexpr int32_t initialProbability = 100;

protected:
    /** A stored probability is taken only when the message has it: a step read from a message
        without one keeps the chance it had.
    */
    void ReadProbability(bool present, const ZelmProtocolMessage::FloatParameter& stored);

    /** Gives a parameter its initial value directly, and takes its modulations away when asked. */
    static void RestoreInitialValue(ParameterBase& parameter, int32_t value, bool dropModulations);

    IntParameter probability;
};

} // namespace Corvane
