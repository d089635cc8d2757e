/*
 * Keeps the settings of a process kind as serialized bytes and writes them back unchanged, while
 * passing its input straight through.
 */
#include "SubRate/Components/Modulator/ModulationProcessor/ModulationProcess/StoredModulationProcess.h"

#include <google/protobuf/message.h>

namespace Corvane
{

StoredModulationProcess::StoredModulationProcess()
    : ModulationProcessBase("")
{
}

void StoredModulationProcess::Process(FloatLanes& output, const FloatLanes& input,
                                      const ModulationSourceData*, ModulationProcessBaseSubRateParams*,
                                      const IntLanes&)
{
    // No processing: the chain sees this position as transparent.
    output = input;
}

void StoredModulationProcess::WriteToMessage(google::protobuf::Message& message)
{
    // The bytes came from a message of this very type, so they parse.
    message.ParseFromString(storedSettings);
}

void StoredModulationProcess::ReadFromMessage(const google::protobuf::Message& message)
{
    // Takes whatever message it is given, without checking its type, and keeps its serialized
    // form.
    storedSettings = message.SerializeAsString();
}

} // namespace Corvane
