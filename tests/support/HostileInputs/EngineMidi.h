#pragma once

#include <cstdint>
#include <string_view>

/*
    MIDI from outside into the process's engine root (ServedRoot.h): from an outside device, from
    the instrument's keyboard and from a peer, as the engine's event manager takes what the event
    service hands on.
*/
namespace HostileInputs
{

/** The input is frames: a flags byte, a length byte and that many message bytes. Flags: bits 0 and
    1 the source (FromDevice below); bits 4 to 7 the blocks that run after the frame. A frame cut
    short by the end of the input is dropped. Each message arrives on a thread of its own, as a
    driver's or the server's, while the root's blocks run on.

    Whatever arrives, every message the engine sends to "External MIDI" is one whole message (a
    channel message of its length with data bytes, a System Exclusive message of data bytes between
    F0 and F7, a system message of its length), and once the keyboard has released every key, no
    note that the engine echoed to the outputs still sounds there.
*/
void EngineMidi(std::string_view input);

enum class FromDevice : uint8_t
{
    outside = 0,  // the outside device's input in "External MIDI"
    keyboard = 1, // the keyboard's input in "Internal MIDI"
    peerRaw = 2,  // a peer's raw message
    peerNote = 3, // a peer's note: channel (1 to 16), key and velocity, a note-off when velocity is 0
};

/** A frame's flags byte. */
constexpr uint8_t EngineMidiFlags(FromDevice source, int32_t blocksAfter)
{
    return static_cast<uint8_t>(static_cast<uint8_t>(source) | (blocksAfter & 15) << 4);
}

} // namespace HostileInputs
