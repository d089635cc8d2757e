/*
 * Looks up category and sub-category names in a fixed table with one row per category, falling
 * back to a "User N" name where the number is out of range or the row or entry is empty.
 */
#include "Database/SoundDatabase/SoundCategories.h"

namespace Corvane::SoundCategories
{

namespace
{

constexpr int numRows = 18;
constexpr int rowSize = 9;

// Entry 0 is the category's name, entries 1..8 its sub-categories, filled from the front; rows 16 and
// 17 are empty.
constexpr const char* categoryTable[numRows][rowSize] = {
    {"Keyboard", "A.Piano", "Synth E.Piano", "Real E.Piano", "Clav/Harpsi"},
    {"Organ", "E.Organ", "Pipe Organ", "Drawbar Control"},
    {"Bell/Mallet", "Bell", "Mallet"},
    {"Strings", "Ensemble", "Solo"},
    {"Vocal/Airy", "Vocal", "Airy"},
    {"Brass", "Ensemble", "Solo"},
    {"Woodwind/Reed", "Woodwind", "Reed"},
    {"Guitar/Plucked", "A.Guitar", "E.Guitar", "Plucked"},
    {"Bass/Synth Bass", "Synth Bass", "A.Bass", "E.Bass"},
    {"SlowSynth", "Bright", "Dark", "Sweep"},
    {"FastSynth", "Short Release", "Long Release"},
    {"LeadSynth", "Hard", "Soft"},
    {"MotionSynth", "Motion", "Rhythmic"},
    {"SFX", "Natural", "Synthetic"},
    {"Short Decay/Hit", "Short Decay", "Hit"},
    {"Drums", "Natural Drums", "Dance Drums", "Perc"},
    {},
    {},
};

std::string UserName(int32_t category)
{
    return "User " + std::to_string(category);
}

} // namespace

int32_t GetNumSubCategories(int32_t category)
{
    // The unsigned cast turns a negative category into a large value, so one comparison rejects
    // it: -1 becomes 4294967295.
    if (static_cast<uint32_t>(category) > 15)
        return 0;
    int32_t count = 0;
    // Counts the entries after the name up to the first null; "Keyboard" has four and "Organ"
    // three.
    while (count < rowSize - 1 && categoryTable[category][count + 1] != nullptr)
        ++count;
    return count;
}

std::string GetCategoryName(int32_t category)
{
    // Rows 16 and 17 pass the bound but have no name, so category 16 gives "User 16", as does any
    // number past the table.
    if (static_cast<uint32_t>(category) < numRows && categoryTable[category][0] != nullptr)
        return categoryTable[category][0];
    return UserName(category);
}

std::string GetSubCategoryName(int32_t category, int32_t subCategory)
{
    if (static_cast<uint32_t>(category) < numRows && static_cast<uint32_t>(subCategory) < rowSize - 1 &&
        categoryTable[category][subCategory + 1] != nullptr)
        return categoryTable[category][subCategory + 1];
    // The fallback names the category, not the sub-category: category 2 with sub-category 5 gives
    // "User 2".
    return UserName(category);
}

} // namespace Corvane::SoundCategories
