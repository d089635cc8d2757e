#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Corvane::Midi::MidiCi
{

/** What a Property Exchange inquiry's JSON header asks for. */
struct RequestHeader
{
    std::string resource;
    std::string resId;
    std::string mutualEncoding = "ASCII";
    int32_t offset = -1;
    int32_t limit = -1;
    bool setPartial = false;
};

/** What a Property Exchange reply's JSON header says. */
struct ReplyHeader
{
    int32_t status = -1;
    std::string message;
    std::string mutualEncoding = "ASCII";
    int32_t cacheTime = -1;
};

// Headers are not parsed as JSON: a key is found by plain text search with its double quotes, and the
// value that follows it is read. A missing key, or a value that cannot be delimited, gives the default.

/** The text after the quoted key between the opening and the closing delimiter. */
std::string ExtractJsonString(std::string_view text, std::string_view key, const std::string& defaultValue,
                              std::string_view opening = "\"", std::string_view closing = "\"");

/** The decimal number after the quoted key's colon, up to the next ',' (else '}'); the default when
    the value does not start with a digit or '-' or is no 32-bit number.
*/
int32_t ExtractJsonInt(std::string_view text, std::string_view key, int32_t defaultValue);

/** True when the value after the quoted key's colon contains "true", false when it contains "false". */
bool ExtractJsonBool(std::string_view text, std::string_view key, bool defaultValue);

/** All defaults unless the text is enclosed in braces and names a resource. */
RequestHeader ParseRequestHeader(std::string_view text);

/** Status -1, no message, ASCII and cache time 0 unless the text is enclosed in braces. */
ReplyHeader ParseReplyHeader(std::string_view text);

/** {"status":N} followed by each pair as "key":value, the value written as it is given. */
std::string BuildReplyHeader(int32_t status,
                             const std::vector<std::pair<std::string, std::string>>& pairs = {});

/** {"status":N,"subscribeId":"id"} */
std::string BuildSubscriptionHeader(const std::string& subscribeId, int32_t status);

/** A backslash before every double quote and backslash; nothing else changes. */
std::string EscapeJsonString(std::string_view text);

} // namespace Corvane::Midi::MidiCi
