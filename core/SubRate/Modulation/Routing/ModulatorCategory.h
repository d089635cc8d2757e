#pragma once

#include <cstdint>

namespace Corvane
{

/** The category of a modulation source, which decides the filtered source list that offers it.

    GetCategory answers the number, and the number is the index of the list in its context and of
    the list's name ("Off", "EG", "LFO", "KeyTrack", "Other"), so the values are fixed.
*/
enum class ModulatorCategory : int32_t
{
    Off = 0,
    EG = 1,
    LFO = 2,
    KeyTrack = 3,
    Other = 4
};

/** One filtered list per category. */
constexpr int32_t numModulatorCategories = 5;

/** The number GetCategory answers for the category. */
constexpr int32_t CategoryIndex(ModulatorCategory category)
{
    return static_cast<int32_t>(category);
}

static_assert(CategoryIndex(ModulatorCategory::Other) == numModulatorCategories - 1,
              "the categories number the filtered lists from 0 without a gap");

} // namespace Corvane
