#pragma once

// One-line access to an object's integer value, as the model tests set and read parameters: set
// directly (no undo, no smoothing) and read back as stored.

#include "Object/ServerObject.h"
#include "Parameter/Value.h"

#include <cstdint>

namespace ObjectTesting
{

/** The change mode of a direct edit, which most model tests make. */
inline constexpr Corvane::ChangeMode direct = Corvane::ServerObject::directChangeMode;

inline void Set(Corvane::ServerObject& parameter, int32_t value)
{
    parameter.SetValue(Corvane::Value(value), direct);
}

inline int32_t ValueOf(Corvane::ServerObject& parameter)
{
    return parameter.GetValue().GetInt();
}

} // namespace ObjectTesting
