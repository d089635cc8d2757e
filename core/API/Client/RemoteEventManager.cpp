/*
 * Turns note and raw MIDI events into requests of the server's event service and sends each one
 * through the link that the owning client returns on every call. Note-on and note-off build their
 * requests with one shared template and differ only in the message type.
 */
#include "API/Client/RemoteEventManager.h"

#include "API/Client/Client.h"
#include "API/Client/ClientLink.h"
#include "API/Message/EventMessages.zmqrpc.h"

#include <algorithm>

namespace Corvane
{

namespace
{
using ZelmProtocolMessage::EventService_Stub;

// Works for any request type that has channel, note and velocity setters. Only the velocity is
// clamped, so 200 goes out as 127 and -5 as 0, while channel and note pass unchanged.
template <typename Request> Request MakeNote(int32_t channel, int32_t note, int32_t velocity)
{
    Request request;
    request.set_channel(channel);
    request.set_note(note);
    request.set_velocity(std::clamp(velocity, 0, 127));
    return request;
}
} // namespace

RemoteEventManager::RemoteEventManager(Client& owner)
    : client(owner)
{
}

void RemoteEventManager::NoteOn(int32_t channel, int32_t note, int32_t velocity)
{
    client.GetLink()->Call(&EventService_Stub::NoteOn,
                           MakeNote<ZelmProtocolMessage::NoteOnRequest>(channel, note, velocity));
}

void RemoteEventManager::NoteOff(int32_t channel, int32_t note, int32_t velocity)
{
    client.GetLink()->Call(&EventService_Stub::NoteOff,
                           MakeNote<ZelmProtocolMessage::NoteOffRequest>(channel, note, velocity));
}

void RemoteEventManager::SendRawMidiMessage(const uint8_t* bytes, int32_t length)
{
    ZelmProtocolMessage::RawMidiMessageRequest request;
    // A null pointer or a length of 0 or less still sends a request, one with no message bytes,
    // instead of skipping the call.
    if (bytes != nullptr && length > 0)
        request.set_midi_message(bytes, static_cast<size_t>(length));
    client.GetLink()->Call(&EventService_Stub::RawMidiMessage, request);
}

} // namespace Corvane
