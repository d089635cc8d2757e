#pragma once

#include "API/Message/ClientMessages.zmqrpc.h"

#include <atomic>
#include <cstdint>

namespace Corvane
{

class Server;

/** "ClientService": how a client identifies the server, registers, asks it to quit and waits for
    the notifications published before a checkpoint. Ping is left to the generated default.
*/
class ClientServiceImpl : public ZelmProtocolMessage::ClientService
{
public:
    explicit ClientServiceImpl(Server& server);

    void IdentifyServer(const ZelmProtocolMessage::ClientIdentifyServerRequest& request,
                        zmqrpc::reply<ZelmProtocolMessage::ClientIdentifyServerResponse> reply) override;
    void Add(const ZelmProtocolMessage::ClientAddRequest& request,
             zmqrpc::reply<ZelmProtocolMessage::ClientAddResponse> reply) override;
    void Remove(const ZelmProtocolMessage::ClientRemoveRequest& request,
                zmqrpc::reply<ZelmProtocolMessage::ClientRemoveResponse> reply) override;

    /** The server's clock is not changed. */
    void SetDateTime(const ZelmProtocolMessage::SetDateTimeRequest& request,
                     zmqrpc::reply<ZelmProtocolMessage::SetDateTimeResponse> reply) override;
    void Quit(const ZelmProtocolMessage::ServerQuitRequest& request,
              zmqrpc::reply<ZelmProtocolMessage::ServerQuitResponse> reply) override;

    /** Publishes the next checkpoint id (0 first) and only then answers with it. */
    void Checkpoint(const ZelmProtocolMessage::CheckpointRequest& request,
                    zmqrpc::reply<ZelmProtocolMessage::CheckpointResponse> reply) override;

private:
    /** Whether a client cannot play yet: the engine has not run a block, is going, its audio threads
        do not run, or no performance has been put in place.
    */
    bool IsSynthUnavailable();

    Server& server;
    std::atomic<uint32_t> checkpointCounter{0};
};

} // namespace Corvane
