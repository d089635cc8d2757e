/*
 * Mixes the input with a second source, lane by lane, as the source times its amount plus the
 * input times the main input amount. The shared parts come from ModulationProcessWithSource; this
 * kind supplies the sum and the message fields named after it.
 */
#include "SubRate/Components/Modulator/ModulationProcessor/ModulationProcess/ModulationProcessSum.h"

#include "Parameter/Static/ModulationProcessorDescriptors.h"

namespace Corvane
{

// Both amounts use the same sumAmount descriptor and start at 10000, so a fresh Sum outputs source
// plus input.
ModulationProcessSum::ModulationProcessSum(ServerObject* slot)
    : ModulationProcessWithSource(slot, "Sum Source", "Sum Source Amount",
                                  &ModulationProcessorDescriptors::Get().sumAmount)
{
}

void ModulationProcessSum::Process(FloatLanes& output, const FloatLanes& input,
                                   const ModulationSourceData* data, ModulationProcessBaseSubRateParams*,
                                   const IntLanes&)
{
    // Example: source amount 5000 (0.5), source 0.4, main input amount 10000 (1.0), input 0.2
    // gives 0.2 + 0.2 = 0.4.
    CombineLanes(output, input, data,
                 [](float scaledSource, float inputFactor, float in)
                 { return scaledSource + inputFactor * in; });
}

void ModulationProcessSum::WriteToMessage(ZelmProtocolMessage::ModulationProcessSum& message)
{
    // Sum hands over its own source member and amount setter, since the message names them after
    // the kind.
    WriteFields(message, *message.mutable_sum_source(),
                &ZelmProtocolMessage::ModulationProcessSum::set_sum_source_amount_signed_percent);
}

void ModulationProcessSum::ReadFromMessage(const ZelmProtocolMessage::ModulationProcessSum& message)
{
    ReadFields(message, message.sum_source(), message.sum_source_amount_signed_percent());
}

} // namespace Corvane
