#pragma once

namespace Corvane
{

class Client;

/** Hears a client's connection come and go and the server's synthesizer start or stop.

    OnConnected runs on the connecting thread, OnDisconnecting and OnDisconnected on the thread that
    disconnects (the client's own when the server ended the connection), OnSynthRunningChanged on
    the client's thread.
*/
class ClientListener
{
public:
    virtual ~ClientListener() = default;

    virtual void OnConnected(Client& client) = 0;
    virtual void OnDisconnecting(Client& client) = 0;
    virtual void OnDisconnected(Client& client) = 0;
    virtual void OnSynthRunningChanged(Client& client) = 0;
};

} // namespace Corvane
