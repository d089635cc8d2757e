/*
 * Copies the text or the UUID out of a Value into the typed store.
 */
#include "Parameter/Objects/StringParameter.h"

namespace Corvane
{

void StringParameter::StoreValue(const Value& newValue)
{
    value = newValue.GetText();
}

void UuidParameter::StoreValue(const Value& newValue)
{
    value = newValue.GetUuid();
}

} // namespace Corvane
