/*
 * Holds one tagged value in a union, with kind as the tag, and only a value whose kind is HeapText
 * owns memory. Every setter frees that heap text through FreeText before it writes the union and
 * the kind, so changing kind neither leaks nor frees twice. Copies rebuild the contents through
 * the setters. Moves hand the heap pointer over byte for byte and leave the source Null. The To
 * conversions read any kind, and ToMessage and FromMessage map each kind to one member of the wire
 * form and back.
 */
#include "Parameter/Value.h"

#include "Object/Storable/Uuid.h"
#include "Parameter/Value.pb.h"

#include <Poco/NumberParser.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

namespace Corvane
{

namespace
{

// Truncation toward zero that stays defined for NaN (0) and for floats beyond the integer's range
// (the nearest end of the range).
template <typename Integer> Integer TruncateFloat(float number)
{
    // NaN fails every comparison below, so it needs its own test; without it the final cast would
    // be undefined.
    if (std::isnan(number))
        return 0;
    if (number <= static_cast<float>(std::numeric_limits<Integer>::min()))
        return std::numeric_limits<Integer>::min();
    // For int32_t the maximum rounds up to 2147483648.0f as a float, so a float of exactly 2^31
    // takes this branch and gives 2147483647 instead of reaching an out-of-range cast.
    if (number >= static_cast<float>(std::numeric_limits<Integer>::max()))
        return std::numeric_limits<Integer>::max();
    // The cast truncates toward zero: 3.7f gives 3 and -3.7f gives -3.
    return static_cast<Integer>(number);
}

} // namespace

Value::Value()
{
    // Zeroing the whole union leaves no indeterminate bytes for operator!= or TakeFrom to read;
    // kind is already Null from its member initialiser.
    std::memset(bytes, 0, sizeof(bytes));
}

Value::Value(int32_t number)
    : Value()
{
    SetInt(number);
}

Value::Value(const std::string& text)
    : Value()
{
    SetString(text);
}

Value::Value(const Value& other)
    : Value()
{
    // Delegating to Value() first makes this a Null value with no heap text, which the setters
    // inside Assign can then free without harm.
    Assign(other);
}

// No delegation is needed because TakeFrom overwrites every byte and the kind.
Value::Value(Value&& other) noexcept
{
    TakeFrom(other);
}

Value& Value::operator=(const Value& other)
{
    if (this != &other)
        Assign(other);
    return *this;
}

Value& Value::operator=(Value&& other) noexcept
{
    if (this != &other)
    {
        // The old heap text must be freed before TakeFrom overwrites the pointer, or it would
        // leak.
        FreeText();
        TakeFrom(other);
    }
    return *this;
}

Value::~Value()
{
    FreeText();
}

void Value::Assign(const Value& other)
{
    if (this == &other)
        return;

    // Going through the setters frees this value's old heap text first and gives a copied text its
    // own buffer, instead of sharing the other value's pointer.
    switch (other.kind)
    {
    case Int32:
        SetInt(other.int32Value);
        break;
    case Int64:
        SetInt64(other.int64Value);
        break;
    case Float:
        SetFloat(other.floatValue);
        break;
    case InlineText:
    case HeapText:
        SetString(other.GetText());
        break;
    case Uuid:
        FreeText();
        std::memcpy(uuidBytes, other.uuidBytes, sizeof(uuidBytes));
        kind = Uuid;
        break;
    default:
        SetNull();
        break;
    }
}

void Value::TakeFrom(Value& other) noexcept
{
    // A raw copy of the union moves the heap pointer without a new allocation; clearing the source
    // below keeps its destructor from freeing the same buffer.
    std::memcpy(bytes, other.bytes, sizeof(bytes));
    kind = other.kind;
    // The heap text now belongs to this value.
    other.kind = Null;
    std::memset(other.bytes, 0, sizeof(other.bytes));
}

void Value::FreeText()
{
    // The other kinds keep everything inside the union. The pointer is cleared here, but kind is
    // left to the caller, and each setter sets it right after.
    if (kind == HeapText)
    {
        delete[] heapText;
        heapText = nullptr;
    }
}

void Value::SetNull()
{
    FreeText();
    std::memset(bytes, 0, sizeof(bytes));
    kind = Null;
}

void Value::SetInt(int32_t number)
{
    FreeText();
    int32Value = number;
    kind = Int32;
}

void Value::SetInt64(int64_t number)
{
    FreeText();
    int64Value = number;
    kind = Int64;
}

void Value::SetFloat(float number)
{
    FreeText();
    floatValue = number;
    kind = Float;
}

void Value::SetString(const char* text)
{
    // A null pointer is stored as the empty text, which is inline.
    if (text == nullptr)
        text = "";
    const size_t length = std::strlen(text);

    // The strict less-than leaves room for the terminator: a 55-byte text takes 56 bytes inline,
    // while a 56-byte text goes to the heap.
    if (length < payloadSize)
    {
        // Copy before freeing: the text may be this value's own heap text.
        char copy[payloadSize];
        std::memcpy(copy, text, length + 1);
        FreeText();
        std::memcpy(inlineText, copy, length + 1);
        kind = InlineText;
        return;
    }

    // The new buffer is filled before FreeText because the source may be this value's own heap
    // text, as in SetString(GetText()).
    char* buffer = new char[length + 1];
    std::memcpy(buffer, text, length + 1);
    FreeText();
    heapText = buffer;
    kind = HeapText;
}

void Value::SetString(const std::string& text)
{
    SetString(text.c_str());
}

void Value::SetUuid(const Poco::UUID& uuid)
{
    FreeText();
    uuid.copyTo(reinterpret_cast<char*>(uuidBytes));
    kind = Uuid;
}

const char* Value::GetText() const
{
    if (kind == InlineText)
        return inlineText;
    if (kind == HeapText)
        return heapText;
    return "";
}

Poco::UUID Value::GetUuid() const
{
    Poco::UUID uuid;
    if (kind == Uuid)
        uuid.copyFrom(reinterpret_cast<const char*>(uuidBytes));
    return uuid;
}

//==============================================================================
bool Value::ToBool() const
{
    switch (kind)
    {
    case Int32:
        return int32Value != 0;
    case Int64:
        return int64Value != 0;
    case Float:
        // Written as two comparisons so that NaN and both zeros read as false.
        return floatValue < 0.0f || floatValue > 0.0f;
    case InlineText:
    case HeapText:
        return GetText()[0] != '\0';
    case Uuid:
        return !GetUuid().isNull();
    default:
        return false;
    }
}

int32_t Value::ToInt() const
{
    switch (kind)
    {
    case Int32:
        return int32Value;
    case Int64:
        // Keeps the low 32 bits: 4294967301 (2^32 + 5) gives 5.
        return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(int64Value)));
    case Float:
        return TruncateFloat<int32_t>(floatValue);
    case InlineText:
    case HeapText:
    {
        int parsed = 0;
        // The ',' is the thousands separator, so "1,000" gives 1000; a text that does not parse
        // gives 0, and ToInt64 below works the same way.
        return Poco::NumberParser::tryParse(GetText(), parsed, ',') ? parsed : 0;
    }
    default:
        return 0;
    }
}

int64_t Value::ToInt64() const
{
    switch (kind)
    {
    case Int32:
        return int32Value;
    case Int64:
        return int64Value;
    case Float:
        return TruncateFloat<int64_t>(floatValue);
    case InlineText:
    case HeapText:
    {
        Poco::Int64 parsed = 0;
        return Poco::NumberParser::tryParse64(GetText(), parsed, ',') ? parsed : 0;
    }
    default:
        return 0;
    }
}

float Value::ToFloat() const
{
    switch (kind)
    {
    case Int32:
        return static_cast<float>(int32Value);
    case Int64:
        return static_cast<float>(int64Value);
    case Float:
        return floatValue;
    case InlineText:
    case HeapText:
    {
        // The parser stores NaN for a text that is not a number; such a text reads as 0 instead, so
        // that no NaN enters a parameter from typed or stored text.
        double parsed = 0.0;
        // The '.' is the decimal point and ',' the thousands separator.
        if (!Poco::NumberParser::tryParseFloat(GetText(), parsed, '.', ','))
            return 0.0f;
        return static_cast<float>(parsed);
    }
    default:
        return 0.0f;
    }
}

std::string Value::ToText() const
{
    char buffer[32];
    switch (kind)
    {
    case Int32:
        std::snprintf(buffer, sizeof(buffer), "%d", int32Value);
        return buffer;
    case Int64:
        std::snprintf(buffer, sizeof(buffer), "%lld", static_cast<long long>(int64Value));
        return buffer;
    case Float:
        // "%f" prints six decimals, so 1.5f becomes "1.500000".
        std::snprintf(buffer, sizeof(buffer), "%f", static_cast<double>(floatValue));
        return buffer;
    case InlineText:
    case HeapText:
        return GetText();
    case Uuid:
        return GetUuid().toString();
    default:
        return "<null>";
    }
}

Poco::UUID Value::ToUuid() const
{
    if (kind == Uuid)
        return GetUuid();
    // A text in UUID string form is parsed; any other kind, or a text that does not parse, gives
    // the nil UUID.
    if (HoldsText())
    {
        Poco::UUID parsed;
        if (parsed.tryParse(GetText()))
            return parsed;
    }
    return Poco::UUID::null();
}

bool Value::operator!=(const Value& other) const
{
    // Int32 7 and Int64 7 are unequal. An inline text and a heap text never hold the same text,
    // because the kind follows the length.
    if (kind != other.kind)
        return true;

    switch (kind)
    {
    case Int32:
    case Float:
        // Only the active member's bytes are compared. Floats compare by bit pattern, so 0.0f and
        // -0.0f differ.
        return std::memcmp(bytes, other.bytes, 4) != 0;
    case Int64:
        return std::memcmp(bytes, other.bytes, 8) != 0;
    case InlineText:
    case HeapText:
        return std::strcmp(GetText(), other.GetText()) != 0;
    case Uuid:
        return std::memcmp(uuidBytes, other.uuidBytes, sizeof(uuidBytes)) != 0;
    default:
        return false;
    }
}

//==============================================================================
void Value::ToMessage(ZelmProtocolMessage::Value& message) const
{
    // Clears whatever member the message already carried before one is set below.
    message.clear_value_type();
    switch (kind)
    {
    case Int32:
        message.set_int_value(int32Value);
        break;
    case Int64:
        message.set_int_64_value(int64Value);
        break;
    case Float:
        message.set_float_value(floatValue);
        break;
    case InlineText:
    case HeapText:
        message.set_string_value(GetText());
        break;
    case Uuid:
        // Sends the 16 raw bytes in the order SetUuid stored them; FromMessage reads them back
        // through Uuid::FromBytes.
        message.set_uuid_value(reinterpret_cast<const char*>(uuidBytes), sizeof(uuidBytes));
        break;
    default:
        message.set_null_value(0);
        break;
    }
}

void Value::FromMessage(const ZelmProtocolMessage::Value& message)
{
    switch (message.value_type_case())
    {
    case ZelmProtocolMessage::Value::kIntValue:
        SetInt(message.int_value());
        break;
    case ZelmProtocolMessage::Value::kInt64Value:
        SetInt64(message.int_64_value());
        break;
    case ZelmProtocolMessage::Value::kFloatValue:
        SetFloat(message.float_value());
        break;
    case ZelmProtocolMessage::Value::kStringValue:
        SetString(message.string_value());
        break;
    case ZelmProtocolMessage::Value::kUuidValue:
    {
        Poco::UUID uuid;
        Corvane::Uuid::FromBytes(message.uuid_value(), uuid);
        SetUuid(uuid);
        break;
    }
    // A message with no member set, or with null_value, reads as Null.
    default:
        SetNull();
        break;
    }
}

Value Value::FromMessageAs(const ZelmProtocolMessage::Value& message, int requestedKind)
{
    // Reading into a separate value first sends every requested kind through the same To
    // conversions, whichever member arrived: a string "42" requested as Int32 gives 42.
    Value read;
    read.FromMessage(message);

    Value result;
    switch (requestedKind)
    {
    case Int32:
        result.SetInt(read.ToInt());
        break;
    case Int64:
        result.SetInt64(read.ToInt64());
        break;
    case Float:
        result.SetFloat(read.ToFloat());
        break;
    case InlineText:
    // Either text kind requested gives a text, and SetString picks inline or heap storage by the
    // text's length, not by the kind asked for.
    case HeapText:
        result.SetString(read.ToText());
        break;
    case Uuid:
        result.SetUuid(read.ToUuid());
        break;
    default:
        break;
    }
    return result;
}

} // namespace Corvane
