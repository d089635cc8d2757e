#pragma once

#include "API/Message/EventMessages.zmqrpc.h"

namespace Corvane
{

class EventManagerBase;
class Server;

/** "EventService": notes and raw MIDI from a client, into the engine's event manager before the
    answer, so that the event is in the engine's input when the client hears back. Without a running
    engine the answer is the generic failure.
*/
class EventServiceImpl : public ZelmProtocolMessage::EventService
{
public:
    explicit EventServiceImpl(Server& server);

    void NoteOn(const ZelmProtocolMessage::NoteOnRequest& request,
                zmqrpc::reply<ZelmProtocolMessage::NoteOnResponse> reply) override;
    void NoteOff(const ZelmProtocolMessage::NoteOffRequest& request,
                 zmqrpc::reply<ZelmProtocolMessage::NoteOffResponse> reply) override;
    void RawMidiMessage(const ZelmProtocolMessage::RawMidiMessageRequest& request,
                        zmqrpc::reply<ZelmProtocolMessage::RawMidiMessageResponse> reply) override;

private:
    EventManagerBase* GetEventManager();

    Server& server;
};

} // namespace Corvane
