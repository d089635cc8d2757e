/*
 * Runs CleanLegacyName over a table of names, reporting each case under its label.
 */
#include "Sample/Legacy/Model/CleanLegacyName.h"

#include <gtest/gtest.h>

using Corvane::CleanLegacyName;

namespace
{
// label becomes the test's name, so it must be unique and a valid identifier.
struct NameCase
{
    const char* label;
    std::string text;
    std::string expected;
};

class CleanLegacyNameTest : public testing::TestWithParam<NameCase>
{
};

TEST_P(CleanLegacyNameTest, GivesTheTidiedName)
{
    EXPECT_EQ(CleanLegacyName(GetParam().text), GetParam().expected);
}

// Trailing blanks, underscores and a final -L or -R are removed, also when blanks surround the
// suffix. A suffix with nothing before it stays, as do inner suffixes, zero bytes and byte 0xA0.
INSTANTIATE_TEST_SUITE_P(
    Names, CleanLegacyNameTest,
    testing::Values(NameCase{"LeftSuffix", "Strings-L", "Strings"},
                    NameCase{"RightSuffixInBlanks", "Pad  -R  ", "Pad"},
                    NameCase{"TrailingUnderscores", "Bass__", "Bass"},
                    NameCase{"SuffixAloneStays", "-L", "-L"}, NameCase{"AllBlanks", std::string(24, ' '), ""},
                    NameCase{"Empty", "", ""}, NameCase{"OnlyDashes", "--__", ""},
                    NameCase{"PaddedName", "Choir" + std::string(19, ' '), "Choir"},
                    NameCase{"ZeroBytesAreKept", std::string("Oboe\0\0", 6), std::string("Oboe\0\0", 6)},
                    NameCase{"HighBytesAreNotBlank", "Flute\xA0", "Flute\xA0"},
                    NameCase{"InnerSuffixStays", "Bass-L Pick", "Bass-L Pick"}),
    [](const testing::TestParamInfo<NameCase>& testInfo) { return testInfo.param.label; });
} // namespace
