#pragma once

// Messages as byte lists, and the stream parser run the way a MIDI input runs it, for the message's tests.

#include "MIDI/Message/MidiMessage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

namespace MidiMessageTesting
{

using Bytes = std::vector<uint8_t>;

inline Corvane::MidiMessage Message(const Bytes& bytes)
{
    return Corvane::MidiMessage(bytes.data(), static_cast<int32_t>(bytes.size()));
}

inline Bytes BytesOf(const Corvane::MidiMessage& message)
{
    return Bytes(message.GetData(), message.GetData() + message.GetLength());
}

inline bool IsInline(const Corvane::MidiMessage& message)
{
    const auto* object = reinterpret_cast<const uint8_t*>(&message);
    return message.GetData() >= object && message.GetData() < object + sizeof(Corvane::MidiMessage);
}

/** What the parser made of a stream: its messages, and where it stopped. */
struct ParsedStream
{
    std::vector<Bytes> messages;
    /** The bytes taken; short of the stream's end when the last message needs more bytes. */
    size_t consumed = 0;
    /** Data bytes dropped for want of a running status. */
    int32_t dropped = 0;
};

/** Parses the stream from a block of exactly its size (so that the address sanitizer sees every read
    beyond it), keeping the running status of channel messages, until the stream ends or a message
    needs more bytes. Every message is checked to be its status and the stream bytes it took.
*/
inline ParsedStream ParseStream(const Bytes& stream, uint8_t lastStatus = 0)
{
    const std::unique_ptr<uint8_t[]> block(new uint8_t[stream.size()]);
    std::copy(stream.begin(), stream.end(), block.get());
    ParsedStream parsed;
    while (parsed.consumed < stream.size())
    {
        const auto available = static_cast<int32_t>(stream.size() - parsed.consumed);
        int32_t used = 99;
        const Corvane::MidiMessage message(block.get() + parsed.consumed, available, used, lastStatus);
        EXPECT_GE(used, -1);
        EXPECT_LE(used, available);
        if (used <= 0)
        {
            EXPECT_EQ(message.GetLength(), 0);
            if (used == 0)
                break;
            ++parsed.dropped;
            ++parsed.consumed;
            continue;
        }
        const Bytes bytes = BytesOf(message);
        const bool runningStatus = stream[parsed.consumed] < 0x80;
        EXPECT_EQ(bytes.size(), static_cast<size_t>(used) + (runningStatus ? 1 : 0));
        EXPECT_TRUE(std::equal(bytes.begin() + 1, bytes.end(),
                               stream.begin() + static_cast<std::ptrdiff_t>(parsed.consumed) +
                                   (runningStatus ? 0 : 1)))
            << "a message is its status and the stream bytes it took";
        if (bytes[0] < 0xF0)
            lastStatus = bytes[0];
        parsed.messages.push_back(bytes);
        parsed.consumed += static_cast<size_t>(used);
    }
    return parsed;
}

} // namespace MidiMessageTesting
