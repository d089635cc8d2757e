/*
 * Builds each slot as a dynamic voice modulator named by its index, with the list's scope and
 * interval.
 */
#include "SubRate/Modulation/Modulators/VoiceModulatorList.h"

namespace Corvane
{

DynamicVoiceModulator* VoiceModulatorList::CreateModulator(int32_t index)
{
    return new DynamicVoiceModulator(GetIndexName(index), GetModulationScope(), GetUpdateInterval());
}

} // namespace Corvane
