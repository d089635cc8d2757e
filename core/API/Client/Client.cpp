/*
 * Connects to a server over zmqrpc and runs the client thread that delivers the server's published
 * notifications. Connect turns a host into an address and builds two endpoints: calls at the port,
 * notifications at the port plus one. ConnectToEndpoints opens a subscribe socket and a wake
 * socket, builds one stub per service on its own channel, identifies the server, registers, and
 * starts the thread. The thread polls both sockets and ends on a wake byte, a poll error, too many
 * empty polls or a stale ping. Otherwise it routes each notification to checkpoint waiters, the
 * object tables or per-object listeners. Disconnect tears everything down in a fixed order under
 * the object lock.
 */
#include "API/Client/Client.h"

#include "API/Client/ClientChannel.h"
#include "API/Client/ClientLink.h"
#include "API/Client/ClientListener.h"
#include "API/Client/RemoteEventManager.h"
#include "API/Client/RemoteFileSystem.h"
#include "API/Client/RemoteObject.h"
#include "API/Client/RemotePerformanceMixerFeedback.h"
#include "API/Client/RemoteSoundLibrary.h"
#include "API/Message/ClientMessages.zmqrpc.h"
#include "API/Message/EventMessages.zmqrpc.h"
#include "API/Message/FileSystemMessages.zmqrpc.h"
#include "API/Message/ObjectMessages.zmqrpc.h"
#include "API/Message/ParameterDescriptorMessages.zmqrpc.h"
#include "API/Message/ServerMessages.pb.h"
#include "API/Message/SoundLibraryMessages.zmqrpc.h"
#include "API/Message/UndoMessages.zmqrpc.h"
#include "API/PublishChannel.h"
#include "API/ZmqContext.h"
#include "Object/Object.h"
#include "Object/ServerMessageListener.h"
#include "Object/Threads/Time.h"

#include <zmqrpc/application.h>
#include <zmqrpc/frames.h>

#include <Poco/Net/DNS.h>
#include <Poco/Net/HostEntry.h>

#include <algorithm>
#include <cstdio>
#include <ctime>

namespace Corvane
{

using ZelmProtocolMessage::ServerPublishMessage;

namespace
{
/** A stub on a channel of its own that the client can close. */
template <typename Stub>
std::unique_ptr<Stub> MakeStub(zmqrpc::application& application, const std::string& endpoint,
                               std::vector<ClientChannel*>& channels)
{
    // Each stub gets a channel of its own. The raw pointer is listed so that Stubs::Close can end
    // calls under way on that channel.
    auto channel = std::make_unique<ClientChannel>(application.create_rpc_channel(endpoint),
                                                   application.get_connection_manager().get_link());
    channels.push_back(channel.get());
    return std::make_unique<Stub>(channel.release(), true);
}
} // namespace

//==============================================================================
Client::Stubs::Stubs() = default;
Client::Stubs::~Stubs() = default;

// Only the channels are closed. The stub objects stay alive for anyone still holding the set from
// GetStubs.
void Client::Stubs::Close()
{
    for (ClientChannel* channel : channels)
        channel->Close();
}

//==============================================================================
Client::Client()
    : Thread("Client")
    , eventManager(std::make_unique<RemoteEventManager>(*this))
    , fileSystem(std::make_unique<RemoteFileSystem>(*this))
    , clock(&Time::GetMillisecondCounterHiRes)
{
    // Starts the ping clock at construction. ConnectToEndpoints restarts it for each connection.
    lastPingMs = clock();
    zmqrpc::application_options options;
    options.worker_threads = 3;
    // The RPC application uses the same process-wide ZMQ context as the sockets that OpenSockets
    // creates.
    options.context = API::ZmqContext::GetInstance();
    options.io_threads = 1;
    rpcApplication = std::make_unique<zmqrpc::application>(options);
    // Held by shared pointer, so proxies can keep the link after the client lets go of it.
    link = std::make_shared<ClientLink>(*this, rpcApplication->get_connection_manager().get_link());
}

Client::~Client()
{
    // Stops the client thread and, while still connected, disconnects with a removal request to
    // the server.
    WakeThread();
    // Calls under way end now, so that the proxies' steps under way end soon.
    CloseStubs();
    // From here on the proxies reach the client no more, and whoever lets go of one deletes it.
    link->Sever();
    // Objects released while no thread ran have had no poll to delete them.
    DeleteScheduledObjects();
    try
    {
        // Termination errors are swallowed, so the destructor never throws.
        rpcApplication->terminate();
        rpcApplication.reset();
    }
    catch (...)
    {
    }
    // CloseSockets skips null sockets, so this does nothing when the disconnect has already closed
    // them.
    CloseSockets();
}

//==============================================================================
int32_t Client::Connect(const std::string& nameToSend, const std::string& version, const std::string& host,
                        int32_t port, const std::string& expectedProductName)
{
    if (host == "inproc")
        return ConnectToEndpoints(nameToSend, version, "inproc://" + std::to_string(port),
                                  "inproc://" + std::to_string(port + 1), expectedProductName);
    if (host.empty())
        return hostNotResolved;

    std::string address = host;
    // A trailing dot is dropped before the lookup: "host.local." becomes "host.local".
    if (address.back() == '.')
        address.pop_back();
    try
    {
        // The first address found replaces the name. When there is none, or it prints empty, the
        // name is used as given. Any lookup exception gives hostNotResolved.
        const Poco::Net::HostEntry entry = Poco::Net::DNS::hostByName(
            address, Poco::Net::DNS::DNS_HINT_AI_CANONNAME | Poco::Net::DNS::DNS_HINT_AI_ADDRCONFIG);
        if (!entry.addresses().empty() && !entry.addresses().front().toString().empty())
            address = entry.addresses().front().toString();
    }
    catch (const std::exception&)
    {
        return hostNotResolved;
    }
    // The IPv6 loopback answer is sent as "localhost".
    if (address == "::1")
        address = "localhost";
    return ConnectToEndpoints(nameToSend, version, "tcp://" + address + ":" + std::to_string(port),
                              "tcp://" + address + ":" + std::to_string(port + 1), expectedProductName);
}

int32_t Client::ConnectToEndpoints(const std::string& nameToSend, const std::string& version,
                                   const std::string& rpcEndpointToUse,
                                   const std::string& publisherEndpointToUse,
                                   const std::string& expectedProductName)
{
    // A thread that the server's disconnect ended may still be on its way out.
    if (IsRunning())
        Stop(-1);

    // Stored before the sockets and calls, which read them: OpenSockets uses publisherEndpoint,
    // and Register uses clientName and clientVersion.
    clientName = nameToSend;
    clientVersion = version;
    rejectionReason.clear();
    rpcEndpoint = rpcEndpointToUse;
    publisherEndpoint = publisherEndpointToUse;

    // Stubs of an earlier connection are closed first. OpenSockets closes the earlier sockets
    // itself.
    CloseStubs();
    try
    {
        OpenSockets();
        CreateStubs();
    }
    catch (const zmq::error_t&)
    {
        CloseStubs();
        CloseSockets();
        // A ZMQ error while opening leaves nothing open and reports socketFailed.
        return socketFailed;
    }
    OnStubsCreated();

    // Zero until Register stores the id the server gives.
    clientId.store(0);
    int32_t result = IdentifyServer(expectedProductName);
    // Registration runs only after the server has been identified. The first failure code is the
    // one returned.
    if (result == connected)
        result = Register();
    if (result != connected)
    {
        // Nothing of the attempt stays open, so that retrying never piles up sockets.
        CloseStubs();
        CloseSockets();
        return result;
    }

    // Reset before polling starts, so an empty-poll count or ping time left from the last
    // connection cannot end the new one at once.
    emptyPollCount = 0;
    lastPingMs = clock();
    isDisconnected.store(false);
    // Slot 0 is the notification socket and slot 1 the wake socket. Poll reads revents by these
    // indexes.
    pollItems[0] = {subscribeSocket->handle(), 0, ZMQ_POLLIN, 0};
    pollItems[1] = {wakeSocket->handle(), 0, ZMQ_POLLIN, 0};
    // Made before the thread starts, whose disconnect may delete it at once.
    {
        auto made = std::make_shared<RemotePerformanceMixerFeedback>(*this);
        std::lock_guard lock(stubMutex);
        mixerFeedback = std::move(made);
    }
    // Also before the thread starts: notifications published while it reads the collection table
    // wait in the subscription until the thread delivers them.
    {
        auto made = std::make_shared<RemoteSoundLibrary>(this);
        std::lock_guard lock(stubMutex);
        soundLibrary = std::move(made);
    }
    Start(5, 2, -1);
    // Listeners hear OnConnected only once the thread is running.
    for (ClientListener* listener : listeners)
        listener->OnConnected(*this);
    return connected;
}

void Client::OpenSockets()
{
    zmq::context_t& context = *API::ZmqContext::GetInstance();
    // Closing first means a reconnect replaces the earlier sockets instead of leaving them open.
    CloseSockets();
    {
        // Created under socketMutex, which WakeThread takes before it reads wakeSocket.
        std::lock_guard lock(socketMutex);
        subscribeSocket = std::make_unique<zmq::socket_t>(context, zmq::socket_type::sub);
        wakeSocket = std::make_unique<zmq::socket_t>(context, zmq::socket_type::pair);
    }
    // A thread that does not read leaves the rest with the server, which drops it past its mark.
    subscribeSocket->set(zmq::sockopt::rcvhwm, API::publishChannelHighWaterMark);
    char endpoint[128];
    // The endpoint is named after this object's address, so each live client in the process binds
    // a different inproc endpoint.
    std::snprintf(endpoint, sizeof endpoint, "inproc://%p:0", static_cast<void*>(this));
    wakeEndpoint = endpoint;
    zmqrpc::retry_interrupted([&] { wakeSocket->bind(wakeEndpoint); });
    // Linger 0 lets close discard unsent messages instead of waiting for them.
    subscribeSocket->set(zmq::sockopt::linger, 0);
    wakeSocket->set(zmq::sockopt::linger, 0);
    subscribeSocket->set(zmq::sockopt::ipv6, 1);
    zmqrpc::retry_interrupted([&] { subscribeSocket->connect(publisherEndpoint); });
    // The empty subscription receives every published message. Disconnect removes it before asking
    // the server to remove the client.
    subscribeSocket->set(zmq::sockopt::subscribe, "");
}

void Client::CreateStubs()
{
    // Built in a fresh object and swapped in under the lock, so GetStubs returns either the old
    // set or a complete new one.
    auto created = std::make_shared<Stubs>();
    zmqrpc::application& application = *rpcApplication;
    auto& channels = created->channels;
    created->clientService =
        MakeStub<ZelmProtocolMessage::ClientService_Stub>(application, rpcEndpoint, channels);
    created->objectService =
        MakeStub<ZelmProtocolMessage::ObjectService_Stub>(application, rpcEndpoint, channels);
    created->parameterDescriptorService =
        MakeStub<ZelmProtocolMessage::ParameterDescriptorService_Stub>(application, rpcEndpoint, channels);
    created->undoService =
        MakeStub<ZelmProtocolMessage::UndoService_Stub>(application, rpcEndpoint, channels);
    created->eventService =
        MakeStub<ZelmProtocolMessage::EventService_Stub>(application, rpcEndpoint, channels);
    created->soundLibraryService =
        MakeStub<ZelmProtocolMessage::SoundLibraryService_Stub>(application, rpcEndpoint, channels);
    created->fileSystemService =
        MakeStub<ZelmProtocolMessage::FileSystemService_Stub>(application, rpcEndpoint, channels);
    std::lock_guard lock(stubMutex);
    stubs = std::move(created);
}

void Client::CloseStubs()
{
    // Taken out under the lock and closed outside it, so stubMutex is never held while the
    // channels close.
    std::shared_ptr<Stubs> closing;
    {
        std::lock_guard lock(stubMutex);
        closing = std::move(stubs);
    }
    // Null when the stubs were never created or are already closed.
    if (closing != nullptr)
        closing->Close();
}

void Client::CloseSockets()
{
    std::lock_guard lock(socketMutex);
    // Errors of the disconnect and the unbind do not keep a socket open: it is closed all the same.
    if (subscribeSocket != nullptr)
    {
        try
        {
            // Disconnect clears both endpoints after closing, so a later call here skips the
            // disconnect and unbind.
            if (!publisherEndpoint.empty())
                zmqrpc::retry_interrupted([&] { subscribeSocket->disconnect(publisherEndpoint); });
        }
        catch (const zmq::error_t&)
        {
        }
        subscribeSocket->close();
        subscribeSocket.reset();
    }
    if (wakeSocket != nullptr)
    {
        try
        {
            if (!wakeEndpoint.empty())
                zmqrpc::retry_interrupted([&] { wakeSocket->unbind(wakeEndpoint); });
        }
        catch (const zmq::error_t&)
        {
        }
        wakeSocket->close();
        wakeSocket.reset();
    }
}

std::shared_ptr<RemotePerformanceMixerFeedback> Client::GetMixerFeedback() const
{
    std::lock_guard lock(stubMutex);
    return mixerFeedback;
}

SoundLibraryBase* Client::GetSoundLibrary()
{
    std::lock_guard lock(stubMutex);
    return soundLibrary.get();
}

std::shared_ptr<RemoteSoundLibrary> Client::GetRemoteSoundLibrary() const
{
    std::lock_guard lock(stubMutex);
    return soundLibrary;
}

std::shared_ptr<Client::Stubs> Client::GetStubs() const
{
    std::lock_guard lock(stubMutex);
    return stubs;
}

int32_t Client::IdentifyServer(const std::string& expectedProductName)
{
    // The server must report exactly this build's API name and version. Any difference gives
    // apiMismatch before the product fields are stored.
    const auto answer = link->Call(&ZelmProtocolMessage::ClientService_Stub::IdentifyServer, {});
    if (!answer)
        return identificationFailed;
    const auto& response = answer.response;
    if (response.api_name() != GetApiName() || response.api_version() != GetApiVersion())
        return apiMismatch;
    productName = response.product_name();
    productNameCode = response.product_name_code();
    productVersion = response.product_version();
    uniqueSystemId = response.unique_system_id();
    systemArchitecture = response.system_architecture();
    productModelName = response.product_model_name();
    // An empty expected name accepts any product.
    if (!expectedProductName.empty() && expectedProductName != productName)
        return productMismatch;
    return connected;
}

int32_t Client::Register()
{
    ZelmProtocolMessage::ClientAddRequest request;
    request.set_client_name(clientName);
    request.set_client_version(clientVersion);
    const auto answer = link->Call(&ZelmProtocolMessage::ClientService_Stub::Add, request);
    if (!answer)
        return registrationFailed;
    const auto& response = answer.response;
    // Stored even when registration fails. An id below 1, such as 0, gives registrationFailed, and
    // rejectionReason keeps the server's text for the caller.
    clientId.store(response.client_id());
    rejectionReason = response.rejection_reason();
    // The server reports the synth's absence, so the flag is negated.
    synthRunning.store(!response.synth_is_unavailable());
    return response.client_id() >= 1 ? connected : registrationFailed;
}

//==============================================================================
void Client::Disconnect(bool serverEnded)
{
    // Runs the deletions scheduled so far before any listener hears of the disconnect.
    DeleteScheduledObjects();
    // Set first. From here Add/RemoveServerMessageListener do nothing, Poll ends, and a Checkpoint
    // caller that reads the flag under checkpointMutex does not list itself after the waiters are
    // released below.
    isDisconnected.store(true);
    for (ClientListener* listener : listeners)
        listener->OnDisconnecting(*this);
    {
        // going is declared before the lock, so the lock is released before the feedback's last
        // reference may go.
        std::shared_ptr<RemotePerformanceMixerFeedback> going;
        std::lock_guard lock(stubMutex);
        going = std::move(mixerFeedback);
    }
    {
        // Let go outside the lock: its listeners hear that it is deleted.
        std::shared_ptr<RemoteSoundLibrary> going;
        {
            std::lock_guard lock(stubMutex);
            going = std::move(soundLibrary);
        }
    }

    // When the server has ended, there is no one to unsubscribe from or to ask for removal.
    if (!serverEnded)
    {
        try
        {
            // Unsubscribing first stops new notifications from queuing while the removal call
            // runs.
            if (subscribeSocket != nullptr)
                subscribeSocket->set(zmq::sockopt::unsubscribe, "");
        }
        catch (const zmq::error_t&)
        {
        }
        ZelmProtocolMessage::ClientRemoveRequest request;
        request.set_client_id(clientId.load());
        ZelmProtocolMessage::ClientRemoveResponse response;
        // Straight through the stubs: the client's end may already have severed the link.
        try
        {
            // Bounded by removeDeadlineMs, and any exception is dropped, so a silent server cannot
            // hold up the disconnect for longer than that.
            if (std::shared_ptr<Stubs> current = GetStubs())
                current->clientService->Remove(request, &response, removeDeadlineMs);
        }
        catch (const std::exception&)
        {
        }
    }
    // Calls under way end now rather than at their deadlines.
    CloseStubs();
    // -1 marks that no registration is held.
    clientId.store(-1);

    CloseSockets();
    // Cleared after the sockets close, so a later CloseSockets has no endpoint to disconnect or
    // unbind.
    publisherEndpoint.clear();
    wakeEndpoint.clear();

    // objectMutex is held to the end of the function, including the OnDisconnected callbacks.
    // Inside it, listenerMutex, descriptorMutex and checkpointMutex are taken in turn.
    std::lock_guard objectLock(objectMutex);
    ClearObjectTables();
    {
        std::lock_guard lock(listenerMutex);
        serverMessageListeners.clear();
        pendingCompaction.clear();
        // A disconnect from within a delivery resets the depth to 0. The outer
        // DispatchServerMessage then decrements it to -1, and its <= 0 check sets it back to 0.
        dispatchDepth = 0;
    }
    {
        std::lock_guard lock(descriptorMutex);
        descriptorsById.clear();
    }
    // Every listed waiter is woken, so each Checkpoint caller returns now with whatever its
    // arrived flag holds, instead of at its timeout.
    std::lock_guard checkpointLock(checkpointMutex);
    for (const auto& waiter : checkpointWaiters)
        waiter->event.set();
    checkpointWaiters.clear();
    for (ClientListener* listener : listeners)
        listener->OnDisconnected(*this);
}

// Wakes and stops the client thread, then disconnects unless the thread's own handling has already
// done so.
void Client::WakeThread()
{
    if (IsClientThread())
        return; // it would wait for itself
    {
        std::lock_guard lock(socketMutex);
        if (!isDisconnected.load() && wakeSocket != nullptr)
        {
            try
            {
                // A temporary socket connects to the bound wake endpoint and sends one byte
                // without waiting. ZMQ errors are swallowed.
                zmq::socket_t waker(*API::ZmqContext::GetInstance(), zmq::socket_type::pair);
                waker.set(zmq::sockopt::linger, 0);
                zmqrpc::retry_interrupted([&] { waker.connect(wakeEndpoint); });
                zmqrpc::retry_interrupted(
                    [&] { return waker.send(zmq::const_buffer("w", 1), zmq::send_flags::dontwait); });
            }
            catch (const zmq::error_t&)
            {
            }
        }
    }
    // Stopped after the byte is sent, so the thread's poll returns at once.
    if (IsRunning())
        Stop(-1);
    // If the thread ended on a server disconnect, the flag is already set. Otherwise this asks the
    // server to remove the client.
    if (!isDisconnected.load())
        Disconnect(false);
}

//==============================================================================
void Client::Run()
{
    while (!ShouldStop())
    {
        // Run ends only when the thread is asked to stop or Poll reports the end.
        if (!ProcessIncoming(0, false))
            break;
    }
}

bool Client::ProcessIncoming(uint32_t awaitedCheckpointId, bool waiting)
{
    // Also used by CheckpointOnClientThread through Poll, with waiting true.
    const Incoming incoming = Poll(awaitedCheckpointId, waiting);
    // Here no delivery is under way, so no listener that is deleted can be running.
    DeleteScheduledObjects();
    return incoming != Incoming::ended;
}

Client::Incoming Client::Poll(uint32_t awaitedCheckpointId, bool waiting)
{
    // A disconnect inside a delivery of this thread has closed the sockets under the outer poll.
    if (isDisconnected.load() || subscribeSocket == nullptr)
        return Incoming::ended;

    // A signal that interrupts the poll makes it neither shorter nor longer: it is an empty poll only
    // once the whole timeout has passed.
    if (zmqrpc::poll_sockets(pollItems, 2, pollTimeoutMs) < 0)
    {
        Disconnect(true);
        return Incoming::ended;
    }
    if ((pollItems[1].revents & ZMQ_POLLIN) != 0)
        return Incoming::ended; // woken; the byte stays unread

    if ((pollItems[0].revents & ZMQ_POLLIN) == 0)
    {
        // Each full timeout with nothing to read counts. After maxEmptyPolls in a row, that is
        // maxEmptyPolls × pollTimeoutMs of silence, the server counts as gone.
        if (++emptyPollCount >= maxEmptyPolls)
        {
            Disconnect(true);
            return Incoming::ended;
        }
        return Incoming::keepPolling;
    }

    bool received = false;
    try
    {
        // Any receive error counts as the server having gone.
        received = zmqrpc::receive_frame(*subscribeSocket, receiveMessage, 0);
    }
    catch (const zmq::error_t&)
    {
        Disconnect(true);
        return Incoming::ended;
    }
    // A readable subscription resets the silence count even if no frame was received.
    emptyPollCount = 0;
    // Checked only when something was readable: a ping older than pingLimitMs ends the connection
    // even while other notifications keep arriving. Both sides are scaled by 0.001, so the
    // comparison is in milliseconds; for example, a last ping 12000 ms ago against a limit of
    // 10000 disconnects.
    if ((clock() - lastPingMs) * 0.001 > pingLimitMs * 0.001)
    {
        Disconnect(true);
        return Incoming::ended;
    }
    // Nothing received yet: poll again.
    if (!received)
        return Incoming::keepPolling;

    // The frame comes from the peer: one that is not a notification is dropped.
    ServerPublishMessage message;
    if (!zmqrpc::parse_from_peer(message, receiveMessage.data(), receiveMessage.size()))
        return Incoming::keepPolling;
    return Handle(message, awaitedCheckpointId, waiting);
}

Client::Incoming Client::Handle(const ServerPublishMessage& message, uint32_t awaitedCheckpointId,
                                bool waiting)
{
    switch (message.server_message_type_case())
    {
    case ServerPublishMessage::kServerQuitting:
        Disconnect(true);
        return Incoming::ended;
    case ServerPublishMessage::kServerPing:
        // Only this case refreshes the ping time checked in Poll.
        lastPingMs = clock();
        break;
    case ServerPublishMessage::kCheckpoint:
    {
        const uint32_t checkpointId = message.checkpoint().checkpoint_id();
        // Wakes waiters on other threads and records the arrival. The return below serves only
        // CheckpointOnClientThread, which polls with waiting true.
        ReleaseCheckpointWaiters(checkpointId, true);
        if (waiting && checkpointId == awaitedCheckpointId)
            return Incoming::checkpointArrived;
        break;
    }
    case ServerPublishMessage::kObjectRenamed:
        // The tables are updated before the object's listeners hear of the rename.
        ApplyObjectRenamed(message.object_id(), message.object_renamed().name());
        DispatchServerMessage(message);
        break;
    case ServerPublishMessage::kObjectChildChanged:
        // Objects below the old child leave the tables before listeners hear of the change.
        UnregisterObjectsBelow(message.object_child_changed().old_child_object_id());
        DispatchServerMessage(message);
        break;
    case ServerPublishMessage::kSynthRunningChanged:
        synthRunning.store(message.synth_running_changed().running());
        // Goes to client listeners, not to the per-object listeners.
        for (ClientListener* listener : listeners)
            listener->OnSynthRunningChanged(*this);
        break;
    default:
        DispatchServerMessage(message);
        break;
    }
    return Incoming::keepPolling;
}

void Client::ReleaseCheckpointWaiters(uint32_t checkpointId, bool arrived)
{
    std::lock_guard lock(checkpointMutex);
    // Every waiter for this id is woken. Several callers may wait on the same checkpoint.
    for (const auto& waiter : checkpointWaiters)
    {
        if (waiter->checkpointId != checkpointId)
            continue;
        waiter->arrived = arrived;
        waiter->event.set();
    }
    // Recorded only while some Checkpoint call is between sending its request and reading the
    // answer, tagged with the delivery count. For example, a call that began at count 7 can match
    // arrivals tagged 7 or later.
    if (!checkpointCallsFrom.empty())
        arrivedCheckpoints.push_back({checkpointsDelivered, checkpointId});
    ++checkpointsDelivered;
}

// checkpointCallsFrom is ordered, so begin() is the start of the oldest call under way. When no
// call is under way, every arrival is dropped.
void Client::ForgetArrivedCheckpoints()
{
    // What arrived before the oldest call under way began cannot be its answer.
    while (!arrivedCheckpoints.empty() &&
           (checkpointCallsFrom.empty() || arrivedCheckpoints.front().order < *checkpointCallsFrom.begin()))
        arrivedCheckpoints.pop_front();
}

//==============================================================================
void Client::DispatchServerMessage(const ServerPublishMessage& message)
{
    if (message.server_message_type_case() == ServerPublishMessage::kObjectDeleted)
    {
        // Only the id goes: the proxy hears of it below and takes itself out of the other tables.
        std::lock_guard objectLock(objectMutex);
        // Only objectsById loses the entry. The listeners below still receive the deletion.
        objectsById.erase(message.object_id());
    }
    // A unique lock, because each delivery drops it for the callback.
    std::unique_lock lock(listenerMutex);
    if (serverMessageListeners.find(message.object_id()) == serverMessageListeners.end())
        return;
    // While this is above zero, removals null their slots instead of erasing them.
    ++dispatchDepth;
    // The entry is looked up afresh for each listener: a listener may add or remove listeners, and
    // a disconnect from within a listener empties the table.
    const auto initial = serverMessageListeners.find(message.object_id());
    // The count is taken once, so a listener added during this dispatch does not receive this
    // message.
    const size_t count = initial->second.size();
    for (size_t i = 0; i < count; ++i)
    {
        const auto entry = serverMessageListeners.find(message.object_id());
        if (entry == serverMessageListeners.end() || i >= entry->second.size())
            break;
        ServerMessageListener* listener = entry->second[i];
        if (listener == nullptr)
            continue;
        // Held across the callback. RemoveServerMessageListenerBeforeDeletion waits on the same
        // deliveries record for this listener.
        const ListenerDeliveries<ServerMessageListener>::Unlocked delivering(deliveries, lock, listener);
        listener->OnServerMessage(message);
    }
    // Only the outermost dispatch compacts, once no delivery walks the vectors.
    if (--dispatchDepth <= 0)
    {
        dispatchDepth = 0;
        for (int64_t objectId : pendingCompaction)
            CompactServerMessageListeners(objectId);
        pendingCompaction.clear();
    }
}

void Client::AddServerMessageListener(int64_t objectId, ServerMessageListener* listener)
{
    // Ignored once disconnected, since Disconnect has emptied the table.
    if (isDisconnected.load())
        return;
    std::lock_guard lock(listenerMutex);
    std::vector<ServerMessageListener*>& entry = serverMessageListeners[objectId];
    // Adding the same listener twice keeps a single entry.
    if (std::find(entry.begin(), entry.end(), listener) == entry.end())
        entry.push_back(listener);
}

void Client::RemoveServerMessageListener(int64_t objectId, ServerMessageListener* listener)
{
    if (isDisconnected.load())
        return;
    std::lock_guard lock(listenerMutex);
    TakeOutServerMessageListener(objectId, listener);
}

void Client::RemoveServerMessageListenerBeforeDeletion(int64_t objectId, ServerMessageListener* listener)
{
    // Also once disconnected: a disconnect from within a delivery leaves that delivery under way.
    std::unique_lock lock(listenerMutex);
    TakeOutServerMessageListener(objectId, listener);
    // After taking the listener out, waits until any delivery to it has returned, so the caller
    // can delete it.
    deliveries.WaitUntilNotCalled(lock, listener);
}

bool Client::IsRemovalWaitingForDelivery()
{
    std::lock_guard lock(listenerMutex);
    return deliveries.GetNumWaiting() > 0;
}

void Client::TakeOutServerMessageListener(int64_t objectId, ServerMessageListener* listener)
{
    const auto entry = serverMessageListeners.find(objectId);
    if (entry == serverMessageListeners.end())
        return;
    std::vector<ServerMessageListener*>& registered = entry->second;
    const auto found = std::find(registered.begin(), registered.end(), listener);
    if (found == registered.end())
        return;
    // With no dispatch under way the entry is erased at once, along with an object entry left
    // empty.
    if (dispatchDepth <= 0)
    {
        registered.erase(found);
        if (registered.empty())
            serverMessageListeners.erase(entry);
    }
    else
    {
        // A delivery walks this vector: the slot is emptied now and dropped once it has ended.
        *found = nullptr;
        pendingCompaction.insert(objectId);
    }
}

void Client::CompactServerMessageListeners(int64_t objectId)
{
    const auto entry = serverMessageListeners.find(objectId);
    if (entry == serverMessageListeners.end())
        return;
    std::vector<ServerMessageListener*>& registered = entry->second;
    // Drops the slots that removals nulled during a dispatch, and the object's entry when none
    // remain.
    registered.erase(std::remove(registered.begin(), registered.end(), nullptr), registered.end());
    if (registered.empty())
        serverMessageListeners.erase(entry);
}

void Client::AddListener(ClientListener* listener)
{
    // A listener is added at most once.
    if (std::find(listeners.begin(), listeners.end(), listener) == listeners.end())
        listeners.push_back(listener);
}

void Client::RemoveListener(ClientListener* listener)
{
    const auto found = std::find(listeners.begin(), listeners.end(), listener);
    if (found != listeners.end())
        listeners.erase(found);
}

//==============================================================================
bool Client::IsClientThread() const
{
    const uint64_t thread = GetThreadId();
    // A thread id of 0 means the thread has not started, so no caller counts as the client thread.
    return thread != 0 && thread == Thread::GetCurrentThreadId();
}

bool Client::Checkpoint(uint32_t timeoutMs)
{
    // The client thread must poll by itself, since no other thread delivers the checkpoint to it.
    if (IsClientThread())
        return CheckpointOnClientThread(timeoutMs);

    // The notification may be delivered before the answer comes: what arrives from here on is
    // recorded until the answer names the id. The lock is not held across the call, since the
    // client's thread takes it for every notification it delivers.
    std::unique_lock lock(checkpointMutex);
    // The current delivery count marks where this call began. Deliveries from here on are recorded
    // in arrivedCheckpoints.
    const auto from = checkpointCallsFrom.insert(checkpointsDelivered);
    lock.unlock();
    const auto answer = link->Call(&ZelmProtocolMessage::ClientService_Stub::Checkpoint, {});
    lock.lock();
    // Taken out before the arrivals are searched, so ForgetArrivedCheckpoints keeps only what
    // older calls still need.
    checkpointCallsFrom.erase(from);
    if (!answer)
    {
        ForgetArrivedCheckpoints();
        return false;
    }
    const uint32_t checkpointId = answer->checkpoint_id();
    const auto early =
        std::find_if(arrivedCheckpoints.begin(), arrivedCheckpoints.end(),
                     [&](const ArrivedCheckpoint& arrived) { return arrived.checkpointId == checkpointId; });
    // The notification came before the answer: it has already arrived, and no wait is needed.
    const bool arrivedEarly = early != arrivedCheckpoints.end();
    ForgetArrivedCheckpoints();
    if (arrivedEarly)
        return true;

    // A disconnect sets the flag before it releases the waiters under this mutex: a waiter
    // listed after it would wait for nothing.
    if (isDisconnected.load())
        return false;
    auto waiter = std::make_shared<CheckpointWaiter>(checkpointId);
    checkpointWaiters.push_back(waiter);
    lock.unlock();
    // Wakes when ReleaseCheckpointWaiters sets arrived, when Disconnect releases all waiters, or
    // after timeoutMs.
    waiter->event.tryWait(static_cast<long>(timeoutMs));
    lock.lock();
    // Disconnect may already have cleared the list.
    const auto listed = std::find(checkpointWaiters.begin(), checkpointWaiters.end(), waiter);
    if (listed != checkpointWaiters.end())
        checkpointWaiters.erase(listed);
    return waiter->arrived;
}

bool Client::CheckpointOnClientThread(uint32_t timeoutMs)
{
    const auto answer = link->Call(&ZelmProtocolMessage::ClientService_Stub::Checkpoint, {});
    if (!answer)
        return false;
    // clock counts milliseconds, like timeoutMs. For example, with 500 the loop gives up on the
    // first check after 500 ms have passed since the answer, so it can overrun by up to one poll.
    const uint32_t checkpointId = answer->checkpoint_id();

    // On the client's thread nobody else polls: this thread goes on delivering until it arrives.
    const double start = clock();
    while (!isDisconnected.load())
    {
        switch (Poll(checkpointId, true))
        {
        case Incoming::checkpointArrived:
            return true;
        case Incoming::ended:
            return false;
        case Incoming::keepPolling:
            break;
        }
        if (clock() - start > static_cast<double>(timeoutMs))
            return false;
    }
    return false;
}

//==============================================================================
void Client::Quit()
{
    // The answer is not examined.
    link->Call(&ZelmProtocolMessage::ClientService_Stub::Quit, {});
}

void Client::SetDateTime()
{
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    // The time is sent in UTC.
    gmtime_r(&now, &utc);
    ZelmProtocolMessage::SetDateTimeRequest request;
    // tm_year counts from 1900. tm_mday and the time fields are sent as they are.
    request.set_year(static_cast<uint32_t>(utc.tm_year + 1900));
    request.set_month(static_cast<uint32_t>(utc.tm_mon)); // January is 0, as the server reads it
    request.set_day(static_cast<uint32_t>(utc.tm_mday));
    request.set_hour(static_cast<uint32_t>(utc.tm_hour));
    request.set_minute(static_cast<uint32_t>(utc.tm_min));
    request.set_second(static_cast<uint32_t>(utc.tm_sec));
    link->Call(&ZelmProtocolMessage::ClientService_Stub::SetDateTime, request);
}

bool Client::WriteGlobalSettings()
{
    if (isDisconnected.load())
        return false;
    // True only when the call succeeded. Once disconnected, no call is made.
    return link->Call(&ZelmProtocolMessage::FileSystemService_Stub::WriteGlobalSettings, {}).IsOk();
}

//==============================================================================
void Client::ScheduleRemoteObjectDeletion(Object* object)
{
    // Deletion waits for DeleteScheduledObjects, which runs between polls or at disconnect, when
    // no delivery is under way.
    link->ScheduleDeletion(object);
}

void Client::DeleteScheduledObjects()
{
    link->DeleteScheduledObjects();
}

EventManagerBase& Client::GetEventManager()
{
    return *eventManager;
}

} // namespace Corvane
