/*
 * Both id parameters store the incoming Value's 64-bit integer as their id.
 */
#include "Parameter/Objects/ObjectIdParameter.h"

namespace Corvane
{

void ObjectIdParameter::StoreValue(const Value& newValue)
{
    value = newValue.GetInt64();
}

void DatabaseIdParameter::StoreValue(const Value& newValue)
{
    value = newValue.GetInt64();
}

} // namespace Corvane
