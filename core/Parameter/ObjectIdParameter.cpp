/*
 * Stores 64-bit object and database ids. Any value that is not of the Int64 kind is stored as 0.
 */
#include "Parameter/ObjectIdParameter.h"

namespace Corvane
{

namespace
{

int64_t Int64Of(const Value& value)
{
    return value.GetKind() == Value::Int64 ? value.ToInt64() : 0;
}

} // namespace

void ObjectIdParameter::StoreValue(const Value& newValue)
{
    value = Int64Of(newValue);
}

void DatabaseIdParameter::StoreValue(const Value& newValue)
{
    value = Int64Of(newValue);
}

} // namespace Corvane
