/*
 * Declares the offset process: two integer parameters, level and offset, a per-lane Process that
 * needs no state, and reading and writing of the typed offset message.
 */
#pragma once

#include "Parameter/Objects/IntParameter.h"
#include "SubRate/Components/Modulator/ModulationProcessor/ModulationProcess/ModulationProcessOffset.pb.h"
#include "SubRate/Components/Modulator/ModulationProcessor/ModulationProcess/TypedModulationProcess.h"

namespace Corvane
{

/** "Offset": y = level x input + offset, both up to 200 % either way. */
class ModulationProcessOffset : public TypedModulationProcess<ZelmProtocolMessage::ModulationProcessOffset>
{
public:
    ModulationProcessOffset();

    void Process(FloatLanes& output, const FloatLanes& input, const ModulationSourceData* data,
                 ModulationProcessBaseSubRateParams* state, const IntLanes& laneMask) override;

    using TypedModulationProcess::ReadFromMessage;
    using TypedModulationProcess::WriteToMessage;
    // Writes each parameter's stored value into its float field; ReadFromMessage sets them back
    // from the same two fields.
    void WriteToMessage(ZelmProtocolMessage::ModulationProcessOffset& message) override;
    void ReadFromMessage(const ZelmProtocolMessage::ModulationProcessOffset& message) override;

    IntParameter& GetLevelParameter() { return level; }
    IntParameter& GetOffsetParameter() { return offset; }

private:
    // Gain and shift, read as integers and scaled by 0.0001 in Process.
    IntParameter level;
    IntParameter offset;
};

} // namespace Corvane
