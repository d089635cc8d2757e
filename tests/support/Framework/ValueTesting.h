#pragma once

// Values for the parameter tests: GoogleTest shows a Corvane::Value as its kind and text instead of
// its bytes, and the kinds without a constructor get one-line builders.

#include "Parameter/Value.h"

#include <ostream>

namespace Corvane
{

inline void PrintTo(const Value& value, std::ostream* os)
{
    *os << "kind " << static_cast<int>(value.GetKind()) << " \"" << value.ToText() << "\"";
}

} // namespace Corvane

namespace ValueTesting
{

inline Corvane::Value FloatValue(float number)
{
    Corvane::Value value;
    value.SetFloat(number);
    return value;
}

inline Corvane::Value Int64Value(int64_t number)
{
    Corvane::Value value;
    value.SetInt64(number);
    return value;
}

} // namespace ValueTesting
