/*
 * Checks which display languages count as Japanese, that nested ScopedDisplayLanguage overrides
 * restore the outer one when they end, and how GetSystemDisplayLanguage derives a language from
 * the POSIX locale environment variables. With no override, the user language equals that system
 * language. Each locale case sets LC_ALL, LC_MESSAGES, LANG and LANGUAGE together through scoped
 * variables.
 */
#include "Shell/JapaneseUserLanguage.h"

#include "ScopedEnvironmentVariable.h"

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
            // The inner override wins only for its scope; leaving it brings back "ja-JP".
            const Corvane::Common::ScopedDisplayLanguage inner("en-US");
            EXPECT_FALSE(IsJapaneseUserLanguage());
        }
        EXPECT_TRUE(IsJapaneseUserLanguage());
    }

    // With no override left, the user language is the system language that the locale variables
    // give.
    EXPECT_EQ(Corvane::Common::GetUserDisplayLanguage(), Corvane::Common::GetSystemDisplayLanguage());
}

TEST(JapaneseUserLanguage, TheSystemsLanguageComesFromTheLocaleOfMessages)
{
    const struct
    {
        const char *all, *messages, *lang, *language;
        const char* expected;
    } cases[] = {
        {"", "", "ja_JP.UTF-8", "", "ja-JP"},
        {"", "", "ja", "", "ja"},
        {"", "", "en_US.UTF-8", "", "en-US"},
        {"", "", "de_DE@euro", "", "de-DE"},
        {"", "ja_JP.UTF-8", "en_US.UTF-8", "", "ja-JP"},
        {"en_GB.UTF-8", "ja_JP.UTF-8", "ja_JP.UTF-8", "", "en-GB"},
        {"", "", "en_US.UTF-8", "ja_JP:en_US", "ja-JP"},
        {"", "", "C.UTF-8", "ja_JP", "en"}, // the C locale overrides the preference list
        {"", "", "POSIX", "", "en"},
        {"", "", "", "", "en"},
    };
    for (const auto& c : cases)
    {
        // All four variables are set for every case, empty where the case names none, so a value
        // left in the environment cannot decide the outcome.
        const ScopedEnvironmentVariable all("LC_ALL", c.all), messages("LC_MESSAGES", c.messages),
            lang("LANG", c.lang), language("LANGUAGE", c.language);
        EXPECT_EQ(Corvane::Common::GetSystemDisplayLanguage(), c.expected)
            << c.all << " | " << c.messages << " | " << c.lang << " | " << c.language;
    }
}
