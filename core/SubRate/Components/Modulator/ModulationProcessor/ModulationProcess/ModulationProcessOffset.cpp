/*
 * Implements the offset process: each lane becomes level times input plus offset. Both parameters
 * are held as integers in hundredths of a percent, scaled by 0.0001, and saved as float fields of
 * the offset message.
 */
#include "SubRate/Components/Modulator/ModulationProcessor/ModulationProcess/ModulationProcessOffset.h"

#include "Parameter/Static/ModulationProcessorDescriptors.h"

namespace Corvane
{

ModulationProcessOffset::ModulationProcessOffset()
    : TypedModulationProcess("")
{
    ModulationProcessorDescriptors& descriptors = ModulationProcessorDescriptors::Get();
    // A level of 10000 is a gain of 1.0, so a new offset stage passes its input unchanged.
    AddParameter(level, "Level", &descriptors.offsetLevel, Value(10000));
    AddParameter(offset, "Offset", &descriptors.offsetOffset, Value(0));
}

void ModulationProcessOffset::Process(FloatLanes& output, const FloatLanes& input,
                                      const ModulationSourceData*, ModulationProcessBaseSubRateParams*,
                                      const IntLanes&)
{
    // Example: a level of 15000 and an offset of -2500 turn an input of 0.4 into 1.5 x 0.4 - 0.25
    // = 0.35.
    const float gain = static_cast<float>(level.GetIntValue()) * 0.0001f;
    const float shift = static_cast<float>(offset.GetIntValue()) * 0.0001f;
    for (size_t lane = 0; lane < 4; ++lane)
        output[lane] = gain * input[lane] + shift;
}

void ModulationProcessOffset::WriteToMessage(ZelmProtocolMessage::ModulationProcessOffset& message)
{
    message.set_level_signed_percent(GetStoredFloat(level));
    message.set_offset_signed_percent(GetStoredFloat(offset));
}

void ModulationProcessOffset::ReadFromMessage(const ZelmProtocolMessage::ModulationProcessOffset& message)
{
    SetFromStoredFloat(level, message.level_signed_percent());
    SetFromStoredFloat(offset, message.offset_signed_percent());
}

} // namespace Corvane
