#pragma once

#include "SubRate/Components/Modulator/ModulationProcessor/ModulationProcess/ModulationProcessBase.h"

namespace Corvane
{

/** The process of a slot whose type is "Off": no parameters, and its output is its input. */
class ModulationProcessOff : public ModulationProcessBase
{
public:
    ModulationProcessOff();

    void Process(FloatLanes& output, const FloatLanes& input, const ModulationSourceData* data,
                 ModulationProcessBaseSubRateParams* state, const IntLanes& laneMask) override;

    /** Its message is empty: nothing to write or read. */
    void WriteToMessage(google::protobuf::Message& message) override;
    void ReadFromMessage(const google::protobuf::Message& message) override;
};

} // namespace Corvane
