#pragma once

#include <Poco/UUID.h>

#include <cstdint>
#include <string>

namespace ZelmProtocolMessage
{
class Value;
}

namespace Corvane
{

/** The framework's one value type: no value, a 32-bit or 64-bit integer, a float, a text or a UUID.

    A plain value with deep copy. Texts shorter than 56 bytes live inside the value; longer ones are
    held on the heap, so the same text always has the same kind. The kind numbers are part of the
    interface: conversions take a requested kind as a number, and callers test a value's kind (an
    integer is read from a value only when its kind is Int32).
*/
class Value
{
public:
    enum Kind : uint8_t
    {
        Null = 0,
        Int32 = 1,
        Int64 = 2,
        Float = 3,
        InlineText = 4,
        HeapText = 5,
        Uuid = 6
    };

    /** A value of kind Null. */
    Value();
    explicit Value(int32_t number);
    explicit Value(const std::string& text);
    Value(const Value& other);
    Value(Value&& other) noexcept;
    Value& operator=(const Value& other);
    Value& operator=(Value&& other) noexcept;
    ~Value();

    /** Deep copy; a copied text lands inline or on the heap by its length again. */
    void Assign(const Value& other);

    void SetNull();
    void SetInt(int32_t number);
    void SetInt64(int64_t number);
    void SetFloat(float number);
    void SetString(const char* text);
    void SetString(const std::string& text);
    void SetUuid(const Poco::UUID& uuid);

    Kind GetKind() const { return kind; }

    /** True for the two text kinds. */
    bool HoldsText() const { return kind == InlineText || kind == HeapText; }

    /** The text held, or the empty text for any other kind. */
    const char* GetText() const;

    /** The UUID held, or the nil UUID for any other kind. */
    Poco::UUID GetUuid() const;

    /** The number held, or 0 for any other kind (no conversion, unlike ToInt and the like). */
    int32_t GetInt() const { return kind == Int32 ? int32Value : 0; }
    int64_t GetInt64() const { return kind == Int64 ? int64Value : 0; }
    float GetFloat() const { return kind == Float ? floatValue : 0.0f; }

    //==============================================================================
    /** Conversions from any kind. */
    bool ToBool() const;
    int32_t ToInt() const;
    int64_t ToInt64() const;
    float ToFloat() const;
    std::string ToText() const;
    Poco::UUID ToUuid() const;

    /** Values differ when their kinds differ or their contents differ byte for byte (floats by bit
        pattern, texts up to their terminator); two Null values are equal.
    */
    bool operator!=(const Value& other) const;
    bool operator==(const Value& other) const { return !(*this != other); }

    //==============================================================================
    /** Sets exactly one member of the wire form (null_value 0 for Null). */
    void ToMessage(ZelmProtocolMessage::Value& message) const;

    /** Reads the wire form; a UUID of other than 16 bytes gives the nil UUID. */
    void FromMessage(const ZelmProtocolMessage::Value& message);

    /** Reads the wire form and converts it to the requested kind (0 to 6; others give Null). */
    static Value FromMessageAs(const ZelmProtocolMessage::Value& message, int requestedKind);

    /** Texts shorter than this are held inside the value. */
    static constexpr size_t payloadSize = 56;

private:
    /** Takes over the other value's contents, heap text included, and leaves it Null. */
    void TakeFrom(Value& other) noexcept;
    void FreeText();

    union
    {
        int32_t int32Value;
        int64_t int64Value;
        float floatValue;
        char inlineText[payloadSize];
        char* heapText;
        uint8_t uuidBytes[16];
        uint8_t bytes[payloadSize];
    };
    Kind kind = Null;
};

} // namespace Corvane
