/*
 * Reads fields out of Property Exchange JSON headers by plain text search, and writes reply
 * headers by concatenation. Every extractor starts from FindAfterKey, which finds the first place
 * the quoted key appears. Strings are then cut between delimiters, while numbers and flags come
 * from FindValue's text between the colon and the next comma or brace. The parsers combine the
 * extractors with a default for each field.
 */
#include "MIDI/MidiCi/PropertyExchangeHeaders.h"

#include <charconv>

namespace Corvane::Midi::MidiCi
{

namespace
{

/** Where the quoted key ends in the text; npos when it is not there. */
size_t FindAfterKey(std::string_view text, std::string_view key)
{
    std::string quoted;
    quoted.reserve(key.size() + 2);
    quoted.append(1, '"').append(key).append(1, '"');
    // The first occurrence anywhere counts, inside a value too; in {"resource":"X"} the key
    // resource is found at 1 and the result is 11, the colon.
    const size_t found = text.find(quoted);
    return found == std::string_view::npos ? found : found + quoted.size();
}

/** The value text after the quoted key's colon, up to the next ',' or else '}'. */
bool FindValue(std::string_view text, std::string_view key, std::string_view& value)
{
    const size_t afterKey = FindAfterKey(text, key);
    if (afterKey == std::string_view::npos)
        return false;
    const size_t colon = text.find(':', afterKey);
    if (colon == std::string_view::npos)
        return false;
    const size_t start = colon + 1;
    // The next comma wins over a brace, so in {"offset":5,"limit":3} offset yields "5", and limit,
    // with no comma after it, yields "3"; blanks around a value are kept.
    size_t end = text.find(',', start);
    if (end == std::string_view::npos)
        end = text.find('}', start);
    if (end == std::string_view::npos)
        return false;
    value = text.substr(start, end - start);
    return true;
}

bool IsEnclosedInBraces(std::string_view text)
{
    return !text.empty() && text.front() == '{' && text.back() == '}';
}

} // namespace

std::string ExtractJsonString(std::string_view text, std::string_view key, const std::string& defaultValue,
                              std::string_view opening, std::string_view closing)
{
    const size_t afterKey = FindAfterKey(text, key);
    if (afterKey == std::string_view::npos || opening.empty() || closing.empty())
        return defaultValue;
    const size_t open = text.find(opening, afterKey);
    if (open == std::string_view::npos)
        return defaultValue;
    // The value starts one byte past where the opening delimiter begins; in
    // {"resource":"ChannelList"} the first quote after the key opens it and the next quote closes
    // it, giving ChannelList.
    const size_t start = open + 1;
    const size_t close = text.find(closing, start);
    if (close == std::string_view::npos)
        return defaultValue;
    return std::string(text.substr(start, close - start));
}

int32_t ExtractJsonInt(std::string_view text, std::string_view key, int32_t defaultValue)
{
    std::string_view value;
    if (!FindValue(text, key, value) || value.empty())
        return defaultValue;
    // A value with a leading blank, such as " 5", fails this test and gives the default.
    if (value.front() != '-' && (value.front() < '0' || value.front() > '9'))
        return defaultValue;
    // A lone '-' or a number beyond 32 bits is no number: the default stands.
    int32_t number = 0;
    // from_chars stops at the first non-digit, so "12 " still yields 12.
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), number);
    (void)end;
    return error == std::errc() ? number : defaultValue;
}

bool ExtractJsonBool(std::string_view text, std::string_view key, bool defaultValue)
{
    std::string_view value;
    if (!FindValue(text, key, value))
        return defaultValue;
    // This is a substring test and true is checked first, so a value holding both words counts as
    // true.
    if (value.find("true") != std::string_view::npos)
        return true;
    if (value.find("false") != std::string_view::npos)
        return false;
    return defaultValue;
}

RequestHeader ParseRequestHeader(std::string_view text)
{
    RequestHeader header;
    // The whole text must start with '{' and end with '}'; blanks around it make the test fail.
    if (!IsEnclosedInBraces(text))
        return header;
    header.resource = ExtractJsonString(text, "resource", {});
    // Without a resource, the other fields keep their defaults and are not looked up.
    if (header.resource.empty())
        return header;
    header.resId = ExtractJsonString(text, "resId", {});
    header.setPartial = ExtractJsonBool(text, "setPartial", false);
    header.mutualEncoding = ExtractJsonString(text, "mutualEncoding", "ASCII");
    header.offset = ExtractJsonInt(text, "offset", -1);
    header.limit = ExtractJsonInt(text, "limit", -1);
    return header;
}

ReplyHeader ParseReplyHeader(std::string_view text)
{
    ReplyHeader header;
    if (!IsEnclosedInBraces(text))
    {
        // Only here is the cache time 0; a braced text without the key gives -1.
        header.cacheTime = 0;
        return header;
    }
    header.status = ExtractJsonInt(text, "status", -1);
    header.message = ExtractJsonString(text, "message", {});
    header.mutualEncoding = ExtractJsonString(text, "mutualEncoding", "ASCII");
    header.cacheTime = ExtractJsonInt(text, "cacheTime", -1);
    return header;
}

std::string BuildReplyHeader(int32_t status, const std::vector<std::pair<std::string, std::string>>& pairs)
{
    // Status 200 with the pair subscribeId and "a" gives {"status":200,"subscribeId":"a"}; keys
    // and values are not escaped.
    std::string text = "{\"status\":" + std::to_string(status);
    for (const auto& [key, value] : pairs)
        text.append(",\"").append(key).append("\":").append(value);
    text.append("}");
    return text;
}

std::string BuildSubscriptionHeader(const std::string& subscribeId, int32_t status)
{
    // The id is quoted here but not escaped, so a quote inside it ends up raw in the header.
    return BuildReplyHeader(status, {{"subscribeId", "\"" + subscribeId + "\""}});
}

std::string EscapeJsonString(std::string_view text)
{
    std::string escaped;
    escaped.reserve(text.size());
    for (const char c : text)
    {
        if (c == '"' || c == '\\')
            escaped.push_back('\\');
        escaped.push_back(c);
    }
    return escaped;
}

} // namespace Corvane::Midi::MidiCi
