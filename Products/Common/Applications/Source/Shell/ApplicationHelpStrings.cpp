/*
 * Reads help texts out of embedded text resources and answers lookups by help name and key.
 * GetHelpString turns the name into a resource base name, then loads and parses that resource on
 * first use through the lookup function. It keeps the parsed table in a map per base name, so
 * later calls for the same name read only the map. Parsing works line by line on UTF-32 copies: a
 * quoted key, then one quoted text or a braced list of them, then an optional quoted product name
 * that filters the line.
 */
#include "Shell/ApplicationHelpStrings.h"

#include "BinaryData.h"
#include "Shell/ApplicationContext.h"

#include <algorithm>

namespace Corvane::Common
{
namespace
{
bool IsSeparator(juce::juce_wchar c)
{
    return c == ' ' || c == '\t' || c == ',';
}

// The parser works on UTF-32, where indexing is constant-time.
using Text = std::u32string;

size_t SkipSeparators(const Text& line, size_t pos)
{
    while (pos < line.size() && IsSeparator(static_cast<juce::juce_wchar>(line[pos])))
        ++pos;
    return pos;
}

// The next double quote from pos on that is not preceded by a backslash, or the end of the line.
size_t FindCloseQuote(const Text& line, size_t pos)
{
    // Callers always start at the position after an opening quote, so pos is at least 1 and
    // reading pos - 1 stays inside the line; an escaped quote such as \" is passed over here and
    // unescaped later.
    for (; pos < line.size(); ++pos)
        if (line[pos] == U'"' && line[pos - 1] != U'\\')
            return pos;
    return line.size();
}

juce::String Unescape(const Text& line, size_t begin, size_t end)
{
    const auto text =
        juce::String(juce::CharPointer_UTF32(reinterpret_cast<const juce::juce_wchar*>(line.data() + begin)),
                     juce::CharPointer_UTF32(reinterpret_cast<const juce::juce_wchar*>(line.data() + end)));
    // Only the listed two-character escapes are replaced; any other backslash stays in the text as
    // it is.
    return text.replace("\\\"", "\"")
        .replace("\\'", "'")
        .replace("\\t", "\t")
        .replace("\\r", "\r")
        .replace("\\n", "\n")
        .replace("\\{", "{")
        .replace("\\}", "}");
}

// Reads the quoted text whose opening quote is at open; returns the position after its closing quote.
size_t ReadQuoted(const Text& line, size_t open, juce::StringArray& texts)
{
    const auto close = FindCloseQuote(line, open + 1);
    texts.add(Unescape(line, open + 1, close));
    // With no closing quote, close is the line's size and the result lies one past the end;
    // callers only compare it with the size, so they treat the line as used up.
    return close + 1;
}

Text ToText(const juce::String& s)
{
    Text text;
    for (auto p = s.getCharPointer(); !p.isEmpty();)
        text.push_back(static_cast<char32_t>(p.getAndAdvance()));
    return text;
}
} // namespace

ApplicationHelpStrings::ApplicationHelpStrings(const ApplicationContext& owner)
    : ApplicationHelpStrings(owner, &BinaryData::getNamedResource)
{
}

ApplicationHelpStrings::ApplicationHelpStrings(const ApplicationContext& owner, ResourceLookup resourceLookup)
    : context(owner)
    , lookup(std::move(resourceLookup))
{
}

ApplicationHelpStrings::~ApplicationHelpStrings() = default;

juce::String ApplicationHelpStrings::GetResourceBaseName(const juce::String& name) const
{
    // For example "Main Window (v2)" becomes "MainWindowv2_En", and LoadHelpResource looks up that
    // base name with "_txt" added.
    return name.removeCharacters(" /().-") + "_" + languageCode;
}

juce::String ApplicationHelpStrings::GetHelpString(const juce::String& name, const juce::String& key,
                                                   const juce::String& defaultText)
{
    auto table = tables.find(GetResourceBaseName(name));
    if (table == tables.end())
    {
        if (!LoadHelpResource(name))
            return defaultText;
        // Searched again because the first search gave the end iterator; a failed load caches
        // nothing, so a missing resource is looked up anew on every call.
        table = tables.find(GetResourceBaseName(name));
    }

    const auto texts = table->second.find(key);
    // A stored key always has at least one text, since lines whose texts are all empty are never
    // stored.
    return texts != table->second.end() ? texts->second[0] : defaultText;
}

bool ApplicationHelpStrings::LoadHelpResource(const juce::String& name)
{
    const auto baseName = GetResourceBaseName(name);
    int size = 0;
    const char* data = lookup((baseName + "_txt").toRawUTF8(), size);
    if (data == nullptr || size <= 0)
        return false;

    auto table = ParseHelpText(juce::String::createStringFromData(data, size), context.GetProductName());
    if (table.empty())
        return false;

    tables[baseName] = std::move(table);
    return true;
}

ApplicationHelpStrings::Table ApplicationHelpStrings::ParseHelpText(const juce::String& text,
                                                                    const juce::String& productName)
{
    Table table;

    for (const auto& rawLine : juce::StringArray::fromLines(text))
    {
        const auto line = ToText(rawLine.trim());
        if (line.empty() || line[0] != U'"')
            continue;

        juce::StringArray key;
        auto pos = SkipSeparators(line, ReadQuoted(line, 0, key));
        if (key[0].isEmpty())
            continue;

        juce::StringArray texts;
        if (pos < line.size() && line[pos] == U'{')
        {
            // A list of quoted texts up to the closing brace.
            for (++pos;;)
            {
                pos = SkipSeparators(line, pos);
                const auto open = line.find(U'"', pos);
                const auto brace = line.find(U'}', pos);
                if (open == Text::npos || (brace != Text::npos && brace < open))
                {
                    // A missing closing brace ends the list at the end of the line.
                    pos = brace == Text::npos ? line.size() : brace + 1;
                    break;
                }
                pos = ReadQuoted(line, open, texts);
            }
        }
        else if (const auto open = line.find(U'"', pos); open != Text::npos)
        {
            pos = ReadQuoted(line, open, texts);
        }

        // Also true for an empty list such as {}, so such a line adds nothing.
        if (std::all_of(texts.begin(), texts.end(), [](const juce::String& t) { return t.isEmpty(); }))
            continue;

        pos = SkipSeparators(line, pos);
        if (pos < line.size() && line[pos] == U'"')
        {
            juce::StringArray product;
            ReadQuoted(line, pos, product);
            // A product given as "" keeps the line, like no product at all; for example "Title"
            // "Hello" "Pro" is stored only when productName is "Pro".
            if (product[0].isNotEmpty() && product[0] != productName)
                continue;
        }

        // A later line with the same key replaces the earlier one.
        table[key[0]] = texts;
    }

    return table;
}
} // namespace Corvane::Common
