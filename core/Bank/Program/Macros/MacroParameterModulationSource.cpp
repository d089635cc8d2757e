/*
 * Makes a program macro's integer parameter its own modulation source: the source base is handed
 * the parameter to read, and the source name comes from the parameter's name.
 */
#include "Bank/Program/Macros/MacroParameterModulationSource.h"

namespace Corvane
{

MacroParameterModulationSource::MacroParameterModulationSource()
    : MacroModulationSource(static_cast<IntParameter&>(*this))
{
}

std::string MacroParameterModulationSource::GetSourceName(int32_t)
{
    const char* parameterName = IntParameter::GetName();
    // A null parameter name leaves just "Macro ".
    return std::string("Macro ") + (parameterName != nullptr ? parameterName : "");
}

} // namespace Corvane
