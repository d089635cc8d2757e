/*
 * Holds an on/off indicator in an atomic flag that reads back as the integer 1 or 0.
 */
#include "Parameter/Objects/ReadOnlyBoolParameter.h"

namespace Corvane
{

Value ReadOnlyBoolParameter::GetValue()
{
    Value result;
    // Loaded atomically and handed out as the integer 1 or 0.
    result.SetInt(state.load() ? 1 : 0);
    return result;
}

bool ReadOnlyBoolParameter::IsValueEditable()
{
    return false;
}

void ReadOnlyBoolParameter::StoreValue(const Value& newValue)
{
    // Any non-zero integer sets the state on.
    state.store(newValue.GetInt() != 0);
}

} // namespace Corvane
