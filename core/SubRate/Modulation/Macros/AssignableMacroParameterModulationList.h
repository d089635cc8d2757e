#pragma once

#include "SubRate/Modulation/Macros/AssignableMacroParameterModulationListBase.h"

namespace Corvane
{

/** The macro list of an owner whose macros are of class T: at most T::maxMacros of them, serving
    the sources from T::firstSourceId on. The performance holds
    AssignableMacroParameterModulationList<PerformanceAssignableMacroParameterModulation> (12 macros,
    259 to 270), a program AssignableMacroParameterModulationList<ProgramAssignableMacroParameterModulation>
    (32 macros, 280 to 311).
*/
template <typename T>
class AssignableMacroParameterModulationList : public AssignableMacroParameterModulationListBase
{
public:
    explicit AssignableMacroParameterModulationList(ModulationContext* ownerContext)
        : AssignableMacroParameterModulationListBase(ownerContext, T::maxMacros, T::firstSourceId)
    {
    }

    /** The macro at a position, or null. */
    T* GetMacroAt(int32_t index) { return static_cast<T*>(GetMacro(index)); }

protected:
    AssignableMacroParameterModulation* CreateMacro(const char* name) override
    {
        return new T(name, this, AssignableMacroParameterModulation::GetStandardDescriptors());
    }
};

} // namespace Corvane
