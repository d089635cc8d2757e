#pragma once

#include "Parameter/Objects/IntParameter.h"
#include "SubRate/Modulation/Macros/MacroModulationSource.h"

#include <string>

namespace Corvane
{

/** A built-in macro of a program: an integer parameter that is at the same time a modulation
    source, named "Macro " and the parameter's name. Its owner initialises it like any parameter and
    takes its value for each block with UpdateValue.
*/
class MacroParameterModulationSource : public IntParameter, public MacroModulationSource
{
public:
    MacroParameterModulationSource();

    // Both bases have a name and a value.
    using IntParameter::GetName;
    using IntParameter::GetValue;
    using MacroModulationSource::GetValue;

    /** "Macro " followed by the parameter's name. */
    std::string GetSourceName(int32_t sourceId) override;
};

} // namespace Corvane
