#pragma once

// Table-driven wire checks: each case builds a message and names the bytes it must serialise to.

#include "WireBytes.h"

#include <google/protobuf/stubs/logging.h>

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <string>

namespace SchemaTest
{

struct EncodingCase
{
    const char* name;
    std::function<std::string()> encode;
    std::string wire;
};

inline void ExpectEncodings(std::initializer_list<EncodingCase> cases)
{
    for (const EncodingCase& c : cases)
        EXPECT_EQ(c.encode(), c.wire) << c.name;
}

// A case's encoder: a fresh MessageType, filled by fill and serialised.
template <typename MessageType, typename Fill> std::function<std::string()> Encode(Fill fill)
{
    return [fill]
    {
        MessageType message;
        fill(message);
        return Wire(message);
    };
}

template <typename MessageType> bool Parses(const std::string& wire)
{
    MessageType message;
    return message.ParseFromString(wire);
}

// Whether a payload parses as a message type; the parser's own complaints are silenced.
struct ParseCase
{
    const char* name;
    bool (*parse)(const std::string&);
    std::string wire;
    bool parses;
};

inline void ExpectParseOutcomes(std::initializer_list<ParseCase> cases)
{
    google::protobuf::LogSilencer quiet;
    for (const ParseCase& c : cases)
        EXPECT_EQ(c.parse(c.wire), c.parses) << c.name;
}

// Two bytes that are not UTF-8: a lead byte followed by a non-continuation byte.
inline const std::string InvalidUtf8 = Bytes({0xC3, 0x28});

} // namespace SchemaTest
