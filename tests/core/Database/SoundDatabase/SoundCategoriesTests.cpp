/*
 * Checks the fixed table of sound categories: sub-category counts for categories 0 to 15, their
 * names, and the 'User n' fallback names for any category or sub-category number outside the
 * table.
 */
#include "Database/SoundDatabase/SoundCategories.h"

#include <gtest/gtest.h>

using namespace Corvane;

namespace
{

TEST(SoundCategoriesTest, CountsAndNames)
{
    EXPECT_EQ(SoundCategories::GetNumSubCategories(0), 4);
    EXPECT_EQ(SoundCategories::GetNumSubCategories(15), 3);
    EXPECT_EQ(SoundCategories::GetNumSubCategories(16), 0);
    EXPECT_EQ(SoundCategories::GetNumSubCategories(-1), 0);
    EXPECT_EQ(SoundCategories::GetCategoryName(0), "Keyboard");
    EXPECT_EQ(SoundCategories::GetCategoryName(16), "User 16");
    EXPECT_EQ(SoundCategories::GetCategoryName(17), "User 17");
    EXPECT_EQ(SoundCategories::GetCategoryName(-1), "User -1");
    EXPECT_EQ(SoundCategories::GetCategoryName(1000), "User 1000");
    EXPECT_EQ(SoundCategories::GetSubCategoryName(2, 2), "User 2");
    EXPECT_EQ(SoundCategories::GetSubCategoryName(0, 3), "Clav/Harpsi");
    // An out-of-range sub-category is named after its category number, not its own, so (0, 8) and
    // (0, -1) both give 'User 0'.
    EXPECT_EQ(SoundCategories::GetSubCategoryName(0, 8), "User 0");
    EXPECT_EQ(SoundCategories::GetSubCategoryName(0, -1), "User 0");
    EXPECT_EQ(SoundCategories::GetSubCategoryName(-3, 0), "User -3");
}

} // namespace
