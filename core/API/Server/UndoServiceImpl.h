#pragma once

#include "API/Message/UndoMessages.zmqrpc.h"

#include <cstdint>

namespace Corvane
{

class Server;
class UndoManagerBase;

/** "UndoService": drives the undo managers for clients, each call under the edit lock (shared only
    for GetStatus) held until it has answered. A manager is named by the identity the server gives
    out (its address), 0 being the default manager; an identity that names no live manager is
    answered with RESULT_NO_OBJECT and never followed.
*/
class UndoServiceImpl : public ZelmProtocolMessage::UndoService
{
public:
    explicit UndoServiceImpl(Server& server);

    void ClearUndoHistory(const ZelmProtocolMessage::ClearUndoHistoryRequest& request,
                          zmqrpc::reply<ZelmProtocolMessage::ClearUndoHistoryResponse> reply) override;
    void GetStatus(const ZelmProtocolMessage::GetStatusRequest& request,
                   zmqrpc::reply<ZelmProtocolMessage::GetStatusResponse> reply) override;
    void BeginNewTransaction(const ZelmProtocolMessage::BeginNewTransactionRequest& request,
                             zmqrpc::reply<ZelmProtocolMessage::BeginNewTransactionResponse> reply) override;
    void Undo(const ZelmProtocolMessage::UndoRequest& request,
              zmqrpc::reply<ZelmProtocolMessage::UndoResponse> reply) override;
    void Redo(const ZelmProtocolMessage::RedoRequest& request,
              zmqrpc::reply<ZelmProtocolMessage::RedoResponse> reply) override;
    void ClearFutureTransactions(
        const ZelmProtocolMessage::ClearFutureTransactionsRequest& request,
        zmqrpc::reply<ZelmProtocolMessage::ClearFutureTransactionsResponse> reply) override;
    void SetDirty(const ZelmProtocolMessage::SetDirtyRequest& request,
                  zmqrpc::reply<ZelmProtocolMessage::SetDirtyResponse> reply) override;

private:
    /** Takes the lock, finds the manager, lets the operation fill the response and answers while the
        lock is held.
    */
    template <typename Response, typename Operation>
    void Answer(zmqrpc::reply<Response>& reply, int64_t managerId, bool shared, Operation operation);

    Server& server;
};

} // namespace Corvane
