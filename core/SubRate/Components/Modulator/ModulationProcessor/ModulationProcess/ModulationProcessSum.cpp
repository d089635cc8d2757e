#include "SubRate/Components/Modulator/ModulationProcessor/ModulationProcess/ModulationProcessSum.h"

#include "Parameter/Static/ModulationProcessorDescriptors.h"

namespace Corvane
{

ModulationProcessSum::ModulationProcessSum(ServerObject* slot)
    : ModulationProcessWithSource(slot, "Sum Source", "Sum Source Amount",
                                  &ModulationProcessorDescriptors::Get().sumAmount)
{
}

void ModulationProcessSum::Process(FloatLanes& output, const FloatLanes& input,
                                   const ModulationSourceData* data, ModulationProcessBaseSubRateParams*,
                                   const IntLanes&)
{
    const FloatLanes s = ReadSource(source, data);
    const float sourceFactor = Factor(sourceAmount);
    const float inputFactor = Factor(mainInputAmount);
    for (size_t lane = 0; lane < 4; ++lane)
        output[lane] = sourceFactor * s[lane] + inputFactor * input[lane];
}

void ModulationProcessSum::WriteToMessage(ZelmProtocolMessage::ModulationProcessSum& message)
{
    message.set_main_input_amount_signed_percent(GetStoredFloat(mainInputAmount));
    source.WriteToMessage(*message.mutable_sum_source());
    message.set_sum_source_amount_signed_percent(GetStoredFloat(sourceAmount));
}

void ModulationProcessSum::ReadFromMessage(const ZelmProtocolMessage::ModulationProcessSum& message)
{
    SetFromStoredFloat(mainInputAmount, message.main_input_amount_signed_percent());
    source.ReadFromMessage(message.sum_source(), 0);
    SetFromStoredFloat(sourceAmount, message.sum_source_amount_signed_percent());
}

} // namespace Corvane
