/*
 * Implements the scale process on the shared one-source base, which receives the source and amount
 * names and the amount descriptor here. This file supplies only the per-lane formula and the scale
 * message's field names.
 */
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
    // CombineLanes hands the lambda each lane's scaled source, input factor and input; e.g. 0.25
    // and 1.0 with an input of 0.8 give 1.25 x 0.8 = 1.0.
    CombineLanes(output, input, data,
                 [](float scaledSource, float inputFactor, float in)
                 { return (scaledSource + inputFactor) * in; });
}

void ModulationProcessScale::WriteToMessage(ZelmProtocolMessage::ModulationProcessScale& message)
{
    // The amount is written through the message's own setter, passed as a member pointer.
    WriteFields(message, *message.mutable_scale_source(),
                &ZelmProtocolMessage::ModulationProcessScale::set_scale_source_amount_signed_percent);
}

void ModulationProcessScale::ReadFromMessage(const ZelmProtocolMessage::ModulationProcessScale& message)
{
    ReadFields(message, message.scale_source(), message.scale_source_amount_signed_percent());
}

} // namespace Corvane
