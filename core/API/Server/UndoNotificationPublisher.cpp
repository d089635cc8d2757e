/*
 * Publishes an undo manager's status to the server's clients each time that manager broadcasts a
 * change, keyed by the manager's address as an integer. Join and Leave keep, under a mutex, the
 * list of managers it listens to, and register or unregister this object as their listener as they
 * do.
 */
#include "API/Server/UndoNotificationPublisher.h"

#include "API/Message/ServerMessages.pb.h"
#include "API/Server/Server.h"
#include "Object/Undo/UndoManagerBase.h"

#include <algorithm>

namespace Corvane
{

UndoNotificationPublisher::UndoNotificationPublisher(Server& owner)
    : server(owner)
{
}

UndoNotificationPublisher::~UndoNotificationPublisher()
{
    LeaveAll();
}

int64_t UndoNotificationPublisher::GetIdentity(const UndoManagerBase& manager)
{
    // Casting through uintptr_t gives one manager the same identity for as long as it lives;
    // UndoServiceImpl turns that identity back into a pointer.
    return static_cast<int64_t>(reinterpret_cast<uintptr_t>(&manager));
}

void UndoNotificationPublisher::ChangeListenerCallback(ChangeBroadcaster* source)
{
    auto* manager = dynamic_cast<UndoManagerBase*>(source);
    // Nothing is published while the server has stopped publishing, or when the broadcaster is not
    // an undo manager.
    if (server.IsPublishingStopped() || manager == nullptr)
        return;
    ZelmProtocolMessage::ServerPublishMessage message;
    message.set_object_id(GetIdentity(*manager));
    auto* status = message.mutable_undo_status_changed()->mutable_status();
    status->set_can_undo(manager->CanUndo());
    status->set_undo_description(manager->GetUndoDescription());
    status->set_can_redo(manager->CanRedo());
    status->set_redo_description(manager->GetRedoDescription());
    status->set_is_dirty(manager->IsDirty());
    server.Publish(message);
}

void UndoNotificationPublisher::Join(UndoManagerBase& manager)
{
    std::lock_guard lock(mutex);
    // Joining twice is ignored, so a manager never gets this listener twice.
    if (std::find(joined.begin(), joined.end(), &manager) != joined.end())
        return;
    joined.push_back(&manager);
    manager.AddChangeListener(this);
}

void UndoNotificationPublisher::Leave(UndoManagerBase& manager)
{
    std::lock_guard lock(mutex);
    const auto found = std::find(joined.begin(), joined.end(), &manager);
    if (found == joined.end())
        return;
    joined.erase(found);
    manager.RemoveChangeListener(this);
}

void UndoNotificationPublisher::LeaveAll()
{
    std::lock_guard lock(mutex);
    // Every joined manager drops this listener before the list is cleared.
    for (UndoManagerBase* manager : joined)
        manager->RemoveChangeListener(this);
    joined.clear();
}

} // namespace Corvane
