/*
 * Passes the input lanes straight through, with no parameters, no state beyond the base's default,
 * and nothing to store in the message.
 */
#include "SubRate/Components/Modulator/ModulationProcessor/ModulationProcess/ModulationProcessOff.h"

namespace Corvane
{

ModulationProcessOff::ModulationProcessOff()
    : ModulationProcessBase("")
{
}

void ModulationProcessOff::Process(FloatLanes& output, const FloatLanes& input, const ModulationSourceData*,
                                   ModulationProcessBaseSubRateParams*, const IntLanes&)
{
    output = input;
}

void ModulationProcessOff::WriteToMessage(google::protobuf::Message&) {}

void ModulationProcessOff::ReadFromMessage(const google::protobuf::Message&) {}

} // namespace Corvane
