/*
 * Keeps one proxy per client link and undo-manager id in a registry of weak pointers, and forwards
 * each undo command as a call on the client's link to the server's undo service. The status
 * getters read a local copy. The constructor fills that copy with one GetStatus call, and
 * OnServerMessage replaces it from each undo-status notification before telling the change
 * listeners. The destructor removes the proxy's own registry entry and, while the client can still
 * be reached, its message listener.
 */
#include "API/Client/RemoteUndoManager.h"

#include "API/Client/ClientLink.h"
#include "API/Message/ServerMessages.pb.h"
#include "API/Message/UndoMessages.zmqrpc.h"
#include "Object/Undo/UndoableAction.h"

#include <boost/weak_ptr.hpp>

#include <map>
#include <utility>

namespace Corvane
{

namespace
{
// The proxies in use, by client and id: ids name undo managers of one server only. A client is named
// by its link, which its proxies hold, so that a client made where a gone one was finds none of them.
using RegistryKey = std::pair<const ClientLink*, int64_t>;
std::mutex registryMutex;
std::map<RegistryKey, boost::weak_ptr<RemoteUndoManager>> registry; // under registryMutex
} // namespace

boost::shared_ptr<RemoteUndoManager> RemoteUndoManager::GetInstance(Client& client, int64_t undoManagerId)
{
    // The link's address is the key. Each proxy keeps its link alive, so no other client's link
    // can take that address while a proxy keyed by it lives.
    const RegistryKey key{client.GetLink().get(), undoManagerId};
    {
        std::lock_guard lock(registryMutex);
        const auto found = registry.find(key);
        if (found != registry.end())
        {
            // An entry whose proxy is gone fails to lock, and the lookup falls through to making a
            // new one.
            if (boost::shared_ptr<RemoteUndoManager> live = found->second.lock())
                return live;
        }
    }
    // Made outside the lock: its status call must not hold up other lookups.
    boost::shared_ptr<RemoteUndoManager> made(new RemoteUndoManager(client, undoManagerId));
    std::lock_guard lock(registryMutex);
    // Assignment rather than insert, so an expired entry still left under the key is overwritten.
    registry[key] = made;
    return made;
}

namespace
{
using ZelmProtocolMessage::UndoService_Stub;

template <typename Request> Request RequestFor(int64_t undoManagerId)
{
    Request request;
    request.set_undo_manager_id(undoManagerId);
    return request;
}
} // namespace

RemoteUndoManager::RemoteUndoManager(Client& owner, int64_t managerId)
    : link(owner.GetLink())
    , undoManagerId(managerId)
{
    // If the call fails, the fields keep their defaults: no undo, no redo, empty descriptions, not
    // dirty.
    if (const auto answer = link->Call(&UndoService_Stub::GetStatus,
                                       RequestFor<ZelmProtocolMessage::GetStatusRequest>(undoManagerId)))
        TakeStatus(answer->status());
    owner.AddServerMessageListener(undoManagerId, this);
}

RemoteUndoManager::~RemoteUndoManager()
{
    {
        std::lock_guard lock(registryMutex);
        // When the last shared_ptr runs this destructor, the proxy's own weak entry is already
        // expired, so expiry is what matches it. A live entry belongs to a replacement and is left
        // in place.
        const auto found = registry.find({link.get(), undoManagerId});
        // Only its own entry: a manager made while this one was going may have replaced it.
        if (found != registry.end() && (found->second.expired() || found->second.lock().get() == this))
            registry.erase(found);
    }
    // Only a client still reached through the link is asked to drop the listener.
    if (const ClientLink::Reached client = link->Reach())
        client->RemoveServerMessageListenerBeforeDeletion(undoManagerId, this);
}

void RemoteUndoManager::ClearUndoHistory()
{
    link->Call(&UndoService_Stub::ClearUndoHistory,
               RequestFor<ZelmProtocolMessage::ClearUndoHistoryRequest>(undoManagerId));
}

// The parameter owns the action, so it is destroyed on return without being run; the answer is
// always false.
bool RemoteUndoManager::Perform(std::unique_ptr<UndoableAction>, const std::string&)
{
    return false;
}

bool RemoteUndoManager::IsPerformingAction()
{
    return false;
}

void RemoteUndoManager::BeginNewTransaction(const std::string& name)
{
    auto request = RequestFor<ZelmProtocolMessage::BeginNewTransactionRequest>(undoManagerId);
    request.set_action_name(name);
    link->Call(&UndoService_Stub::BeginNewTransaction, request);
}

bool RemoteUndoManager::CanUndo()
{
    std::lock_guard lock(statusMutex);
    return canUndo;
}

std::string RemoteUndoManager::GetUndoDescription()
{
    std::lock_guard lock(statusMutex);
    return undoDescription;
}

bool RemoteUndoManager::Undo()
{
    return UndoWith(false);
}

bool RemoteUndoManager::UndoCurrentTransactionOnly()
{
    return UndoWith(true);
}

bool RemoteUndoManager::UndoWith(bool currentTransactionOnly)
{
    auto request = RequestFor<ZelmProtocolMessage::UndoRequest>(undoManagerId);
    request.set_current_transaction_only(currentTransactionOnly);
    // The answer reports only whether the call succeeded. CanUndo and the descriptions change when
    // the server's notification arrives, not here.
    return link->Call(&UndoService_Stub::Undo, request, CallDeadline::Long()).IsOk();
}

bool RemoteUndoManager::CanRedo()
{
    std::lock_guard lock(statusMutex);
    return canRedo;
}

std::string RemoteUndoManager::GetRedoDescription()
{
    std::lock_guard lock(statusMutex);
    return redoDescription;
}

bool RemoteUndoManager::Redo()
{
    const auto request = RequestFor<ZelmProtocolMessage::RedoRequest>(undoManagerId);
    return link->Call(&UndoService_Stub::Redo, request, CallDeadline::Long()).IsOk();
}

void RemoteUndoManager::ClearFutureTransactions()
{
    link->Call(&UndoService_Stub::ClearFutureTransactions,
               RequestFor<ZelmProtocolMessage::ClearFutureTransactionsRequest>(undoManagerId));
}

bool RemoteUndoManager::IsDirty()
{
    std::lock_guard lock(statusMutex);
    return dirty;
}

void RemoteUndoManager::SetDirty()
{
    std::lock_guard lock(statusMutex);
    dirty = true;
}

void RemoteUndoManager::OnServerMessage(const ZelmProtocolMessage::ServerPublishMessage& message)
{
    if (!message.has_undo_status_changed())
        return;
    // TakeStatus releases statusMutex before the change message goes out. A listener that then
    // calls CanUndo or a description does not block on the non-recursive mutex this thread would
    // otherwise still hold.
    TakeStatus(message.undo_status_changed().status());
    SendChangeMessage();
}

void RemoteUndoManager::TakeStatus(const ZelmProtocolMessage::UndoStatus& status)
{
    // All five fields are replaced under one lock, so a reader never sees, say, the new canUndo
    // alongside the old undo description.
    std::lock_guard lock(statusMutex);
    canUndo = status.can_undo();
    undoDescription = status.undo_description();
    canRedo = status.can_redo();
    redoDescription = status.redo_description();
    dirty = status.is_dirty();
}

} // namespace Corvane
