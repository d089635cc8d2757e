#pragma once

#include "Parameter/ServerParameterDescriptor.h"

#include <string>

namespace Corvane
{

/** A free text of at most a number of bytes (0 for no limit). A longer text is shortened to the
    limit at a character boundary, so that a valid UTF-8 text stays valid and can be stored.
*/
class StringParameterDescriptor : public ServerParameterDescriptor
{
public:
    StringParameterDescriptor(const char* descriptorName, int32_t maximumLength);

    int32_t GetMaxInt() const override;
    void ClipValue(Value& value) const override;
    ValueType GetType() const override;
    Value ConvertTextToValue(const std::string& text) const override;
    std::string ConvertValueToText(const Value& value) const override;
    int32_t GetMaxTextLength() const override;

    /** The longest start of the text that has at most maxBytes bytes and does not end inside a
        multi-byte UTF-8 character.
    */
    static std::string TruncateUtf8(const std::string& text, size_t maxBytes);

private:
    int32_t maximumLength;
};

//==============================================================================
/** The descriptor "Name String" kind: names of at most 256 bytes. */
class NameStringParameterDescriptor : public StringParameterDescriptor
{
public:
    explicit NameStringParameterDescriptor(const char* descriptorName, int32_t maximumLength = 256);
};

//==============================================================================
/** Object ids (64-bit), shown and typed as upper-case hexadecimal digits. */
class ObjectIdParameterDescriptor : public ServerParameterDescriptor
{
public:
    explicit ObjectIdParameterDescriptor(const char* descriptorName);

    ValueType GetType() const override;
    Value ConvertTextToValue(const std::string& text) const override;
    std::string ConvertValueToText(const Value& value) const override;
    int32_t GetMaxTextLength() const override;
};

} // namespace Corvane
