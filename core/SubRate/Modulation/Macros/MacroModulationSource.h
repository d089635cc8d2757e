#pragma once

#include "SubRate/Modulation/Routing/ModulationSource.h"
#include "SubRate/Modulation/Routing/ModulationSourceSelectorList.h"

#include <atomic>

namespace Corvane
{

class IntParameter;
class StringParameter;

/** The source face of a macro: the macro's modulated value, taken once per sub-rate block, with the
    value of the block before for data that reads the alternate set. It keeps the selectors that
    point at the macro.
*/
class MacroModulationSource : public ModulationSource
{
public:
    /** The parameters belong to the macro; they are read only after it is built. */
    MacroModulationSource(IntParameter& valueParameter, StringParameter& nameParameter);

    FloatLanes GetValue(const ModulationSourceData* data, int32_t outputIndex) override;

    /** "Macro " followed by the macro's name. */
    std::string GetSourceName(int32_t sourceId) override;

    void AddSelector(ModulationSourceSelector* selector) override;
    void RemoveSelector(ModulationSourceSelector* selector) override;

    /** Keeps the current value as the previous one and takes the first lane of the value's
        modulated value for the data. Called once per block before modulations read the macro.
    */
    virtual void UpdateValue(const ModulationSourceData* data);

    /** The value taken at the latest update, and the one taken at the update before. */
    float GetLatestValue() const { return currentValue.load(); }
    float GetPreviousValue() const { return previousValue.load(); }

    ModulationSourceSelectorList& GetSelectorList() { return selectors; }

protected:
    /** For a macro without a name parameter; the subclass composes its source name. */
    explicit MacroModulationSource(IntParameter& valueParameter);

private:
    IntParameter& value;
    StringParameter* macroName = nullptr;
    std::atomic<float> currentValue{0.0f};
    std::atomic<float> previousValue{0.0f};
    ModulationSourceSelectorList selectors;
};

} // namespace Corvane
