#include "Parameter/IntParameter.h"

#include "SubRate/Modulation/Modulation.h"
#include "SubRate/Modulation/ModulationContext.h"
#include "SubRate/Modulation/ModulationMatrix.h"

namespace Corvane
{

void AddModulationRows(ParameterBase& parameter, int32_t firstIndex, int32_t count)
{
    // A parameter outside every modulation context has no matrix to list its modulations in.
    ModulationContext* scope = parameter.GetModulationScope();
    if (scope == nullptr)
        return;
    for (int32_t i = firstIndex; i < firstIndex + count; ++i)
        if (Modulation* modulation = parameter.GetModulation(i))
            scope->GetModulationMatrix().AddRowForModulation(modulation);
}

//==============================================================================
IntParameter::~IntParameter()
{
    ForgetAutomation();
}

void IntParameter::ChildrenAdded(int32_t firstIndex, int32_t count)
{
    AddModulationRows(*this, firstIndex, count);
    RenameChildrenByIndex(firstIndex + count);
}

void IntParameter::StoreValue(const Value& newValue)
{
    StoreIntegerValue(newValue.GetKind() == Value::Int32 ? newValue.ToInt() : 0);
}

bool IntParameter::RequiresEngineSync()
{
    return true;
}

//==============================================================================
BoolParameter::~BoolParameter()
{
    ForgetAutomation();
}

void BoolParameter::ChildrenAdded(int32_t firstIndex, int32_t count)
{
    AddModulationRows(*this, firstIndex, count);
    RenameChildrenByIndex(firstIndex + count);
}

void BoolParameter::StoreValue(const Value& newValue)
{
    StoreIntegerValue(newValue.GetKind() == Value::Int32 && newValue.ToInt() != 0 ? 1 : 0);
}

bool BoolParameter::RequiresEngineSync()
{
    return true;
}

//==============================================================================
bool ReadOnlyIntParameter::IsValueEditable()
{
    return false;
}

void ReadOnlyIntParameter::StoreValue(const Value& newValue)
{
    value = newValue.GetKind() == Value::Int32 ? newValue.ToInt() : 0;
}

} // namespace Corvane
