#pragma once

#include "MIDI/Message/MidiMessage.h"

#include <cstdint>
#include <vector>

namespace Corvane
{

struct MidiCiIdentity;

/** The engine's way to the MIDI-CI responder, which lives above the engine: the engine hands it its
    own identity once at start and every MIDI-CI message it receives. The composition root installs
    it only for a product that offers Property Exchange resources; until then MIDI-CI messages are
    ignored.
*/
class MidiCiResponderPort
{
public:
    virtual ~MidiCiResponderPort() = default;

    /** The engine's own identity; the responder keeps a copy. */
    virtual void SetIdentity(const MidiCiIdentity& identity) = 0;

    /** Answers one MIDI-CI message, given as its bytes after 0xF0 (universal non-real-time, device
        7F, sub-ID 0D); replies receives the complete System Exclusive messages to send, in order.
        Called on the thread of the delivering input.
    */
    virtual void ProcessMessage(const uint8_t* bytes, int32_t length, std::vector<MidiMessage>& replies) = 0;

    /** The complete Invalidate MUID that withdraws the own MUID: from it, to every device, naming it.
        Any thread.
    */
    virtual MidiMessage BuildInvalidateOwnMuid() = 0;
};

} // namespace Corvane
