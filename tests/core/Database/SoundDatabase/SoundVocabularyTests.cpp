/*
 * Checks the sound vocabulary tables by spot entries at fixed positions and at their ends. It also
 * looks for the Organ and Harpsichord pair among the category pairs, and requires the first name
 * of every category pair to appear among the main category names.
 */
#include "Database/SoundDatabase/SoundVocabulary.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace Corvane;

namespace
{

TEST(SoundVocabularyTest, Tables)
{
    using namespace SoundVocabulary;
    EXPECT_EQ(ColorNames[9], "Pale Orange");
    EXPECT_EQ(DataTypeNames[17], "Multi Lane Step Sequence");
    EXPECT_EQ(GenreNames.back(), "70's Fusion");
    EXPECT_EQ(CharacterTags.back(), "Synthesized");
    const std::pair<std::string, std::string> harpsichord{"Organ", "Harpsichord"};
    EXPECT_NE(std::find(CategoryPairs.begin(), CategoryPairs.end(), harpsichord), CategoryPairs.end());
    EXPECT_EQ(CategoryPairs[4].second, "Tonewheel Orgran");
    EXPECT_EQ(CategoryPairs[25].first, "Synth");
    for (const auto& pair : CategoryPairs)
        EXPECT_NE(std::find(MainCategoryNames.begin(), MainCategoryNames.end(), pair.first),
                  MainCategoryNames.end());
}

} // namespace
