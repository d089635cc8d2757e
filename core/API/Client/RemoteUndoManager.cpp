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
    const RegistryKey key{client.GetLink().get(), undoManagerId};
    {
        std::lock_guard lock(registryMutex);
        const auto found = registry.find(key);
        if (found != registry.end())
        {
            if (boost::shared_ptr<RemoteUndoManager> live = found->second.lock())
                return live;
        }
    }
    // Made outside the lock: its status call must not hold up other lookups.
    boost::shared_ptr<RemoteUndoManager> made(new RemoteUndoManager(client, undoManagerId));
    std::lock_guard lock(registryMutex);
    registry[key] = made;
    return made;
}

namespace
{
/** Runs one call on the undo service; false without a connection or when the call throws. */
template <typename Call> bool CallUndoService(ClientLink& link, Call&& call)
{
    try
    {
        const ClientLink::Connection connection = link.GetConnection();
        return connection && call(*connection.stubs->undoService, connection);
    }
    catch (const std::exception&)
    {
        return false;
    }
}
} // namespace

RemoteUndoManager::RemoteUndoManager(Client& owner, int64_t managerId)
    : link(owner.GetLink())
    , undoManagerId(managerId)
{
    CallUndoService(*link,
                    [&](auto& service, const ClientLink::Connection& connection)
                    {
                        ZelmProtocolMessage::GetStatusRequest request;
                        request.set_undo_manager_id(undoManagerId);
                        ZelmProtocolMessage::GetStatusResponse response;
                        service.GetStatus(request, &response, connection.callDeadlineMs);
                        if (response.result() != ZelmProtocolMessage::RESULT_OK)
                            return false;
                        const auto& status = response.status();
                        std::lock_guard lock(statusMutex);
                        canUndo = status.can_undo();
                        undoDescription = status.undo_description();
                        canRedo = status.can_redo();
                        redoDescription = status.redo_description();
                        dirty = status.is_dirty();
                        return true;
                    });
    owner.AddServerMessageListener(undoManagerId, this);
}

RemoteUndoManager::~RemoteUndoManager()
{
    {
        std::lock_guard lock(registryMutex);
        const auto found = registry.find({link.get(), undoManagerId});
        // Only its own entry: a manager made while this one was going may have replaced it.
        if (found != registry.end() && (found->second.expired() || found->second.lock().get() == this))
            registry.erase(found);
    }
    if (const ClientLink::Reached client = link->Reach())
        client->RemoveServerMessageListener(undoManagerId, this);
}

void RemoteUndoManager::ClearUndoHistory()
{
    CallUndoService(*link,
                    [&](auto& service, const ClientLink::Connection& connection)
                    {
                        ZelmProtocolMessage::ClearUndoHistoryRequest request;
                        request.set_undo_manager_id(undoManagerId);
                        ZelmProtocolMessage::ClearUndoHistoryResponse response;
                        service.ClearUndoHistory(request, &response, connection.callDeadlineMs);
                        return true;
                    });
}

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
    CallUndoService(*link,
                    [&](auto& service, const ClientLink::Connection& connection)
                    {
                        ZelmProtocolMessage::BeginNewTransactionRequest request;
                        request.set_undo_manager_id(undoManagerId);
                        request.set_action_name(name);
                        ZelmProtocolMessage::BeginNewTransactionResponse response;
                        service.BeginNewTransaction(request, &response, connection.callDeadlineMs);
                        return true;
                    });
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
    return CallUndoService(*link,
                           [&](auto& service, const ClientLink::Connection& connection)
                           {
                               ZelmProtocolMessage::UndoRequest request;
                               request.set_undo_manager_id(undoManagerId);
                               request.set_current_transaction_only(currentTransactionOnly);
                               ZelmProtocolMessage::UndoResponse response;
                               service.Undo(request, &response, connection.longCallDeadlineMs);
                               return response.result() == ZelmProtocolMessage::RESULT_OK;
                           });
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
    return CallUndoService(*link,
                           [&](auto& service, const ClientLink::Connection& connection)
                           {
                               ZelmProtocolMessage::RedoRequest request;
                               request.set_undo_manager_id(undoManagerId);
                               ZelmProtocolMessage::RedoResponse response;
                               service.Redo(request, &response, connection.longCallDeadlineMs);
                               return response.result() == ZelmProtocolMessage::RESULT_OK;
                           });
}

void RemoteUndoManager::ClearFutureTransactions()
{
    CallUndoService(*link,
                    [&](auto& service, const ClientLink::Connection& connection)
                    {
                        ZelmProtocolMessage::ClearFutureTransactionsRequest request;
                        request.set_undo_manager_id(undoManagerId);
                        ZelmProtocolMessage::ClearFutureTransactionsResponse response;
                        service.ClearFutureTransactions(request, &response, connection.callDeadlineMs);
                        return true;
                    });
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
    const auto& status = message.undo_status_changed().status();
    {
        std::lock_guard lock(statusMutex);
        canUndo = status.can_undo();
        undoDescription = status.undo_description();
        canRedo = status.can_redo();
        redoDescription = status.redo_description();
        dirty = status.is_dirty();
    }
    SendChangeMessage();
}

} // namespace Corvane
