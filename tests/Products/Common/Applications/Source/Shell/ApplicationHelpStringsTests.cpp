/*
 * Tests ApplicationHelpStrings in two parts. ParseHelpText turns help text into a table from key
 * to a list of texts, keeping only lines meant for the given product. Lookup reduces a window name
 * to a resource base name, asks a supplied callback for that resource, then parses and caches the
 * table. Lookups that find no key or no resource return the caller's default.
 */
#include "Shell/ApplicationContext.h"
#include "Shell/ApplicationHelpStrings.h"

#include <gtest/gtest.h>

using Corvane::Common::ApplicationHelpStrings;

namespace
{
class HelpContext : public Corvane::Common::ApplicationContext
{
public:
    juce::String GetProductName() const override { return "Zelm USB Boot Utility"; }
};

// The second argument is the product that a line's optional third field must match.
ApplicationHelpStrings::Table Parse(const char* text)
{
    return ApplicationHelpStrings::ParseHelpText(juce::String::fromUTF8(text), "Zelm USB Boot Utility");
}
} // namespace

TEST(ApplicationHelpStrings, ParsesSingleTextsListsEscapesAndProducts)
{
    // Each line is a quoted key followed by one quoted text or a braced list of quoted texts,
    // separated by commas or whitespace, and optionally a quoted product. Lines that do not start
    // with a quoted key are skipped, and backslash escapes for quote, tab, newline, braces and
    // apostrophe are decoded.
    const auto table = Parse("  \"plain\" \"A text\"  \r\n"
                             "\"list\" , {\"one\", \"two\"\t\"three\"}\n"
                             "\"escaped \\\"key\\\"\" \"tab\\there\\nnext \\{x\\} it\\'s\"\n"
                             "\"mine\" \"for us\" \"Zelm USB Boot Utility\"\n"
                             "\"theirs\" \"for another product\" \"Other Product\"\n"
                             "\"anyone\" \"no product named\" \"\"\n"
                             "not quoted \"ignored\" \"line\"\n"
                             "[section] \"ignored\"\n");

    // "theirs" is missing because its product differs, while an empty product counts as a match.
    const ApplicationHelpStrings::Table expected = {
        {"plain", {"A text"}},
        {"list", juce::StringArray("one", "two", "three")},
        {"escaped \"key\"", {"tab\there\nnext {x} it's"}},
        {"mine", {"for us"}},
        {"anyone", {"no product named"}},
    };
    EXPECT_EQ(table, expected);
}

TEST(ApplicationHelpStrings, DropsLinesWithoutAKeyOrWithoutText)
{
    // An empty key, a missing value, an empty text, an empty list, a list of only empty texts and
    // an unterminated quote each drop their line.
    const auto table = Parse("\"\" \"no key\"\n"
                             "\"no value\"\n"
                             "\"empty value\" \"\"\n"
                             "\"empty list\" {}\n"
                             "\"only empty texts\" {\"\", \"\"}\n"
                             "\"unterminated \n");
    EXPECT_TRUE(table.empty());
}

TEST(ApplicationHelpStrings, ALaterLineReplacesAnEarlierOneAndEmptyListTextsAreKept)
{
    const auto table = Parse("\"key\" \"first\"\n"
                             "\"key\" {\"\", \"second\"}\n");
    ASSERT_EQ(table.count("key"), 1u);
    // The second line replaces the first, and its empty text stays because the list also holds a
    // non-empty one.
    EXPECT_EQ(table.at("key"), juce::StringArray("", "second"));
}

TEST(ApplicationHelpStrings, LooksUpTheResourceOfTheNamesBaseNameAndCachesIt)
{
    HelpContext context;
    std::vector<std::string> requested;
    const std::string text = "\"Tip\" {\"first text\", \"second text\"}\n\"Other\" \"x\"\n";
    // The callback receives a resource name and returns its bytes with size set, or null with size
    // 0 when there is no such resource.
    ApplicationHelpStrings help(context,
                                [&](const char* name, int& size) -> const char*
                                {
                                    requested.emplace_back(name);
                                    if (std::string(name) == "MainWindowStartup_En_txt")
                                    {
                                        size = static_cast<int>(text.size());
                                        return text.data();
                                    }
                                    size = 0;
                                    return nullptr;
                                });

    // Characters other than letters and digits are dropped and "_En" is appended; the callback is
    // then asked for this base name plus "_txt".
    EXPECT_EQ(help.GetResourceBaseName("Main Window/(Start-up)."), "MainWindowStartup_En");
    // For a list, the first text is returned.
    EXPECT_EQ(help.GetHelpString("Main Window/(Start-up).", "Tip", "default"), "first text");
    EXPECT_EQ(help.GetHelpString("Main Window/(Start-up).", "Missing", "default"), "default");
    // The already reduced name maps to the same base name, so it hits the cached table.
    EXPECT_EQ(help.GetHelpString("MainWindowStartup", "Other", "default"), "x");
    EXPECT_EQ(requested, std::vector<std::string>{"MainWindowStartup_En_txt"}) << "read once, then cached";

    // A name without a resource gives the default every time, and nothing is cached for it.
    EXPECT_EQ(help.GetHelpString("Nothing", "Tip", "default"), "default");
    EXPECT_EQ(help.GetHelpString("Nothing", "Tip", "default"), "default");
    // The found resource was requested once, and each of the two misses requested again: 1 + 2 =
    // 3.
    EXPECT_EQ(requested.size(), 3u);
}

TEST(ApplicationHelpStrings, TheProgramHasNoHelpResources)
{
    HelpContext context;
    EXPECT_EQ(context.GetHelpStrings().GetHelpString("Main Window", "Tip", "the default"), "the default");
    // The program carries no help resources, so the context's own loader finds nothing.
    EXPECT_FALSE(context.GetHelpStrings().LoadHelpResource("Main Window"));
}
