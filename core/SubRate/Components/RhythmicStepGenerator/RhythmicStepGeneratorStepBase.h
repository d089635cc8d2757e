#pragma once

#include "Object/ServerObject.h"
#include "Parameter/IntParameter.h"

namespace Corvane
{

/** The base of every step of a step generator's lanes: a server object whose first child is the
    step's "Probability" (0 to 100 percent, modulatable), against which the sequence draws whether
    the step plays.
*/
class RhythmicStepGeneratorStepBase : public ServerObject
{
public:
    explicit RhythmicStepGeneratorStepBase(const char* name);
    ~RhythmicStepGeneratorStepBase() override;

    /** The probability for one voice lane, modulations applied. */
    int32_t GetProbability(const ModulationSourceData* voices, int32_t lane);

    IntParameter& GetProbabilityParameter() { return probability; }

protected:
    IntParameter probability;
};

} // namespace Corvane
