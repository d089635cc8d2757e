#pragma once

// What the MIDI-CI tests share: messages as byte lists.

#include "MIDI/Message/MidiCiMessage.h"
#include "MIDI/Message/MidiMessage.h"

#include <cstdint>
#include <vector>

namespace MidiCiTesting
{

using ByteList = std::vector<uint8_t>;

/** Every byte of the message, F0 and F7 included. */
inline ByteList WireBytes(const Corvane::MidiMessage& message)
{
    return ByteList(message.GetData(), message.GetData() + message.GetLength());
}

inline ByteList MuidBytes(int32_t muid)
{
    ByteList bytes(4);
    Corvane::Midi::MidiCi::EncodeMuid(muid, bytes.data());
    return bytes;
}

} // namespace MidiCiTesting
