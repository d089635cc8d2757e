/*
 * Implements a macro's source side. UpdateValue samples the value parameter once per block into
 * two atomics, moving the old current value into previous. GetValue returns one of the two values
 * in every lane. The selector list records which selectors point at the macro.
 */
#include "SubRate/Modulation/Macros/MacroModulationSource.h"

#include "Parameter/Objects/IntParameter.h"
#include "Parameter/Objects/StringParameter.h"

namespace Corvane
{

MacroModulationSource::MacroModulationSource(IntParameter& valueParameter, StringParameter& nameParameter)
    : ModulationSource("Macro")
    , value(valueParameter)
    , macroName(&nameParameter)
{
}

MacroModulationSource::MacroModulationSource(IntParameter& valueParameter)
    : ModulationSource("Macro")
    , value(valueParameter)
{
}

FloatLanes MacroModulationSource::GetValue(const ModulationSourceData* data, int32_t)
{
    // Data that asks for alternate values gets the previous block's value. Null data gets the
    // current value.
    const float macroValue =
        data != nullptr && data->UsesAlternateValues() ? previousValue.load() : currentValue.load();
    return AllLanes(macroValue);
}

std::string MacroModulationSource::GetSourceName(int32_t)
{
    // The protected constructor leaves no name parameter, so such a macro is reported as plain
    // "Macro".
    if (macroName == nullptr)
        return "Macro";
    return std::string("Macro ") + macroName->GetValue().GetText();
}

void MacroModulationSource::AddSelector(ModulationSourceSelector* selector)
{
    selectors.Add(selector);
}

void MacroModulationSource::RemoveSelector(ModulationSourceSelector* selector)
{
    selectors.Remove(selector);
}

void MacroModulationSource::UpdateValue(const ModulationSourceData* data)
{
    // The old value must be saved before the store below overwrites it.
    previousValue.store(currentValue.load());
    // All four lanes are requested at scale 1, and only lane 0 is kept.
    currentValue.store(value.GetScaledModulatedValues(data, {1.0f, 1.0f, 1.0f, 1.0f})[0]);
}

} // namespace Corvane
