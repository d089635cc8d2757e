#include "API/Client/ClientLink.h"

#include "API/Client/RemoteObject.h"
#include "Parameter/RemoteParameterDescriptor.h"

#include <zmqrpc/connection_manager.h>

namespace Corvane
{

ClientLink::Reached::Reached(ClientLink* owner, Client* reached)
    : link(owner)
    , client(reached)
{
}

ClientLink::Reached::Reached(Reached&& other) noexcept
    : link(other.link)
    , client(other.client)
{
    other.link = nullptr;
    other.client = nullptr;
}

ClientLink::Reached::~Reached()
{
    if (client != nullptr)
        link->Leave();
}

//==============================================================================
ClientLink::ClientLink(Client& owner, std::shared_ptr<zmqrpc::manager_link> applicationLink)
    : client(&owner)
    , rpcLink(std::move(applicationLink))
{
}

ClientLink::Reached ClientLink::Reach()
{
    std::lock_guard lock(mutex);
    if (client == nullptr)
        return {};
    ++steps;
    return Reached(this, client);
}

void ClientLink::Leave()
{
    std::lock_guard lock(mutex);
    if (--steps == 0)
        left.notify_all();
}

void ClientLink::Sever()
{
    std::unique_lock lock(mutex);
    client = nullptr;
    severed.store(true);
    left.wait(lock, [this] { return steps == 0; });
}

ClientLink::Connection ClientLink::GetConnection()
{
    const Reached reached = Reach();
    if (!reached)
        return {};
    return {reached->GetStubs(), reached->callDeadlineMs, reached->longCallDeadlineMs};
}

void ClientLink::EndUnsentCall(zmqrpc::closure* done)
{
    rpcLink->post_or_run(done);
}

//==============================================================================
void ClientLink::ScheduleDeletion(Object* object)
{
    // Once scheduled, the object may be deleted on another thread, and with it the last reference to
    // the link.
    const std::shared_ptr<ClientLink> keep = shared_from_this();
    {
        std::lock_guard lock(deletionMutex);
        objectsToDelete.insert(object);
    }
    // No client thread polls any more, and none can be delivering to the object.
    if (IsSevered())
        DeleteScheduledObjects();
}

void ClientLink::DeleteDescriptor(RemoteParameterDescriptor* descriptor)
{
    {
        // The client's thread may be delivering a notification to it, which taking it off the
        // listeners does not wait for: it goes after the poll. Disconnected, nothing is delivered.
        const Reached reached = Reach();
        if (reached && !reached->IsDisconnected())
        {
            std::lock_guard lock(deletionMutex);
            descriptorsToDelete.push_back(descriptor);
            return;
        }
    }
    delete descriptor;
}

void ClientLink::DeleteScheduledObjects()
{
    // A deleted object may hold the last reference to the link.
    const std::shared_ptr<ClientLink> keep = shared_from_this();
    std::vector<RemoteParameterDescriptor*> descriptors;
    {
        std::lock_guard lock(deletionMutex);
        if (deleting)
        {
            // The round under way takes what was scheduled meanwhile, and looks again at those it
            // kept, whose proxies below may have been let go since.
            again = true;
            return;
        }
        deleting = true;
        descriptors.swap(descriptorsToDelete);
    }
    // Without the lock: a descriptor lets go of objects, whose destructors may schedule more.
    for (RemoteParameterDescriptor* descriptor : descriptors)
        delete descriptor;

    // Proxies that a held proxy below them may still name as its parent wait for a later round.
    std::set<Object*> kept;
    for (;;)
    {
        Object* object = nullptr;
        {
            std::lock_guard lock(deletionMutex);
            if (objectsToDelete.empty())
            {
                objectsToDelete.merge(kept);
                if (!again || objectsToDelete.empty())
                {
                    deleting = false;
                    again = false;
                    return;
                }
                again = false;
            }
            // Taken out before the delete, so that an object made at the freed address and
            // scheduled meanwhile is not forgotten with it.
            object = objectsToDelete.extract(objectsToDelete.begin()).value();
        }
        if (auto* proxy = dynamic_cast<RemoteObject*>(object); proxy != nullptr && proxy->HasHeldDescendant())
        {
            kept.insert(object);
            continue;
        }
        // Without the lock: the destructor may schedule more objects.
        delete object;
    }
}

} // namespace Corvane
