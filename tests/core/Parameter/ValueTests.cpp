/*
 * Exercises Corvane::Value, a tagged value that holds null, 32- and 64-bit integers, floats,
 * inline or heap text and UUIDs. The tests cover its kind rules, its To* conversions, its equality
 * and its protobuf wire form. Values are built directly or through the ValueTesting helpers. They
 * are converted with the To* readers and round-tripped through ZelmProtocolMessage::Value with
 * ToMessage, FromMessage and FromMessageAs. ConversionMatrix checks every reader against one table
 * of rows, then repeats the wire and copy round trip for each row.
 */
#include "Parameter/Value.h"

#include "Parameter/Value.pb.h"

#include "ValueTesting.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using Corvane::Value;
using namespace ValueTesting;

TEST(Value, TextKindFollowsTheLength)
{
    // 55 characters is the longest text kept inline; one more character, 56, moves it to the heap.
    const std::string inlineText(55, 'a'), heapText(56, 'b');
    Value a(inlineText), b(heapText);
    EXPECT_EQ(a.GetKind(), Value::InlineText);
    EXPECT_EQ(b.GetKind(), Value::HeapText);

    // Copy assignment into default-built values keeps each source's storage kind and copies the
    // heap text itself.
    Value copyA, copyB;
    copyA = a;
    copyB = b;
    EXPECT_EQ(copyA.GetKind(), Value::InlineText);
    EXPECT_EQ(copyB.GetKind(), Value::HeapText);
    EXPECT_EQ(copyB.GetText(), heapText);

    // A value set from its own text keeps it.
    b.SetString(b.GetText());
    EXPECT_EQ(b.GetText(), heapText);
    // The text is copied into a std::string before substr; shrinking the heap text to 3 characters
    // moves it back inline.
    b.SetString(std::string(b.GetText()).substr(0, 3));
    EXPECT_STREQ(b.GetText(), "bbb");
    EXPECT_EQ(b.GetKind(), Value::InlineText);

    EXPECT_STREQ(Value(7).GetText(), "") << "other kinds read as the empty text";
    EXPECT_FALSE(Value(7).HoldsText());
}

TEST(Value, Conversions)
{
    // Only the low 32 bits survive: 5000000000 − 4294967296 = 705032704.
    EXPECT_EQ(Int64Value(5000000000LL).ToInt(), 705032704);
    EXPECT_EQ(Value(-1).ToInt64(), -1);
    // A leading space, a thousands comma and a plus sign are accepted. Trailing letters or an
    // empty text read as 0, not as a partial number.
    EXPECT_EQ(Value(std::string(" 1,234")).ToInt(), 1234);
    EXPECT_EQ(Value(std::string("+7")).ToInt(), 7);
    EXPECT_EQ(Value(std::string("12abc")).ToInt(), 0);
    EXPECT_EQ(Value(std::string("")).ToInt(), 0);
    // Floats truncate toward zero and NaN reads 0. Values past the target range clamp: 1e20 goes
    // to the int32 maximum and −1e30 to the int64 minimum.
    EXPECT_EQ(FloatValue(-2.9f).ToInt(), -2);
    EXPECT_EQ(FloatValue(std::numeric_limits<float>::quiet_NaN()).ToInt(), 0);
    EXPECT_EQ(FloatValue(1e20f).ToInt(), std::numeric_limits<int32_t>::max());
    EXPECT_EQ(FloatValue(-1e30f).ToInt64(), std::numeric_limits<int64_t>::min());
    EXPECT_FLOAT_EQ(Value(std::string("2.5")).ToFloat(), 2.5f);

    EXPECT_EQ(Value().ToText(), "<null>");
    EXPECT_EQ(FloatValue(1.5f).ToText(), "1.500000");
    EXPECT_EQ(Int64Value(-3).ToText(), "-3");
    // Its "%f" form has 31 integer digits and six decimals; the text keeps the first 31 characters.
    EXPECT_EQ(FloatValue(1e30f).ToText(), "1000000015047466219876688855040");

    // NaN and the empty text are false; any other nonzero float, even −0.5, is true.
    EXPECT_FALSE(FloatValue(std::numeric_limits<float>::quiet_NaN()).ToBool());
    EXPECT_TRUE(FloatValue(-0.5f).ToBool());
    EXPECT_FALSE(Value(std::string("")).ToBool());
}

TEST(Value, UuidParsing)
{
    const Poco::UUID expected("5a656c6d-0102-0000-0000-00000000abcd");
    // Undashed text needs all 32 hex digits; 30 or 31 give the null UUID rather than a partial
    // one.
    EXPECT_EQ(Value(std::string("5A656C6D010200000000000000ABcd")).ToUuid(), Poco::UUID::null())
        << "30 digits are too few";
    // Letter case does not matter, and the undashed and dashed forms parse to the same UUID.
    EXPECT_EQ(Value(std::string("5A656C6D01020000000000000000ABcd")).ToUuid(), expected);
    EXPECT_EQ(Value(std::string("5a656c6d-0102-0000-0000-00000000abcd")).ToUuid(), expected);
    EXPECT_EQ(Value(std::string(31, 'a')).ToUuid(), Poco::UUID::null());

    Value uuid;
    uuid.SetUuid(expected);
    EXPECT_EQ(uuid.GetUuid(), expected);
    // ToText writes the dashed, lower-case form.
    EXPECT_EQ(uuid.ToText(), "5a656c6d-0102-0000-0000-00000000abcd");
    // Reading a UUID from a value of another kind gives the null UUID.
    EXPECT_EQ(Value(3).GetUuid(), Poco::UUID::null());
}

TEST(Value, Equality)
{
    // Equality takes the kind into account, so an int32 1 differs from an int64 1.
    EXPECT_TRUE(Value(1) != Int64Value(1));
    // Float comparison tells +0 from −0, which plain float == would not, and holds NaN equal to
    // itself.
    EXPECT_TRUE(FloatValue(0.0f) != FloatValue(-0.0f));
    EXPECT_FALSE(Value() != Value());
    EXPECT_FALSE(Value(std::string("a")) != Value(std::string("a")));
    EXPECT_TRUE(Value(std::string("a")) != Value(std::string("ab")));
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_FALSE(FloatValue(nan) != FloatValue(nan));
}

TEST(Value, WireForm)
{
    ZelmProtocolMessage::Value message;
    // A null value goes out as the kNullValue case of the message's oneof.
    Value().ToMessage(message);
    EXPECT_EQ(message.value_type_case(), ZelmProtocolMessage::Value::kNullValue);

    // The 80-character text exercises the heap form. One message is reused, because setting one
    // oneof case clears the previous one.
    const std::vector<Value> values{Value(-5), Int64Value(1LL << 40), FloatValue(0.25f),
                                    Value(std::string("Lead")), Value(std::string(80, 'x'))};
    for (const Value& original : values)
    {
        original.ToMessage(message);
        Value read;
        read.FromMessage(message);
        EXPECT_FALSE(read != original) << original.ToText();
    }

    // A UUID payload one byte short of 16 still gives the Uuid kind, but it holds the null UUID.
    message.set_uuid_value(std::string(15, '\x01'));
    Value shortUuid;
    shortUuid.FromMessage(message);
    EXPECT_EQ(shortUuid.GetKind(), Value::Uuid);
    EXPECT_TRUE(shortUuid.GetUuid().isNull());

    // A cleared message has no case set, so FromMessage replaces the existing int value 3 with
    // Null.
    message.Clear();
    Value none(3);
    none.FromMessage(message);
    EXPECT_EQ(none.GetKind(), Value::Null);

    // The wire integer 42 read as kind 4 gives the text "42" and as 6 the null UUID. As 9 it gives
    // Null, and as 2 it still reads 42 through ToInt64.
    message.set_int_value(42);
    EXPECT_STREQ(Value::FromMessageAs(message, 4).GetText(), "42");
    EXPECT_EQ(Value::FromMessageAs(message, 6).GetKind(), Value::Uuid);
    EXPECT_TRUE(Value::FromMessageAs(message, 6).GetUuid().isNull());
    EXPECT_EQ(Value::FromMessageAs(message, 9).GetKind(), Value::Null);
    EXPECT_EQ(Value::FromMessageAs(message, 2).ToInt64(), 42);
}

namespace
{

// Holds one expected result per reader for a single value; name labels the row in failure output.
struct ConversionRow
{
    const char* name;
    Value value;
    bool asBool;
    int32_t asInt;
    int64_t asInt64;
    float asFloat;
    std::string asText;
};

// Builds a Uuid-kind value from its dashed text form.
Value Uuid(const char* text)
{
    Value value;
    value.SetUuid(Poco::UUID(text));
    return value;
}

} // namespace

TEST(Value, ConversionMatrix)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Compare the "int64 low bits" and "text beyond 32 bits" rows. An int64 keeps its low bits for
    // ToInt, while text past the int32 range reads 0 there yet parses fully for ToInt64.
    const std::vector<ConversionRow> rows{
        {"null", Value(), false, 0, 0, 0.0f, "<null>"},
        {"int32", Value(-7), true, -7, -7, -7.0f, "-7"},
        {"int32 zero", Value(0), false, 0, 0, 0.0f, "0"},
        {"int64 low bits", Int64Value(5000000000LL), true, 705032704, 5000000000LL, 5e9f, "5000000000"},
        {"int64 negative", Int64Value(-3), true, -3, -3, -3.0f, "-3"},
        {"float truncates", FloatValue(-2.9f), true, -2, -2, -2.9f, "-2.900000"},
        {"float plus zero", FloatValue(0.0f), false, 0, 0, 0.0f, "0.000000"},
        {"float minus zero", FloatValue(-0.0f), false, 0, 0, -0.0f, "-0.000000"},
        {"float NaN", FloatValue(nan), false, 0, 0, nan, "nan"},
        {"text with separator", Value(std::string(" 1,234")), true, 1234, 1234, 1234.0f, " 1,234"},
        {"text not a number", Value(std::string("12abc")), true, 0, 0, 0.0f, "12abc"},
        {"empty text", Value(std::string("")), false, 0, 0, 0.0f, ""},
        {"text beyond 32 bits", Value(std::string("5000000000")), true, 0, 5000000000LL, 5e9f, "5000000000"},
        {"uuid", Uuid("5a656c6d-0102-0000-0000-00000000abcd"), true, 0, 0, 0.0f,
         "5a656c6d-0102-0000-0000-00000000abcd"},
        {"null uuid", Uuid("00000000-0000-0000-0000-000000000000"), false, 0, 0, 0.0f,
         "00000000-0000-0000-0000-000000000000"},
    };

    for (const ConversionRow& row : rows)
    {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.value.ToBool(), row.asBool);
        EXPECT_EQ(row.value.ToInt(), row.asInt);
        EXPECT_EQ(row.value.ToInt64(), row.asInt64);
        // NaN never compares equal, so that row is checked with isnan instead.
        if (std::isnan(row.asFloat))
            EXPECT_TRUE(std::isnan(row.value.ToFloat()));
        else
            EXPECT_EQ(row.value.ToFloat(), row.asFloat);
        EXPECT_EQ(row.value.ToText(), row.asText);

        // Every kind survives the wire form and a copy unchanged.
        ZelmProtocolMessage::Value message;
        // The message and read are fresh for each row, so each round trip starts from an empty
        // message.
        row.value.ToMessage(message);
        Value read;
        read.FromMessage(message);
        EXPECT_EQ(read, row.value);
        const Value copy(row.value);
        EXPECT_EQ(copy, row.value);
    }
}

TEST(Value, RequestedKindsFromTheWire)
{
    ZelmProtocolMessage::Value text;
    text.set_string_value("5a656c6d-0102-0000-0000-00000000abcd");
    EXPECT_EQ(Value::FromMessageAs(text, Value::Uuid), Uuid("5a656c6d-0102-0000-0000-00000000abcd"));
    // Text requested as Int32 goes through number parsing, and a UUID string is not a number, so
    // it reads 0.
    EXPECT_EQ(Value::FromMessageAs(text, Value::Int32), Value(0));

    // A requested 4 or 5 does not force the storage: the length decides.
    ZelmProtocolMessage::Value longText;
    longText.set_string_value(std::string(56, 'z'));
    EXPECT_EQ(Value::FromMessageAs(longText, Value::InlineText).GetKind(), Value::HeapText);
    longText.set_string_value(std::string(55, 'z'));
    EXPECT_EQ(Value::FromMessageAs(longText, Value::HeapText).GetKind(), Value::InlineText);

    ZelmProtocolMessage::Value number;
    number.set_float_value(-1.75f);
    // The float −1.75 requested as an int64 truncates toward zero to −1.
    EXPECT_EQ(Value::FromMessageAs(number, Value::Int64).GetInt64(), -1);
    EXPECT_EQ(Value::FromMessageAs(number, Value::Null).GetKind(), Value::Null);
    // Both Null and an out-of-range kind such as −1 give a Null value.
    EXPECT_EQ(Value::FromMessageAs(number, -1).GetKind(), Value::Null);
}
