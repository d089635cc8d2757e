/*
 * Reports the parameter as never editable and stores any non-zero integer as true.
 */
#include "Parameter/ReadOnlyBoolParameter.h"

namespace Corvane
{

bool ReadOnlyBoolParameter::IsValueEditable()
{
    return false;
}

void ReadOnlyBoolParameter::StoreValue(const Value& newValue)
{
    value = newValue.GetInt() != 0;
}

} // namespace Corvane
