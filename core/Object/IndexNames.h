#pragma once

#include <cstdint>

namespace Corvane
{

/** The constant name of a position among a group's children or a parameter's modulations: "0" to
    "2999", and ">2999" for every position beyond. Server objects keep the pointer they are given as
    their name, so these texts live as long as the program.
*/
const char* GetIndexName(int32_t index);

/** The number of distinct index names before ">2999". */
constexpr int32_t numIndexNames = 3000;

} // namespace Corvane
