#pragma once

#include "Parameter/ParameterBase.h"

#include <Poco/UUID.h>

#include <cstdint>
#include <string>
#include <type_traits>

namespace Corvane
{

/** A parameter that keeps its value as a T: a 32-bit or 64-bit integer, a text, a UUID or a bool.
    GetValue answers the matching Value kind (a bool as the int32 0 or 1); the concrete classes
    convert incoming values in StoreValue.
*/
template <typename T> class ParameterBaseWithValue : public ParameterBase
{
public:
    Value GetValue() override
    {
        Value result;
        if constexpr (std::is_same_v<T, bool>)
            result.SetInt(value ? 1 : 0);
        else if constexpr (std::is_same_v<T, int32_t>)
            result.SetInt(value);
        else if constexpr (std::is_same_v<T, int64_t>)
            result.SetInt64(value);
        else if constexpr (std::is_same_v<T, std::string>)
            result.SetString(value);
        else if constexpr (std::is_same_v<T, Poco::UUID>)
            result.SetUuid(value);
        return result;
    }

protected:
    T value{};
};

} // namespace Corvane
