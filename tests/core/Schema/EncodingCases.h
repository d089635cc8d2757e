#pragma once

// Table-driven wire checks: each case builds a message and names the bytes it must serialise to.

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

template <typename MessageType> bool Parses(const std::string& wire)
{
    MessageType message;
    return message.ParseFromString(wire);
}

} // namespace SchemaTest
