#pragma once

#include "Object/ServerMessageListener.h"
#include "Object/Undo/UndoManagerBase.h"

#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace ZelmProtocolMessage
{
class UndoStatus;
}

namespace Corvane
{

class Client;
class ClientLink;

/** A client's proxy of one undo manager of its server.

    The commands go to the server's undo service; the status it reports (can undo or redo, the two
    descriptions, dirty) is a copy of the server's, read once when the proxy is made and replaced by
    each undo-status notification, after which the change listeners are told. A command changes no
    status itself: the server's notification does.

    Undo and redo wait up to the client's long deadline, the other commands up to its ordinary one; a
    failed call is dropped, and undo and redo then answer false; so are all calls once the client has
    gone, which a holder may outlive. Commands may come from any thread;
    the change listeners are called on the client's thread, so they are added and removed there or
    while no notification can arrive.
*/
class RemoteUndoManager : public UndoManagerBase, public ServerMessageListener
{
public:
    /** The proxy of the client's undo manager of the id (0: the server's global one), one per
        client and id for as long as someone holds it.
    */
    static boost::shared_ptr<RemoteUndoManager> GetInstance(Client& client, int64_t undoManagerId);

    /** Reads the status (left cleared when that fails) and follows the manager's notifications. */
    RemoteUndoManager(Client& client, int64_t undoManagerId);
    ~RemoteUndoManager() override;

    void ClearUndoHistory() override;
    bool Perform(std::unique_ptr<UndoableAction> action, const std::string& transactionName) override;
    bool IsPerformingAction() override;
    void BeginNewTransaction(const std::string& name) override;
    bool CanUndo() override;
    std::string GetUndoDescription() override;
    bool Undo() override;
    bool UndoCurrentTransactionOnly() override;
    bool CanRedo() override;
    std::string GetRedoDescription() override;
    bool Redo() override;
    void ClearFutureTransactions() override;
    bool IsDirty() override;

    /** Marks the copy dirty; nothing is sent, and the next notification replaces it. */
    void SetDirty() override;

    void OnServerMessage(const ZelmProtocolMessage::ServerPublishMessage& message) override;

    int64_t GetUndoManagerId() const { return undoManagerId; }

private:
    bool UndoWith(bool currentTransactionOnly);

    /** Replaces the copy of the status with the server's. */
    void TakeStatus(const ZelmProtocolMessage::UndoStatus& status);

    const std::shared_ptr<ClientLink> link;
    const int64_t undoManagerId;

    std::mutex statusMutex;
    bool canUndo = false; // the status, under statusMutex
    std::string undoDescription;
    bool canRedo = false;
    std::string redoDescription;
    bool dirty = false;
};

} // namespace Corvane
