#pragma once

// Lets GoogleTest show a Corvane::Value as its kind and text instead of its bytes.

#include "Parameter/Value.h"

#include <ostream>

namespace Corvane
{

inline void PrintTo(const Value& value, std::ostream* os)
{
    *os << "kind " << static_cast<int>(value.GetKind()) << " \"" << value.ToText() << "\"";
}

} // namespace Corvane
