#pragma once

#include "SubRate/Components/Modulator/ModulationProcessor/ModulationProcess/ModulationProcessSum.pb.h"
#include "SubRate/Components/Modulator/ModulationProcessor/ModulationProcess/ModulationProcessWithSource.h"

namespace Corvane
{

/** "Sum": mixes the input with a source: y = source amount x source + main input amount x input. */
class ModulationProcessSum : public ModulationProcessWithSource<ZelmProtocolMessage::ModulationProcessSum>
{
public:
    explicit ModulationProcessSum(ServerObject* slot);

    void Process(FloatLanes& output, const FloatLanes& input, const ModulationSourceData* data,
                 ModulationProcessBaseSubRateParams* state, const IntLanes& laneMask) override;

    using TypedModulationProcess::ReadFromMessage;
    using TypedModulationProcess::WriteToMessage;
    void WriteToMessage(ZelmProtocolMessage::ModulationProcessSum& message) override;
    void ReadFromMessage(const ZelmProtocolMessage::ModulationProcessSum& message) override;
};

} // namespace Corvane
