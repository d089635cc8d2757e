/*
 * Implements two server-side descriptors. The string descriptor caps text at a byte length,
 * cutting only on a UTF-8 character boundary, and a length of zero or less means no cap. The
 * object id descriptor parses hexadecimal text into a 64-bit number and writes it back as
 * uppercase hex without a prefix.
 */
#include "Parameter/StringParameterDescriptor.h"

#include <cctype>
#include <cstdio>
#include <limits>

namespace Corvane
{

StringParameterDescriptor::StringParameterDescriptor(const char* descriptorName, int32_t maxLength)
    : ServerParameterDescriptor(descriptorName)
    , maximumLength(maxLength)
{
}

// The largest integer this descriptor reports is its byte limit.
int32_t StringParameterDescriptor::GetMaxInt() const
{
    return GetMaxTextLength();
}

// Cuts text to at most maxBytes bytes without splitting a character. For "héllo" with a limit of
// 2, text[2] is the continuation byte of "é", so the cut backs off to 1 and the result is "h".
std::string StringParameterDescriptor::TruncateUtf8(const std::string& text, size_t maxBytes)
{
    if (text.size() <= maxBytes)
        return text;
    // Because text is longer than maxBytes here, text[end] is always a valid index.
    size_t end = maxBytes;
    // A continuation byte (10xxxxxx) at the cut means the cut falls inside a character.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    return text.substr(0, end);
}

void StringParameterDescriptor::ClipValue(Value& value) const
{
    // A limit of zero or less disables clipping, and values that hold no text are left as they
    // are.
    if (maximumLength <= 0 || !value.HoldsText())
        return;
    const std::string text = value.GetText();
    if (text.size() > static_cast<size_t>(maximumLength))
        value.SetString(TruncateUtf8(text, static_cast<size_t>(maximumLength)));
}

ParameterDescriptor::ValueType StringParameterDescriptor::GetType() const
{
    return String;
}

Value StringParameterDescriptor::ConvertTextToValue(const std::string& text) const
{
    return Value(text);
}

std::string StringParameterDescriptor::ConvertValueToText(const Value& value) const
{
    return value.GetText();
}

int32_t StringParameterDescriptor::GetMaxTextLength() const
{
    return maximumLength;
}

//==============================================================================
NameStringParameterDescriptor::NameStringParameterDescriptor(const char* descriptorName, int32_t maxLength)
    : StringParameterDescriptor(descriptorName, maxLength)
{
}

//==============================================================================
ObjectIdParameterDescriptor::ObjectIdParameterDescriptor(const char* descriptorName)
    : ServerParameterDescriptor(descriptorName)
{
}

ParameterDescriptor::ValueType ObjectIdParameterDescriptor::GetType() const
{
    return ObjectAlias;
}

// Skips leading whitespace, an optional '+' and a "0x" prefix, then reads hex digits. For example
// " +0x1aF" gives 431.
Value ObjectIdParameterDescriptor::ConvertTextToValue(const std::string& text) const
{
    size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
        ++i;
    if (i < text.size() && text[i] == '+')
        ++i;
    // The prefix is only skipped when at least one character follows it. Bare "0x" therefore
    // parses the '0' and then stops at 'x', giving 0.
    if (text.size() - i >= 3 && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X'))
        i += 2;

    uint64_t number = 0;
    const size_t firstDigit = i;
    for (; i < text.size(); ++i)
    {
        const int digit = std::isxdigit(static_cast<unsigned char>(text[i]))
                              ? (std::isdigit(static_cast<unsigned char>(text[i]))
                                     ? text[i] - '0'
                                     : std::toupper(static_cast<unsigned char>(text[i])) - 'A' + 10)
                              : -1;
        // A non-hex character makes the whole result 0. So does a seventeenth digit, because
        // number would then exceed the maximum shifted right by four.
        if (digit < 0 || number > (std::numeric_limits<uint64_t>::max() >> 4))
        {
            number = 0;
            break;
        }
        number = (number << 4) | static_cast<uint64_t>(digit);
    }
    // Empty text, or text that holds only a prefix, gives 0.
    if (i == firstDigit)
        number = 0;

    Value value;
    // Numbers above the signed maximum are kept as their bit pattern. "FFFFFFFFFFFFFFFF" therefore
    // becomes -1 and prints back the same.
    value.SetInt64(static_cast<int64_t>(number));
    return value;
}

std::string ObjectIdParameterDescriptor::ConvertValueToText(const Value& value) const
{
    // Reinterprets the stored value as unsigned, so negative ids print as 16 hex digits.
    const uint64_t number = static_cast<uint64_t>(value.GetInt64());
    char text[24];
    // The 24-byte buffer holds the 16 digits of the widest value plus the terminator. For example,
    // 431 prints as "1AF".
    std::snprintf(text, sizeof(text), "%llX", static_cast<unsigned long long>(number));
    return text;
}

int32_t ObjectIdParameterDescriptor::GetMaxTextLength() const
{
    // A 64-bit value never needs more than 16 hex digits.
    return 16;
}

} // namespace Corvane
