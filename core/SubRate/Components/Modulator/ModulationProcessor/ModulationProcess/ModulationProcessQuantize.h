#pragma once

#include "Parameter/Objects/IntParameter.h"
#include "SubRate/Components/Modulator/ModulationProcessor/ModulationProcess/ModulationProcessQuantize.pb.h"
#include "SubRate/Components/Modulator/ModulationProcessor/ModulationProcess/TypedModulationProcess.h"

namespace Corvane
{

/** "Quantize": rounds the input to 2n + 1 levels from -1 to 1 in steps of 1/n, n being "Steps"
    (1 to 32). The top level is reached from n / (n + 1) on, so each level covers an equal share of
    the input range.
*/
class ModulationProcessQuantize
    : public TypedModulationProcess<ZelmProtocolMessage::ModulationProcessQuantize>
{
public:
    ModulationProcessQuantize();

    void Process(FloatLanes& output, const FloatLanes& input, const ModulationSourceData* data,
                 ModulationProcessBaseSubRateParams* state, const IntLanes& laneMask) override;

    using TypedModulationProcess::ReadFromMessage;
    using TypedModulationProcess::WriteToMessage;
    void WriteToMessage(ZelmProtocolMessage::ModulationProcessQuantize& message) override;
    void ReadFromMessage(const ZelmProtocolMessage::ModulationProcessQuantize& message) override;

    IntParameter& GetStepsParameter() { return steps; }

private:
    IntParameter steps;
};

} // namespace Corvane
