#pragma once

namespace ZelmProtocolMessage
{
class ServerPublishMessage;
}

namespace Corvane
{

/** Receives the server's notifications about one object id, on the client's message thread. Proxies
    register under their id and unregister before they are destroyed.
*/
class ServerMessageListener
{
public:
    virtual ~ServerMessageListener() = default;

    virtual void OnServerMessage(const ZelmProtocolMessage::ServerPublishMessage& message) = 0;
};

} // namespace Corvane
