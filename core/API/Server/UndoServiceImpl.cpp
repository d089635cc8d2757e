/*
 * Carries out clients' undo requests. Every handler gives Answer a lambda that makes its one
 * manager call. Answer takes the shared or exclusive engine lock, resolves the identity to a
 * manager, runs the lambda and replies while the lock is still held. Only GetStatus takes the
 * shared lock.
 */
#include "API/Server/UndoServiceImpl.h"

#include "API/Server/Server.h"
#include "Object/Undo/UndoManager.h"

#include <memory>

namespace Corvane
{

namespace
{
using ZelmProtocolMessage::RESULT_GENERIC_FAILURE;

/** The live manager an identity names; null for a stale one, which is compared but never followed. */
UndoManagerBase* FindManager(int64_t managerId)
{
    // No manager has address 0, so that identity is kept for the default manager.
    if (managerId == 0)
        return &UndoManager::GetDefaultManager();
    // The integer becomes a pointer only to be compared with the live managers; it is dereferenced
    // only after IsLiveManager accepts it.
    auto* manager = reinterpret_cast<UndoManagerBase*>(static_cast<uintptr_t>(managerId));
    return UndoManager::IsLiveManager(manager) ? manager : nullptr;
}

// Touches the result only on failure, turning a false undo or redo into RESULT_GENERIC_FAILURE.
template <typename Response> void FailUnless(bool succeeded, Response& response)
{
    if (!succeeded)
        response.set_result(RESULT_GENERIC_FAILURE);
}
} // namespace

UndoServiceImpl::UndoServiceImpl(Server& owner)
    : server(owner)
{
}

template <typename Response, typename Operation>
void UndoServiceImpl::Answer(zmqrpc::reply<Response>& reply, int64_t managerId, bool shared,
                             Operation operation)
{
    Response response;
    // At most one of the two locks is taken. Both stay null when the object tree has no engine
    // context or the server hands back no lock, and the call is then answered with
    // RESULT_GENERIC_FAILURE.
    std::unique_ptr<EngineContext::EditLock> editLock;
    std::unique_ptr<EngineContext::EditReadLock> readLock;
    if (EngineContextOf(server.GetObjectTree()) != nullptr)
    {
        if (shared)
            readLock = server.LockForReading();
        else
            editLock = server.LockForEdit();
    }
    if (editLock == nullptr && readLock == nullptr)
        response.set_result(RESULT_GENERIC_FAILURE);
    else if (UndoManagerBase* manager = FindManager(managerId))
        operation(*manager, response);
    else
        response.set_result(ZelmProtocolMessage::RESULT_NO_OBJECT);
    // Answered under the lock: a client that has the answer sees the state the call left.
    reply.send(response);
}

void UndoServiceImpl::ClearUndoHistory(const ZelmProtocolMessage::ClearUndoHistoryRequest& request,
                                       zmqrpc::reply<ZelmProtocolMessage::ClearUndoHistoryResponse> reply)
{
    // Clearing history changes the manager, so this call takes the exclusive edit lock.
    Answer(reply, request.undo_manager_id(), false,
           [](UndoManagerBase& manager, auto&) { manager.ClearUndoHistory(); });
}

void UndoServiceImpl::GetStatus(const ZelmProtocolMessage::GetStatusRequest& request,
                                zmqrpc::reply<ZelmProtocolMessage::GetStatusResponse> reply)
{
    // This is the one read-only call, hence the shared lock.
    Answer(reply, request.undo_manager_id(), true,
           [](UndoManagerBase& manager, ZelmProtocolMessage::GetStatusResponse& response)
           {
               auto* status = response.mutable_status();
               status->set_can_undo(manager.CanUndo());
               status->set_undo_description(manager.GetUndoDescription());
               status->set_can_redo(manager.CanRedo());
               status->set_redo_description(manager.GetRedoDescription());
               status->set_is_dirty(manager.IsDirty());
           });
}

void UndoServiceImpl::BeginNewTransaction(
    const ZelmProtocolMessage::BeginNewTransactionRequest& request,
    zmqrpc::reply<ZelmProtocolMessage::BeginNewTransactionResponse> reply)
{
    // The request is captured by reference; that is sound because Answer runs the lambda before
    // this handler returns.
    Answer(reply, request.undo_manager_id(), false,
           [&request](UndoManagerBase& manager, auto&)
           { manager.BeginNewTransaction(request.action_name()); });
}

void UndoServiceImpl::Undo(const ZelmProtocolMessage::UndoRequest& request,
                           zmqrpc::reply<ZelmProtocolMessage::UndoResponse> reply)
{
    Answer(reply, request.undo_manager_id(), false,
           [&request](UndoManagerBase& manager, auto& response)
           {
               // current_transaction_only chooses UndoCurrentTransactionOnly over a full Undo; a
               // false return from either becomes RESULT_GENERIC_FAILURE.
               FailUnless(request.current_transaction_only() ? manager.UndoCurrentTransactionOnly()
                                                             : manager.Undo(),
                          response);
           });
}

void UndoServiceImpl::Redo(const ZelmProtocolMessage::RedoRequest& request,
                           zmqrpc::reply<ZelmProtocolMessage::RedoResponse> reply)
{
    Answer(reply, request.undo_manager_id(), false,
           [](UndoManagerBase& manager, auto& response) { FailUnless(manager.Redo(), response); });
}

void UndoServiceImpl::ClearFutureTransactions(
    const ZelmProtocolMessage::ClearFutureTransactionsRequest& request,
    zmqrpc::reply<ZelmProtocolMessage::ClearFutureTransactionsResponse> reply)
{
    // Like ClearUndoHistory and BeginNewTransaction, this call reports no failure of its own: the
    // result changes only for a missing lock or manager.
    Answer(reply, request.undo_manager_id(), false,
           [](UndoManagerBase& manager, auto&) { manager.ClearFutureTransactions(); });
}

void UndoServiceImpl::SetDirty(const ZelmProtocolMessage::SetDirtyRequest& request,
                               zmqrpc::reply<ZelmProtocolMessage::SetDirtyResponse> reply)
{
    Answer(reply, request.undo_manager_id(), false,
           [](UndoManagerBase& manager, auto&) { manager.SetDirty(); });
}

} // namespace Corvane
