/*
 * Checks which display languages count as Japanese for IsJapaneseUserLanguage and
 * IsJapaneseInterface, and that nested ScopedDisplayLanguage overrides restore the outer one when
 * they end. Without an override, the user language equals the system's display language as
 * juce::SystemStats reports it.
 */
#include "Shell/JapaneseUserLanguage.h"

#include <gtest/gtest.h>

TEST(JapaneseUserLanguage, OnlyJaOrJaWithARegionCountsAsJapanese)
{
    const struct
    {
        const char* displayLanguage;
        bool japanese;
    } cases[] = {
        {"ja", true},   {"ja-JP", true},  {"ja-", true}, {"ja_JP", false}, {"JA-JP", false}, {"jav", false},
        {"jam", false}, {"en-US", false}, {"en", false}, {"", false},      {"Ja-JP", false}, {" ja", false},
    };

    for (const auto& c : cases)
    {
        const Corvane::Common::ScopedDisplayLanguage language(c.displayLanguage);
        EXPECT_EQ(IsJapaneseUserLanguage(), c.japanese) << '"' << c.displayLanguage << '"';
        // The Japanese typeface is embedded, so the interface condition follows the language.
        EXPECT_EQ(Corvane::Common::IsJapaneseInterface(), c.japanese) << '"' << c.displayLanguage << '"';
    }
}

TEST(JapaneseUserLanguage, WithoutAnOverrideTheSystemsLanguageDecides)
{
    {
        const Corvane::Common::ScopedDisplayLanguage outer("ja-JP");
        {
            // The inner override wins while it lives, and the outer one is back once it ends.
            const Corvane::Common::ScopedDisplayLanguage inner("en-US");
            EXPECT_FALSE(IsJapaneseUserLanguage());
        }
        EXPECT_TRUE(IsJapaneseUserLanguage());
    }

    // With no override left, the system's display language from the toolkit decides.
    EXPECT_EQ(Corvane::Common::GetUserDisplayLanguage(), juce::SystemStats::getDisplayLanguage());
}
