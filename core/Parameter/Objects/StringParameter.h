#pragma once

#include "Parameter/ParameterBaseWithValue.h"

#include <Poco/UUID.h>

#include <string>

namespace Corvane
{

/** A parameter that holds a text. */
class StringParameter : public ParameterBaseWithValue<std::string>
{
public:
    /** The value's text, empty for any other kind. */
    void StoreValue(const Value& newValue) override;
};

//==============================================================================
/** A parameter that holds a UUID, a reference to a stored object. */
class UuidParameter : public ParameterBaseWithValue<Poco::UUID>
{
public:
    /** The value's UUID, the nil UUID for any other kind. */
    void StoreValue(const Value& newValue) override;
};

} // namespace Corvane
