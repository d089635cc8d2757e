#pragma once

// Helpers to state expected wire encodings as byte lists.

#include <google/protobuf/message_lite.h>

#include <cstdint>
#include <initializer_list>
#include <string>

namespace SchemaTest
{

inline std::string Bytes(std::initializer_list<int> bytes)
{
    std::string out;
    for (int b : bytes)
        out.push_back(static_cast<char>(static_cast<std::uint8_t>(b)));
    return out;
}

inline std::string Wire(const google::protobuf::MessageLite& message)
{
    std::string out;
    message.SerializeToString(&out);
    return out;
}

} // namespace SchemaTest
