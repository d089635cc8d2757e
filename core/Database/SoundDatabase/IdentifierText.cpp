/*
 * Converts 16-byte identifiers to and from 24-character base64 text and splits tag-list text.
 * Encoding handles whole three-byte groups, then, only for exactly 16 bytes, the last byte with
 * padding. Decoding goes through a 256-entry table built at compile time, and DecodeGroups is
 * shared by the Poco::UUID decoder and the raw-byte decoder. The tag-list splitter is written once
 * for any target offering Add() and serves both a std::vector and a protobuf repeated field.
 */
#include "Database/SoundDatabase/IdentifierText.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace Corvane
{

namespace
{

constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr size_t uuidBytes = 16;
constexpr size_t uuidTextLength = 24;
// Marks bytes outside the alphabet; because it is 64 or more, such an entry fails the check in
// DecodeGroups.
constexpr uint8_t invalid = 255;

constexpr std::array<uint8_t, 256> MakeDecodingTable()
{
    std::array<uint8_t, 256> table{};
    for (auto& entry : table)
        entry = invalid;
    for (uint8_t i = 0; i < 64; ++i)
        table[static_cast<unsigned char>(alphabet[i])] = i;
    // The pad character reads as 0 so that it passes the group check.
    table[static_cast<unsigned char>('=')] = 0;
    return table;
}

constexpr std::array<uint8_t, 256> decodingTable = MakeDecodingTable();

uint8_t Decode(char c)
{
    return decodingTable[static_cast<unsigned char>(c)];
}

/** Decodes the five groups of four characters into 15 bytes, then byte 15 from characters 20 and 21
    (which, like the padding, are not checked).
*/
bool DecodeGroups(const std::string& text, unsigned char* out)
{
    for (size_t group = 0; group < 5; ++group)
    {
        const uint8_t s0 = Decode(text[4 * group]);
        const uint8_t s1 = Decode(text[4 * group + 1]);
        const uint8_t s2 = Decode(text[4 * group + 2]);
        const uint8_t s3 = Decode(text[4 * group + 3]);
        // Valid entries are 0..63, so any set bit in 0xC0 means a character outside the alphabet.
        if ((s0 | s1 | s2 | s3) & 0xC0)
            return false;
        out[3 * group] = static_cast<unsigned char>((s0 << 2) | (s1 >> 4));
        out[3 * group + 1] = static_cast<unsigned char>((s1 << 4) | (s2 >> 2));
        out[3 * group + 2] = static_cast<unsigned char>((s2 << 6) | s3);
    }
    out[15] = static_cast<unsigned char>((Decode(text[20]) << 2) | (Decode(text[21]) >> 4));
    return true;
}

template <typename Out> void SplitTagListInto(const std::string& text, Out& out)
{
    size_t start = 0;
    // Each ';' ends one item, empty ones included: "a;;b" gives "a" and "" and drops "b".
    for (size_t end = text.find(';'); end != std::string::npos; end = text.find(';', start))
    {
        *out.Add() = text.substr(start, end - start);
        start = end + 1;
    }
}

// Gives a std::vector the same Add() interface a RepeatedPtrField has: a pointer to a newly
// appended element.
struct VectorAdder
{
    std::vector<std::string>& list;
    std::string* Add() { return &list.emplace_back(); }
};

} // namespace

void Base64Encode(const unsigned char* bytes, std::string& out, size_t byteCount)
{
    out.clear();
    out.reserve(uuidTextLength);
    size_t i = 0;
    // For 16 bytes this covers bytes 0..14 in 20 characters; the 16th byte then adds 2 characters,
    // and "==" brings the text to 24.
    for (; i + 3 <= byteCount; i += 3)
    {
        const unsigned b0 = bytes[i], b1 = bytes[i + 1], b2 = bytes[i + 2];
        out += alphabet[b0 >> 2];
        out += alphabet[((b0 << 4) & 63) | (b1 >> 4)];
        out += alphabet[((b1 << 2) & 63) | (b2 >> 6)];
        out += alphabet[b2 & 63];
    }
    if (byteCount == uuidBytes)
    {
        const unsigned b15 = bytes[15];
        out += alphabet[b15 >> 2];
        // Byte 15's low two bits fill the top of the last 6-bit value, and its lower four bits
        // stay zero.
        out += alphabet[(b15 & 3) << 4];
        out += "==";
    }
}

std::string UuidPrefixToBase64(const Poco::UUID& uuid, size_t byteCount)
{
    unsigned char bytes[uuidBytes];
    uuid.copyTo(reinterpret_cast<char*>(bytes));
    std::string text;
    // byteCount is clamped to 16; 12 bytes give four groups and 16 characters, and 13 or 14 give
    // the same 16 characters because remainders are dropped.
    Base64Encode(bytes, text, std::min(byteCount, uuidBytes));
    return text;
}

std::string UuidToBase64(const Poco::UUID& uuid)
{
    return UuidPrefixToBase64(uuid, uuidBytes);
}

Poco::UUID UuidFromBase64(const std::string& text)
{
    // The length check must come first because DecodeGroups reads characters 0..21 without any
    // bounds check.
    if (text.size() != uuidTextLength)
        return Poco::UUID::null();
    unsigned char bytes[uuidBytes];
    if (!DecodeGroups(text, bytes))
        return Poco::UUID::null();
    Poco::UUID uuid;
    uuid.copyFrom(reinterpret_cast<const char*>(bytes));
    return uuid;
}

bool DecodeBase64Uuid(const std::string& text, std::string& out)
{
    // out is sized to 16 before any check, so it holds 16 bytes whether the result is true or
    // false.
    out.assign(uuidBytes, '\0');
    if (text.empty())
        return true;
    if (text.size() != uuidTextLength)
        return false;
    return DecodeGroups(text, reinterpret_cast<unsigned char*>(out.data()));
}

bool IsTagListItem(const std::string& text)
{
    return text.find(';') == std::string::npos;
}

void SplitTagList(const std::string& text, std::vector<std::string>& out)
{
    VectorAdder adder{out};
    SplitTagListInto(text, adder);
}

void SplitTagList(const std::string& text, google::protobuf::RepeatedPtrField<std::string>& out)
{
    SplitTagListInto(text, out);
}

} // namespace Corvane
