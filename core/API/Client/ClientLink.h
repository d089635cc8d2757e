#pragma once

#include "API/Client/Client.h"
#include "API/Client/ClientCall.h"
#include "API/Client/ClientDescriptorTransport.h"

#include <atomic>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

namespace zmqrpc
{
class closure;
class manager_link;
} // namespace zmqrpc

namespace Corvane
{

class Object;
class RemoteParameterDescriptor;

/** What a client's proxies hold of it, so that they may outlive it.

    A proxy reaches its client through Reach, for one step at a time: while the client lives the step
    holds it up, and once the client has begun to end Reach answers none, so that the proxy's calls
    fail and its own end touches nothing of the client. The client's end waits for the steps under
    way; a step never waits for the client's end, since Reach within a step answers none too.

    The link also keeps the objects whose last reference went until they are deleted: on the client's
    thread while it runs, and after the client has gone by whoever lets go of a proxy of the link, so
    that a proxy kept for a held one below it goes once that one is let go.
*/
class ClientLink : public std::enable_shared_from_this<ClientLink>
{
public:
    /** Holds the client up while it lives; empty once the client has begun to end. */
    class Reached
    {
    public:
        Reached() = default;
        Reached(Reached&& other) noexcept;
        Reached& operator=(Reached&&) = delete;
        ~Reached();

        explicit operator bool() const { return client != nullptr; }
        Client* operator->() const { return client; }
        Client& operator*() const { return *client; }

    private:
        friend class ClientLink;
        Reached(ClientLink* link, Client* client);

        ClientLink* link = nullptr;
        Client* client = nullptr;
    };

    /** What a call needs of the client: the stubs of its connection and its deadlines. */
    struct Connection
    {
        std::shared_ptr<Client::Stubs> stubs; // none once the connection or the client has ended
        int32_t callDeadlineMs = 0;
        int32_t longCallDeadlineMs = 0;

        explicit operator bool() const { return stubs != nullptr; }
    };

    ClientLink(Client& client, std::shared_ptr<zmqrpc::manager_link> rpcLink);

    Reached Reach();

    /** Taken at each call, so that the client's deadlines count as they are set. */
    Connection GetConnection();

    /** How the client's descriptors reach the server; it lives as long as the link. */
    RemoteParameterDescriptor::Transport& GetDescriptorTransport() { return descriptorTransport; }

    /** Makes one call of a service and waits for its answer, up to the deadline: not answered when
        there is no connection, the client has gone or the call failed. The stub is found by the
        method's class, as in Call(&UndoService_Stub::Redo, request, CallDeadline::Long()).
    */
    template <typename Stub, typename Request, typename Response>
    CallAnswer<Response> Call(void (Stub::*method)(const Request&, Response*, int32_t),
                              const Request& request, CallDeadline deadline = CallDeadline::Ordinary())
    {
        CallAnswer<Response> answer;
        try
        {
            if (const Connection connection = GetConnection())
            {
                Stub& stub = connection.stubs->template Get<Stub>();
                (stub.*method)(request, &answer.response,
                               deadline.Resolve(connection.callDeadlineMs, connection.longCallDeadlineMs));
                answer.answered = true;
            }
        }
        catch (const std::exception&)
        {
            // What a failed call left in the response is not the server's answer.
            answer.response.Clear();
        }
        return answer;
    }

    /** Sends one call that nobody waits for. Its completion, if any, hears of its answer on one of
        the client's RPC workers however it ends, even when it could not go out.
    */
    template <typename Stub, typename Request, typename Response>
    void CallUnawaited(void (Stub::*method)(const Request&, Response*, zmqrpc::rpc*, zmqrpc::closure*),
                       const Request& request, CallDeadline deadline,
                       typename UnawaitedCall<Response>::Completion completion = {})
    {
        auto pending = std::make_unique<UnawaitedCall<Response>>(std::move(completion));
        try
        {
            if (const Connection connection = GetConnection())
            {
                UnawaitedCall<Response>& sent = *pending;
                sent.call.set_deadline_ms(
                    deadline.Resolve(connection.callDeadlineMs, connection.longCallDeadlineMs));
                Stub& stub = connection.stubs->template Get<Stub>();
                (stub.*method)(request, &sent.answer.response, &sent.call, &sent);
                // Sent: the call owns itself now, and may already have ended.
                pending.release();
                return;
            }
        }
        catch (const std::exception&)
        {
            // Nothing went out: the request could not be sent.
        }
        pending->call.set_status(zmqrpc::rpc::status::TERMINATED);
        EndUnsentCall(pending.release());
    }

    /** Ends an asynchronous call that could not go out: its closure runs on one of the client's RPC
        workers as any completion does, or here once the RPC application has ended.
    */
    void EndUnsentCall(zmqrpc::closure* done);

    /** Keeps an object whose last reference went until the next deletion round; after the client has
        gone, that round runs now. Any thread; scheduling one twice deletes it once.
    */
    void ScheduleDeletion(Object* object);

    /** Deletes a descriptor whose last holder let go: after the client's next poll while it is
        connected, since a notification may be under way to it; else now.
    */
    void DeleteDescriptor(RemoteParameterDescriptor* descriptor);

    /** Deletes the scheduled objects one at a time, with no lock held: objects their destructors
        schedule too, and the descriptors whose last holders let go. A proxy that a held proxy below
        it still names as its parent stays for a later round. One round at a time: a round asked for
        while another runs leaves the new ones to it, and has it look at those it kept once more.
    */
    void DeleteScheduledObjects();

    bool IsSevered() const { return severed.load(); }

    /** By the client's end: Reach answers none from now on; returns once no step is under way. */
    void Sever();

private:
    void Leave();

    std::mutex mutex;
    std::condition_variable left;
    Client* client;    // under mutex; none once severed
    int32_t steps = 0; // under mutex
    std::atomic<bool> severed{false};

    const std::shared_ptr<zmqrpc::manager_link> rpcLink;
    ClientDescriptorTransport descriptorTransport{*this};

    std::mutex deletionMutex;
    std::set<Object*> objectsToDelete;                           // under deletionMutex
    std::vector<RemoteParameterDescriptor*> descriptorsToDelete; // under deletionMutex
    bool deleting = false;                                       // a round runs, under deletionMutex
    bool again = false; // another round was asked for meanwhile, under deletionMutex
};

} // namespace Corvane
