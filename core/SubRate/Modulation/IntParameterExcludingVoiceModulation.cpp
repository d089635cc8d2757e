/*
 * Finds a modulation scope that is not a voice context: it climbs from the IntParameter's scope
 * past every voice context to the first ancestor that is not one, or null if there is none.
 */
#include "SubRate/Modulation/IntParameterExcludingVoiceModulation.h"

#include "SubRate/Modulation/ModulationContext.h"

namespace Corvane
{

ModulationContext* IntParameterExcludingVoiceModulation::GetModulationScope()
{
    ModulationContext* scope = IntParameter::GetModulationScope();
    while (scope != nullptr && scope->IsVoiceContext())
        scope = scope->GetParentContext();
    return scope;
}

} // namespace Corvane
