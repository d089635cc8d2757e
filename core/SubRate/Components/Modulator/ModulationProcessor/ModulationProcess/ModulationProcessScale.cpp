#include "SubRate/Components/Modulator/ModulationProcessor/ModulationProcess/ModulationProcessScale.h"

#include "Parameter/Static/ModulationProcessorDescriptors.h"

namespace Corvane
{

ModulationProcessScale::ModulationProcessScale(ServerObject* slot)
    : ModulationProcessWithSource(slot, "Scale Source", "Scale Source Amount",
                                  &ModulationProcessorDescriptors::Get().scaleAmount)
{
}

void ModulationProcessScale::Process(FloatLanes& output, const FloatLanes& input,
                                     const ModulationSourceData* data, ModulationProcessBaseSubRateParams*,
                                     const IntLanes&)
{
    const FloatLanes s = ReadSource(source, data);
    const float sourceFactor = Factor(sourceAmount);
    const float inputFactor = Factor(mainInputAmount);
    for (size_t lane = 0; lane < 4; ++lane)
        output[lane] = (sourceFactor * s[lane] + inputFactor) * input[lane];
}

void ModulationProcessScale::WriteToMessage(ZelmProtocolMessage::ModulationProcessScale& message)
{
    message.set_main_input_amount_signed_percent(GetStoredFloat(mainInputAmount));
    source.WriteToMessage(*message.mutable_scale_source());
    message.set_scale_source_amount_signed_percent(GetStoredFloat(sourceAmount));
}

void ModulationProcessScale::ReadFromMessage(const ZelmProtocolMessage::ModulationProcessScale& message)
{
    SetFromStoredFloat(mainInputAmount, message.main_input_amount_signed_percent());
    source.ReadFromMessage(message.scale_source(), 0);
    SetFromStoredFloat(sourceAmount, message.scale_source_amount_signed_percent());
}

} // namespace Corvane
