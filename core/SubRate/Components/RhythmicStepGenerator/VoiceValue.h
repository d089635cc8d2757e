#pragma once

#include "Parameter/Objects/ModulatableIntParameterBase.h"

namespace Corvane
{

/** A parameter's value for one voice (lane 0 to 3) of a voice vector, its modulations applied; the
    plain value without voices or modulations.
*/
inline int32_t GetVoiceValue(ModulatableIntParameterBase& parameter, const ModulationSourceData* voices,
                             int32_t lane)
{
    return parameter.GetModulatedValues(voices)[static_cast<size_t>(lane & 3)];
}

} // namespace Corvane
