#pragma once

#include <cstdint>
#include <string>

/** The sixteen sound categories and their sub-categories. Numbers without a name are user categories:
    their names are "User " and the category number.
*/
namespace Corvane::SoundCategories
{

/** 0 to 8; 0 for a category outside 0..15. */
int32_t GetNumSubCategories(int32_t category);

std::string GetCategoryName(int32_t category);

/** The sub-category's name, or "User " and the category number (not the sub-category's). */
std::string GetSubCategoryName(int32_t category, int32_t subCategory);

} // namespace Corvane::SoundCategories
