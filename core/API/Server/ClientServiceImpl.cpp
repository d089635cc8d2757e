/*
 * Answers the client service's requests against the owning Server. Identification comes from the
 * server's getters and the CPU's system id, and registration and removal go through AddClient and
 * RemoveClient with the request's channel. It also passes on quit requests and hands out
 * checkpoints. Checkpoint ids come from an atomic counter, so concurrent requests each get a
 * distinct one.
 */
#include "API/Server/ClientServiceImpl.h"

#include "API/Message/ServerMessages.pb.h"
#include "API/Server/Server.h"
#include "Engine/Engine.h"
#include "Engine/Threads/AudioThreadManager.h"
#include "Parameter/Descriptors/Meter/CpuInfo.h"

namespace Corvane
{

ClientServiceImpl::ClientServiceImpl(Server& owner)
    : server(owner)
{
}

void ClientServiceImpl::IdentifyServer(const ZelmProtocolMessage::ClientIdentifyServerRequest&,
                                       zmqrpc::reply<ZelmProtocolMessage::ClientIdentifyServerResponse> reply)
{
    ZelmProtocolMessage::ClientIdentifyServerResponse response;
    response.set_api_name(server.GetApiName());
    response.set_api_version(server.GetApiVersion());
    response.set_product_name(server.GetProductName());
    response.set_product_name_code(server.GetProductNameCode());
    response.set_product_version(server.GetProductVersion());
    response.set_product_model_name(server.GetProductModelName());
    response.set_unique_system_id(CpuInfo::GetInstance().GetUniqueSystemId());
    response.set_system_architecture(server.GetSystemArchitecture());
    reply.send(response);
}

void ClientServiceImpl::Add(const ZelmProtocolMessage::ClientAddRequest& request,
                            zmqrpc::reply<ZelmProtocolMessage::ClientAddResponse> reply)
{
    std::string rejectionReason;
    ZelmProtocolMessage::ClientAddResponse response;
    // AddClient may fill rejectionReason through the reference, and the reason is copied into the
    // answer whether or not it was set.
    response.set_client_id(
        server.AddClient(request.client_name(), request.client_version(), rejectionReason, reply.channel));
    response.set_rejection_reason(rejectionReason);
    response.set_synth_is_unavailable(IsSynthUnavailable());
    reply.send(response);
}

bool ClientServiceImpl::IsSynthUnavailable()
{
    // Each step is checked before the next, so a missing context, engine or audio-thread manager
    // counts as unavailable instead of being dereferenced. For example, an engine that exists but
    // has not yet processed a block gives true without the audio threads being looked at.
    EngineContext* context = EngineContextOf(server.GetObjectTree());
    Engine* engine = context != nullptr ? context->GetEngine() : nullptr;
    if (engine == nullptr || !engine->HasProcessedBlocks() || engine->IsShuttingDown())
        return true;
    AudioThreadManager* audioThreads = context->GetAudioThreadManager();
    return audioThreads == nullptr || !audioThreads->IsStarted() || !server.IsSynthRunning();
}

void ClientServiceImpl::Remove(const ZelmProtocolMessage::ClientRemoveRequest& request,
                               zmqrpc::reply<ZelmProtocolMessage::ClientRemoveResponse> reply)
{
    server.RemoveClient(request.client_id(), reply.channel);
    reply.send({});
}

void ClientServiceImpl::SetDateTime(const ZelmProtocolMessage::SetDateTimeRequest&,
                                    zmqrpc::reply<ZelmProtocolMessage::SetDateTimeResponse> reply)
{
    reply.send({});
}

void ClientServiceImpl::Quit(const ZelmProtocolMessage::ServerQuitRequest&,
                             zmqrpc::reply<ZelmProtocolMessage::ServerQuitResponse> reply)
{
    // The quit is only requested here, and the answer is still sent afterwards.
    server.RequestQuit();
    reply.send({});
}

void ClientServiceImpl::Checkpoint(const ZelmProtocolMessage::CheckpointRequest&,
                                   zmqrpc::reply<ZelmProtocolMessage::CheckpointResponse> reply)
{
    // fetch_add returns the value before the increment, so the first checkpoint is 0 and the next
    // 1. The uint32 counter wraps back to 0 after 4,294,967,295.
    const uint32_t checkpointId = checkpointCounter.fetch_add(1);
    ZelmProtocolMessage::ServerPublishMessage message;
    message.set_object_id(1);
    message.mutable_checkpoint()->set_checkpoint_id(checkpointId);
    // Published before the answer: the channel keeps the order, so every earlier notification has
    // reached the client once this one has.
    server.Publish(message);
    ZelmProtocolMessage::CheckpointResponse response;
    response.set_checkpoint_id(checkpointId);
    reply.send(response);
}

} // namespace Corvane
