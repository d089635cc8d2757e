#pragma once

#include "SubRate/Components/Modulator/ModulationProcessor/ModulationProcess/ModulationProcessScale.pb.h"
#include "SubRate/Components/Modulator/ModulationProcessor/ModulationProcess/ModulationProcessWithSource.h"

namespace Corvane
{

/** "Scale": multiplies the input by a factor that a source can move:
    y = (source amount x source + main input amount) x input.
*/
class ModulationProcessScale : public ModulationProcessWithSource<ZelmProtocolMessage::ModulationProcessScale>
{
public:
    explicit ModulationProcessScale(ServerObject* slot);

    void Process(FloatLanes& output, const FloatLanes& input, const ModulationSourceData* data,
                 ModulationProcessBaseSubRateParams* state, const IntLanes& laneMask) override;

    using TypedModulationProcess::ReadFromMessage;
    using TypedModulationProcess::WriteToMessage;
    void WriteToMessage(ZelmProtocolMessage::ModulationProcessScale& message) override;
    void ReadFromMessage(const ZelmProtocolMessage::ModulationProcessScale& message) override;
};

} // namespace Corvane
