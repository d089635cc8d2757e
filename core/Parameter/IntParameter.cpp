#include "Parameter/IntParameter.h"

namespace Corvane
{

IntParameter::~IntParameter()
{
    ForgetAutomation();
}

void IntParameter::StoreValue(const Value& newValue)
{
    StoreIntegerValue(newValue.GetKind() == Value::Int32 ? newValue.ToInt() : 0);
}

BoolParameter::~BoolParameter()
{
    ForgetAutomation();
}

void BoolParameter::StoreValue(const Value& newValue)
{
    StoreIntegerValue(newValue.GetKind() == Value::Int32 && newValue.ToInt() != 0 ? 1 : 0);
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
