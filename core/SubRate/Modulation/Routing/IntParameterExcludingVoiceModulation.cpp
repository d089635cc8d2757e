/*
 * Narrows an integer parameter's modulation scope by walking up from the inherited scope past
 * every voice context, so voice sources never reach it.
 */
#include "SubRate/Modulation/Routing/IntParameterExcludingVoiceModulation.h"

#include "SubRate/Modulation/Routing/ModulationContext.h"

namespace Corvane
{

ModulationContext* IntParameterExcludingVoiceModulation::GetModulationScope()
{
    ModulationContext* scope = IntParameter::GetModulationScope();
    // The result is null when the chain holds only voice contexts.
    while (scope != nullptr && scope->IsVoiceContext())
        scope = scope->GetParentContext();
    return scope;
}

} // namespace Corvane
