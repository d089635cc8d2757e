#pragma once

#include "Parameter/ParameterBaseWithValue.h"

namespace Corvane
{

/** A parameter that holds the 64-bit id of another object. */
class ObjectIdParameter : public ParameterBaseWithValue<int64_t>
{
public:
    /** The value's int64, 0 for any other kind. */
    void StoreValue(const Value& newValue) override;
};

//==============================================================================
/** A parameter that holds the row id of a sound-database record. */
class DatabaseIdParameter : public ParameterBaseWithValue<int64_t>
{
public:
    void StoreValue(const Value& newValue) override;
};

} // namespace Corvane
