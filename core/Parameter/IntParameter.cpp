#include "Parameter/IntParameter.h"

namespace Corvane
{

IntParameter::~IntParameter()
{
    PrepareForDestruction();
}

void IntParameter::StoreValue(const Value& newValue)
{
    StoreIntegerValue(newValue.GetInt());
}

BoolParameter::~BoolParameter()
{
    PrepareForDestruction();
}

void BoolParameter::StoreValue(const Value& newValue)
{
    StoreIntegerValue(newValue.GetInt() != 0 ? 1 : 0);
}

//==============================================================================
bool ReadOnlyIntParameter::IsValueEditable()
{
    return false;
}

void ReadOnlyIntParameter::StoreValue(const Value& newValue)
{
    value = newValue.GetInt();
}

} // namespace Corvane
