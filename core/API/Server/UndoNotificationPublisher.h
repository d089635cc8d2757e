#pragma once

#include "Object/ChangeBroadcaster.h"
#include "Object/Undo/UndoStatusPublisher.h"

#include <mutex>
#include <vector>

namespace Corvane
{

class Server;

/** Tells the server's clients the status of an undo manager whenever it changes, under the
    manager's identity (its address in this process). The performances' undo managers join it while
    it is the engine root's undo publisher.
*/
class UndoNotificationPublisher : public ChangeListener, public UndoStatusPublisher
{
public:
    explicit UndoNotificationPublisher(Server& server);

    /** Leaves every manager that joined. */
    ~UndoNotificationPublisher() override;

    void ChangeListenerCallback(ChangeBroadcaster* source) override;

    void Join(UndoManagerBase& manager) override;
    void Leave(UndoManagerBase& manager) override;

    /** Leaves every manager that joined; they join again only when made anew. */
    void LeaveAll();

    /** The identity under which clients know an undo manager. */
    static int64_t GetIdentity(const UndoManagerBase& manager);

private:
    Server& server;
    std::mutex mutex;
    std::vector<UndoManagerBase*> joined; // under mutex
};

} // namespace Corvane
