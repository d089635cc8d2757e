#pragma once

// The names of an object's children in order, the shape most model tests compare.

#include "Object/Object.h"

#include <cstdint>
#include <string>
#include <vector>

namespace ObjectTesting
{

inline std::vector<std::string> ChildNames(Corvane::Object& object)
{
    std::vector<std::string> names;
    for (int32_t i = 0; i < object.GetNumChildren(); ++i)
        names.emplace_back(object.GetChild(i)->GetName());
    return names;
}

} // namespace ObjectTesting
