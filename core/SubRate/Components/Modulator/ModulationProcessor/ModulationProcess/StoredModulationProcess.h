#pragma once

#include "SubRate/Components/Modulator/ModulationProcessor/ModulationProcess/ModulationProcessBase.h"

#include <string>

namespace Corvane
{

/** Stands in for a process kind whose processing is not built yet (gate, offset, scale, shape,
    smooth, sum, quantize): it keeps the settings it read, so that a stored chain is written back
    as it was, and passes its input on unchanged. The slots create the real kind instead once it
    exists.
*/
class StoredModulationProcess : public ModulationProcessBase
{
public:
    StoredModulationProcess();

    void Process(FloatLanes& output, const FloatLanes& input, const ModulationSourceData* data,
                 ModulationProcessBaseSubRateParams* state, const IntLanes& laneMask) override;

    /** Writes back the settings it read; nothing when it read none. */
    void WriteToMessage(google::protobuf::Message& message) override;
    void ReadFromMessage(const google::protobuf::Message& message) override;

    /** The settings in their stored form. */
    const std::string& GetStoredSettings() const { return storedSettings; }

private:
    std::string storedSettings;
};

} // namespace Corvane
