/*
 * Hands note and raw MIDI requests to the engine's event manager, which is found anew for each
 * request through the server's object tree. When the tree has no engine context or engine, the
 * event is dropped and the answer carries the generic failure. Otherwise the result is left unset.
 */
#include "API/Server/EventServiceImpl.h"

#include "API/Server/Server.h"
#include "Engine/Engine.h"
#include "Engine/EventManager.h"

namespace Corvane
{

EventServiceImpl::EventServiceImpl(Server& owner)
    : server(owner)
{
}

EventManagerBase* EventServiceImpl::GetEventManager()
{
    // Looked up per call rather than kept, so each request sees whether an engine is there at that
    // moment.
    EngineContext* context = EngineContextOf(server.GetObjectTree());
    Engine* engine = context != nullptr ? context->GetEngine() : nullptr;
    return engine != nullptr ? engine->GetEventManager() : nullptr;
}

void EventServiceImpl::NoteOn(const ZelmProtocolMessage::NoteOnRequest& request,
                              zmqrpc::reply<ZelmProtocolMessage::NoteOnResponse> reply)
{
    ZelmProtocolMessage::NoteOnResponse response;
    if (EventManagerBase* events = GetEventManager())
        events->NoteOn(request.channel(), request.note(), request.velocity());
    else
        response.set_result(ZelmProtocolMessage::RESULT_GENERIC_FAILURE);
    reply.send(response);
}

void EventServiceImpl::NoteOff(const ZelmProtocolMessage::NoteOffRequest& request,
                               zmqrpc::reply<ZelmProtocolMessage::NoteOffResponse> reply)
{
    ZelmProtocolMessage::NoteOffResponse response;
    if (EventManagerBase* events = GetEventManager())
        events->NoteOff(request.channel(), request.note(), request.velocity());
    else
        response.set_result(ZelmProtocolMessage::RESULT_GENERIC_FAILURE);
    reply.send(response);
}

void EventServiceImpl::RawMidiMessage(const ZelmProtocolMessage::RawMidiMessageRequest& request,
                                      zmqrpc::reply<ZelmProtocolMessage::RawMidiMessageResponse> reply)
{
    ZelmProtocolMessage::RawMidiMessageResponse response;
    // The string's bytes are passed as they stand, as unsigned bytes with their count; nothing
    // here checks that they form a MIDI message.
    const std::string& bytes = request.midi_message();
    if (EventManagerBase* events = GetEventManager())
        events->SendRawMidiMessage(reinterpret_cast<const uint8_t*>(bytes.data()),
                                   static_cast<int32_t>(bytes.size()));
    else
        response.set_result(ZelmProtocolMessage::RESULT_GENERIC_FAILURE);
    reply.send(response);
}

} // namespace Corvane
