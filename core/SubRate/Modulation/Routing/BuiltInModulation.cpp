#include "SubRate/Modulation/Routing/BuiltInModulation.h"

namespace Corvane
{

BuiltInModulation::SimpleIntensityModulation::SimpleIntensityModulation(const char* modulationName,
                                                                        ServerObject* target,
                                                                        int32_t filterIndex)
    : StorableServerObject(modulationName, target, target != nullptr ? target->GetModulationScope() : nullptr,
                           filterIndex)
{
}

void BuiltInModulation::SimpleIntensityModulation::WriteToMessage(ZelmProtocolMessage::Modulation& message)
{
    WriteBaseToMessage(message);
}

void BuiltInModulation::SimpleIntensityModulation::ReadFromMessage(
    const ZelmProtocolMessage::Modulation& message)
{
    ReadBaseFromMessage(message);
}

} // namespace Corvane
