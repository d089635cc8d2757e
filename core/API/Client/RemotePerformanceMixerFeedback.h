#pragma once

#include "Object/ListenerList.h"
#include "Object/ServerMessageListener.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace Corvane
{

class Client;
class ClientLink;

/** The performance mixer's feedback inside a client: the server publishes, for the server's own id,
    which mixer objects changed, and this passes their ids on to its listeners (a mixer view, which
    then reads the values through the objects' proxies). The client makes one while it is connected;
    a holder may keep it longer, also after the client has gone.
*/
class RemotePerformanceMixerFeedback : public ServerMessageListener
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;

        /** On the client's thread. */
        virtual void PerformanceMixerFeedbackReceived(const std::vector<int64_t>& feedbackIds) = 0;
    };

    /** Registers with the client for the server's notifications. */
    explicit RemotePerformanceMixerFeedback(Client& client);
    ~RemotePerformanceMixerFeedback() override;

    /** Any thread; a listener may remove itself from within its callback. */
    void AddListener(Listener* listener) { listeners.Add(listener); }
    void RemoveListener(Listener* listener) { listeners.Remove(listener); }

    void OnServerMessage(const ZelmProtocolMessage::ServerPublishMessage& message) override;

    /** The ids of the latest feedback. */
    std::vector<int64_t> GetFeedbackIds();

    /** The id under which the server publishes its own notifications. */
    static constexpr int64_t serverObjectId = 1;

private:
    const std::shared_ptr<ClientLink> link;
    ListenerList<Listener> listeners;
    std::mutex idMutex;
    std::vector<int64_t> feedbackIds; // under idMutex
};

} // namespace Corvane
