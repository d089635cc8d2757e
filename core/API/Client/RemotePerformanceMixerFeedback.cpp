/*
 * Relays the server's performance-mixer feedback: the constructor registers for notifications
 * under the server's own id, each notification carrying feedback replaces the stored id list under
 * idMutex, and the destructor unregisters while the client can still be reached.
 */
#include "API/Client/RemotePerformanceMixerFeedback.h"

#include "API/Client/ClientLink.h"
#include "API/Message/ServerMessages.pb.h"

namespace Corvane
{

RemotePerformanceMixerFeedback::RemotePerformanceMixerFeedback(Client& owner)
    : link(owner.GetLink())
{
    owner.AddServerMessageListener(serverObjectId, this);
}

RemotePerformanceMixerFeedback::~RemotePerformanceMixerFeedback()
{
    if (const ClientLink::Reached client = link->Reach())
        client->RemoveServerMessageListenerBeforeDeletion(serverObjectId, this);
}

void RemotePerformanceMixerFeedback::OnServerMessage(const ZelmProtocolMessage::ServerPublishMessage& message)
{
    if (!message.has_performance_mixer_feedback())
        return;
    const auto& ids = message.performance_mixer_feedback().feedback_object_id();
    std::vector<int64_t> received(ids.begin(), ids.end());
    {
        std::lock_guard lock(idMutex);
        feedbackIds = received;
    }
    // The listeners get the local copy, so they are called outside the id lock.
    listeners.Call([&](Listener* listener) { listener->PerformanceMixerFeedbackReceived(received); });
}

std::vector<int64_t> RemotePerformanceMixerFeedback::GetFeedbackIds()
{
    std::lock_guard lock(idMutex);
    return feedbackIds;
}

} // namespace Corvane
