#include "API/Server/Server.h"

#include "API/Bonjour/Service.h"
#include "API/Message/QueryResult.pb.h"
#include "API/Message/ServerMessages.pb.h"
#include "API/PublishChannel.h"
#include "API/Server/ClientServiceImpl.h"
#include "API/Server/EventServiceImpl.h"
#include "API/Server/FileSystemServiceImpl.h"
#include "API/Server/ObjectServiceImpl.h"
#include "API/Server/ParameterDescriptorServiceImpl.h"
#include "API/Server/PublishBacklogWatch.h"
#include "API/Server/ServerObjectNotificationPublisher.h"
#include "API/Server/ServerParameterDescriptorNotificationPublisher.h"
#include "API/Server/SoundLibraryServiceImpl.h"
#include "API/Server/UndoNotificationPublisher.h"
#include "API/Server/UndoServiceImpl.h"
#include "API/ZmqContext.h"
#include "Database/SoundLibrary/SoundLibrary.h"
#include "Engine/Ports/ZqjManager.h"
#include "Object/CurrentObjectMap.h"
#include "Object/Product/ProductService.h"
#include "Object/Threads/EditTransactionQueueSet.h"
#include "Object/Threads/TimeCounters.h"
#include "Sample/SampleBankManager.h"
#include "Sample/SampleServices.h"

#include <zmqrpc/application.h>
#include <zmqrpc/connection_manager.h>
#include <zmqrpc/frames.h>
#include <zmqrpc/server.h>
#include <zmqrpc/server_channel.h>
#include <zmqrpc/service.h>

#include <google/protobuf/descriptor.h>
#include <google/protobuf/reflection.h>

#include <zmq.hpp>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <iostream>
#include <optional>
#include <thread>

namespace Corvane
{

//==============================================================================
/** The dispatch state of one RPC application: the calls in progress and whether it still takes
    new ones. Shared with the gates and the worker threads' start hook.
*/
struct Server::Dispatch
{
    std::mutex mutex;
    std::condition_variable idle;
    std::atomic<bool> closed{false};
    int32_t callsInProgress = 0;          // under mutex
    std::vector<std::thread::id> workers; // under mutex

    bool Enter()
    {
        std::lock_guard lock(mutex);
        if (closed.load())
            return false;
        ++callsInProgress;
        return true;
    }

    void Leave()
    {
        {
            std::lock_guard lock(mutex);
            --callsInProgress;
        }
        idle.notify_all();
    }

    bool IsWorker(std::thread::id thread)
    {
        std::lock_guard lock(mutex);
        return std::find(workers.begin(), workers.end(), thread) != workers.end();
    }

    /** Takes no new call; without a call on this thread, waits for those in progress to end. */
    void Close(bool onWorker)
    {
        std::unique_lock lock(mutex);
        closed.store(true);
        if (!onWorker)
            idle.wait(lock, [this] { return callsInProgress == 0; });
    }
};

/** Stands between the RPC server and one service: once dispatch is closed every call is answered
    with the generic failure, and the calls in progress are counted so that Stop can wait for them.
*/
class Server::DispatchGate : public zmqrpc::service
{
public:
    DispatchGate(std::shared_ptr<Dispatch> state, zmqrpc::service& wrapped)
        : dispatch(std::move(state))
        , inner(wrapped)
    {
    }

    const google::protobuf::ServiceDescriptor* GetDescriptor() override { return inner.GetDescriptor(); }

    const google::protobuf::Message&
    GetRequestPrototype(const google::protobuf::MethodDescriptor* method) const override
    {
        return inner.GetRequestPrototype(method);
    }

    const google::protobuf::Message&
    GetResponsePrototype(const google::protobuf::MethodDescriptor* method) const override
    {
        return inner.GetResponsePrototype(method);
    }

    void call_method(const google::protobuf::MethodDescriptor* method,
                     const google::protobuf::Message& request,
                     std::unique_ptr<zmqrpc::server_channel> channel) override
    {
        if (!dispatch->Enter())
        {
            AnswerGenericFailure(method, *channel);
            return;
        }
        struct Leave
        {
            Dispatch& dispatch;
            ~Leave() { dispatch.Leave(); }
        } leave{*dispatch};
        const TimeCounters::Scope counted(TimeCounters::call);
        inner.call_method(method, request, std::move(channel));
    }

private:
    /** The method's response with its result set to RESULT_GENERIC_FAILURE. */
    void AnswerGenericFailure(const google::protobuf::MethodDescriptor* method,
                              zmqrpc::server_channel& channel)
    {
        std::unique_ptr<google::protobuf::Message> response(inner.GetResponsePrototype(method).New());
        const google::protobuf::FieldDescriptor* result =
            response->GetDescriptor()->FindFieldByName("result");
        if (result != nullptr && result->type() == google::protobuf::FieldDescriptor::TYPE_ENUM &&
            !result->is_repeated())
            response->GetReflection()->SetEnumValue(response.get(), result,
                                                    ZelmProtocolMessage::RESULT_GENERIC_FAILURE);
        channel.send(*response);
    }

    std::shared_ptr<Dispatch> dispatch;
    zmqrpc::service& inner;
};

/** One RPC application with its server and services. Destroyed application first: the server and
    the services must outlive its worker threads.
*/
struct Server::RpcGeneration
{
    std::shared_ptr<Dispatch> dispatch = std::make_shared<Dispatch>();
    std::vector<std::unique_ptr<zmqrpc::service>> services;
    std::vector<std::unique_ptr<DispatchGate>> gates;
    std::vector<std::unique_ptr<ProductService>> productServices;
    std::unique_ptr<zmqrpc::server> server;
    std::unique_ptr<zmqrpc::application> application;

    void Register(std::unique_ptr<zmqrpc::service> service)
    {
        gates.push_back(std::make_unique<DispatchGate>(dispatch, *service));
        server->register_service(gates.back().get());
        services.push_back(std::move(service));
    }

    void Register(std::unique_ptr<ProductService> service)
    {
        gates.push_back(std::make_unique<DispatchGate>(dispatch, service->GetService()));
        server->register_service(gates.back().get());
        productServices.push_back(std::move(service));
    }
};

/** The thread "Server": the heartbeat. */
class Server::Heartbeat : public Thread
{
public:
    explicit Heartbeat(Server& owner)
        : Thread("Server")
        , server(owner)
    {
    }

    ~Heartbeat() override { Stop(5000); }

    void Run() override { server.RunHeartbeat(*this); }

private:
    Server& server;
};

namespace
{
// The dispatch of the application whose worker the calling thread is; none on other threads.
thread_local std::weak_ptr<void> workerDispatch;

// The server whose publications the calling thread leaves in the queue for now; none on most threads.
thread_local const Server* publishingAfterLocks = nullptr;
} // namespace

//==============================================================================
Server::Server(EngineContext* context, const std::string& type)
    : ServerObject("")
    , engineContext(context)
    , serviceType(type)
    , heartbeatWait([](Poco::Event& wake) { wake.tryWait(heartbeatIntervalMilliseconds); })
    , objectNotificationPublisher(std::make_unique<ServerObjectNotificationPublisher>(*this))
    , parameterDescriptorNotificationPublisher(
          std::make_unique<ServerParameterDescriptorNotificationPublisher>(*this))
    , undoNotificationPublisher(std::make_unique<UndoNotificationPublisher>(*this))
{
    if (engineContext != nullptr)
    {
        engineContext->SetObjectDirectory(&directory);
        engineContext->SetSynthRunningPublisher(this);
    }
}

Server::~Server()
{
    Stop();
    // While this is still the host: an unsaved upload is discarded and its records withdrawn.
    legacySampleServer.reset();
    heartbeat.reset();
    RetireRpc(std::move(rpc));
    retiredRpc.clear();
    std::unique_ptr<PublishBacklogWatch> watch; // joined once the lock is let go
    {
        std::lock_guard lock(publishMutex);
        if (publishSocket != nullptr)
        {
            if (backlogWatch != nullptr)
                backlogWatch->StopFollowing(*publishSocket);
            publishSocket->close();
        }
        publishSocket.reset();
        watch = std::move(backlogWatch);
    }
    if (engineContext != nullptr)
    {
        if (engineContext->GetObjectDirectory() == &directory)
            engineContext->SetObjectDirectory(nullptr);
        if (engineContext->GetSynthRunningPublisher() == this)
            engineContext->SetSynthRunningPublisher(nullptr);
    }
}

//==============================================================================
bool Server::Start(int32_t rpcPort, const std::string& name, bool advertise)
{
    // A second start replaces what the first made.
    if (isStarted.load())
        Stop();

    auto generation = std::make_unique<RpcGeneration>();
    zmqrpc::application_options options;
    options.worker_threads = 3;
    options.context = API::ZmqContext::GetInstance();
    options.io_threads = 1;
    options.thread_start_hook = [this, dispatch = generation->dispatch]
    {
        {
            std::lock_guard lock(dispatch->mutex);
            dispatch->workers.push_back(std::this_thread::get_id());
        }
        workerDispatch = dispatch;
        RegisterRpcThread();
    };
    RetireRpc(std::move(rpc));
    ReleaseRetiredRpc();
    wakeEvent.reset();
    generation->application = std::make_unique<zmqrpc::application>(options);
    generation->server = std::make_unique<zmqrpc::server>(*generation->application);
    rpc = std::move(generation);

    auto socket = std::make_unique<zmq::socket_t>(*options.context, zmq::socket_type::pub);
    socket->set(zmq::sockopt::linger, 0);
    // How many notifications a subscriber that stopped reading may hold here; past it, it loses
    // notifications. The watch bounds what a TCP subscriber holds in bytes.
    socket->set(zmq::sockopt::sndhwm, API::publishChannelHighWaterMark);
    socket->set(zmq::sockopt::ipv6, 1);
    // The channel faces the network as the RPC sockets do, with their bound on what a peer may send.
    socket->set(zmq::sockopt::maxmsgsize, zmqrpc::max_message_size);
    const std::string publishPort = std::to_string(rpcPort + 1);
    // Before the bind, so that it sees every connection accepted.
    auto watch =
        std::make_unique<PublishBacklogWatch>(*options.context, *socket, static_cast<uint16_t>(rpcPort + 1));
    try
    {
        zmqrpc::retry_interrupted([&] { socket->bind("tcp://*:" + publishPort); });
        zmqrpc::retry_interrupted([&] { socket->bind("inproc://" + publishPort); });
    }
    catch (const zmq::error_t&)
    {
        watch->StopFollowing(*socket);
        socket->close();
        RetireRpc(std::move(rpc));
        return false;
    }

    rpc->Register(std::make_unique<ClientServiceImpl>(*this));
    rpc->Register(std::make_unique<EventServiceImpl>(*this));
    rpc->Register(std::make_unique<ParameterDescriptorServiceImpl>(*this));
    rpc->Register(std::make_unique<FileSystemServiceImpl>(*this, pathSafetyOverride));
    rpc->Register(std::make_unique<UndoServiceImpl>(*this));
    rpc->Register(std::make_unique<ObjectServiceImpl>(*this));
    // The sound library's service exists only while a library runs: a root without a storage root has
    // none, and its calls answer that no such service is here.
    if (SoundLibrary* library = SoundLibrary::GetExistingInstance();
        library != nullptr && engineContext != nullptr)
        rpc->Register(std::make_unique<SoundLibraryServiceImpl>(
            *library, engineContext->GetObjectTree(), engineContext,
            [this](const ZelmProtocolMessage::ServerPublishMessage& message) { Publish(message); }));
    registering = &rpc;
    OnServicesRegistered();
    registering = nullptr;

    try
    {
        rpc->server->bind("tcp://*:" + std::to_string(rpcPort));
        rpc->server->bind("inproc://" + std::to_string(rpcPort));
    }
    catch (const zmq::error_t&)
    {
        watch->StopFollowing(*socket);
        socket->close();
        RetireRpc(std::move(rpc));
        return false;
    }

    {
        std::lock_guard lock(publishMutex);
        publishSocket = std::move(socket);
        backlogWatch = std::move(watch);
        // What a publisher queued while the last start stopped belongs to no client of this one.
        std::lock_guard queueLock(queueMutex);
        queued.clear();
    }
    // Publishing resumes with every successful start.
    publishingStopped.store(false);
    isStarted.store(true);
    port.store(rpcPort);

    heartbeat = std::make_unique<Heartbeat>(*this);
    heartbeat->Start(5);
    InstallPublishers(true);
    StartLegacySampleServer();
    if (advertise)
        AdvertiseService(name);
    return true;
}

void Server::StartLegacySampleServer()
{
    legacySampleServer.reset();
    SampleBankManager* manager = SampleBankManagerOf(engineContext);
    if (manager == nullptr)
        return;
    SoundLibrary* library = SoundLibrary::GetExistingInstance();
    legacySampleServer = std::make_unique<PcmSampleLegacyServer>(
        *manager, library != nullptr ? library->GetDatabase() : nullptr, this);
    // The uploading program is optional: without its port the server serves its own clients alone.
    if (!legacySampleServer->Start(legacySampleServerPort))
    {
        std::cerr << "Server: the legacy sample server cannot listen on port " << legacySampleServerPort
                  << std::endl;
        legacySampleServer.reset();
    }
}

void Server::Stop()
{
    if (!isStarted.load())
        return;

    {
        // Deleting the announcement withdraws it.
        std::lock_guard lock(advertiseMutex);
        bonjourService.reset();
    }

    ZelmProtocolMessage::ServerPublishMessage quitting;
    quitting.set_object_id(1);
    quitting.mutable_server_quitting();
    Publish(quitting);

    if (rpc != nullptr)
        rpc->application->terminate();

    InstallPublishers(false);

    if (heartbeat != nullptr)
        heartbeat->SetStopFlag();
    wakeEvent.set(); // throws Poco::SystemException "cannot signal event"
    // Joined here: the next start clears the wake, which a heartbeat still on its way to its wait
    // would then never see.
    heartbeat.reset();

    isStarted.store(false);
    port.store(0);
    std::unique_ptr<PublishBacklogWatch> watch; // joined once the lock is let go
    {
        std::lock_guard lock(publishMutex);
        if (publishSocket != nullptr)
        {
            if (backlogWatch != nullptr)
                backlogWatch->StopFollowing(*publishSocket);
            publishSocket->close();
        }
        publishSocket.reset();
        watch = std::move(backlogWatch);
        publishingStopped.store(true);
        std::lock_guard queueLock(queueMutex);
        queued.clear();
    }
    watch.reset();

    if (legacySampleServer != nullptr)
        legacySampleServer->Stop();

    // Last, so that a call waiting for the edit lock that the caller holds gives up.
    RetireRpc(std::move(rpc));
}

void Server::InstallPublishers(bool install)
{
    if (engineContext == nullptr)
        return;
    if (install)
    {
        engineContext->SetObjectNotificationPublisher(objectNotificationPublisher.get());
        engineContext->SetDescriptorNotificationPublisher(parameterDescriptorNotificationPublisher.get());
        engineContext->SetUndoStatusPublisher(undoNotificationPublisher.get());
        return;
    }
    if (engineContext->GetObjectNotificationPublisher() == objectNotificationPublisher.get())
        engineContext->SetObjectNotificationPublisher(nullptr);
    if (engineContext->GetDescriptorNotificationPublisher() == parameterDescriptorNotificationPublisher.get())
        engineContext->SetDescriptorNotificationPublisher(nullptr);
    if (engineContext->GetUndoStatusPublisher() == undoNotificationPublisher.get())
        engineContext->SetUndoStatusPublisher(nullptr);
    // No undo manager keeps the publisher: the root's followed ones left it above, and those that
    // joined it themselves leave here; a start installs it anew.
    undoNotificationPublisher->LeaveAll();
}

void Server::RetireRpc(std::unique_ptr<RpcGeneration> generation)
{
    if (generation == nullptr)
        return;
    const bool onWorker = generation->dispatch->IsWorker(std::this_thread::get_id());
    generation->dispatch->Close(onWorker);
    if (generation->application != nullptr)
        generation->application->terminate();
    if (onWorker)
        retiredRpc.push_back(std::move(generation)); // its threads cannot be joined from one of them
    else
        generation.reset();
}

void Server::ReleaseRetiredRpc()
{
    // A stop on a worker kept its dispatch, whose endpoints still hold the port.
    const std::thread::id self = std::this_thread::get_id();
    retiredRpc.erase(std::remove_if(retiredRpc.begin(), retiredRpc.end(),
                                    [self](const std::unique_ptr<RpcGeneration>& generation)
                                    { return !generation->dispatch->IsWorker(self); }),
                     retiredRpc.end());
}

void Server::Publish(const ZelmProtocolMessage::ServerPublishMessage& message)
{
    if (!isStarted.load())
        return;
    const TimeCounters::Scope counted(TimeCounters::publish);
    zmq::message_t frame(message.ByteSizeLong());
    message.SerializeWithCachedSizesToArray(static_cast<uint8_t*>(frame.data()));
    {
        // Queued in the order of publication, which under the edit lock is the order of the changes.
        std::lock_guard lock(queueMutex);
        queued.push_back(std::move(frame));
    }
    if (publishingAfterLocks != this)
        SendQueued();
}

void Server::SendQueued()
{
    // One sender at a time, each taking what is queued in order: nothing overtakes what was published
    // before it.
    std::lock_guard lock(publishMutex);
    for (;;)
    {
        std::vector<zmq::message_t> sending;
        {
            std::lock_guard queueLock(queueMutex);
            sending.swap(queued);
        }
        if (sending.empty())
            return;
        // Stop closes the socket under this mutex after clearing isStarted.
        if (publishSocket == nullptr)
            continue;
        // A frame the socket refuses is reported once the others have gone, as each went on its own.
        std::optional<zmq::error_t> failed;
        for (zmq::message_t& frame : sending)
        {
            // A subscriber that has stopped reading loses the notification (EAGAIN).
            try
            {
                if (backlogWatch != nullptr)
                    backlogWatch->Published(frame.size());
                zmqrpc::send_frame(*publishSocket, frame, 0);
            }
            catch (const zmq::error_t& error)
            {
                failed.emplace(error);
            }
        }
        if (failed)
            throw *failed;
    }
}

Server::PublishingAfterLocks::PublishingAfterLocks(Server& owner)
    : server(owner)
    , outermost(publishingAfterLocks == nullptr)
{
    if (outermost)
        publishingAfterLocks = &server;
}

Server::PublishingAfterLocks::~PublishingAfterLocks()
{
    try
    {
        Send();
    }
    catch (const std::exception&)
    {
        // The caller that wanted to know called Send.
    }
}

void Server::PublishingAfterLocks::Send()
{
    if (!outermost || publishingAfterLocks != &server)
        return;
    publishingAfterLocks = nullptr;
    server.SendQueued();
}

void Server::SetHeartbeatWait(HeartbeatWait wait)
{
    heartbeatWait = std::move(wait);
}

bool Server::IsHeartbeatRunning() const
{
    return heartbeat != nullptr && heartbeat->IsRunning();
}

void Server::RunHeartbeat(Heartbeat& thread)
{
    ZelmProtocolMessage::ServerPublishMessage ping;
    ping.set_object_id(1);
    ping.mutable_server_ping();
    try
    {
        while (!thread.ShouldStop())
        {
            Publish(ping);
            PrintClientCount();
            heartbeatWait(wakeEvent);
        }
    }
    catch (const std::exception&)
    {
        // A failed send ends the heartbeat.
    }
}

//==============================================================================
bool Server::AcceptClient(const std::string&, const std::string&, std::string&)
{
    return true;
}

uint16_t Server::AddClient(const std::string& name, const std::string& version, std::string& rejectionReason,
                           zmqrpc::server_channel* caller)
{
    if (!AcceptClient(name, version, rejectionReason))
        return 0;
    const uint64_t peer = caller != nullptr ? caller->get_peer() : 0;
    bool watch = false;
    uint16_t given = 0;
    {
        std::lock_guard lock(clientsMutex);
        given = nextClientId;
        // 0 is the refusal, so the ids wrap from 65535 to 1.
        nextClientId = static_cast<uint16_t>(given == UINT16_MAX ? 1 : given + 1);
        if (peer != 0)
        {
            // A connection holds one registration: registering again replaces the first.
            if (auto held = clientOfPeer.find(peer); held != clientOfPeer.end())
            {
                clientPeers.erase(held->second);
                clientOfPeer.erase(held);
            }
            watch = watchedPeers.insert(peer).second;
        }
        if (auto taken = clientPeers.find(given); taken != clientPeers.end())
        {
            clientOfPeer.erase(taken->second);
            clientPeers.erase(taken);
        }
        clientPeers[given] = peer;
        if (peer != 0)
            clientOfPeer[peer] = given;
        numConnectedClients.store(static_cast<int32_t>(clientPeers.size()));
    }
    // A peer that registers and vanishes never says so: its connection's end counts it off.
    if (watch)
        caller->watch_peer(
            new zmqrpc::internal::method_closure_1<Server, uint64_t>(this, &Server::ForgetPeer, true, peer));
    return given;
}

void Server::RemoveClient(int32_t clientId, const zmqrpc::server_channel* caller)
{
    if (clientId < 1 || clientId > UINT16_MAX)
        return;
    const uint64_t peer = caller != nullptr ? caller->get_peer() : 0;
    std::lock_guard lock(clientsMutex);
    // Only the connection that registered an id removes it: a peer cannot count off another client.
    auto found = clientPeers.find(static_cast<uint16_t>(clientId));
    if (found == clientPeers.end() || found->second != peer)
        return;
    clientOfPeer.erase(peer);
    clientPeers.erase(found);
    numConnectedClients.store(static_cast<int32_t>(clientPeers.size()));
}

void Server::ForgetPeer(uint64_t peer)
{
    std::lock_guard lock(clientsMutex);
    watchedPeers.erase(peer);
    if (auto held = clientOfPeer.find(peer); held != clientOfPeer.end())
    {
        clientPeers.erase(held->second);
        clientOfPeer.erase(held);
        numConnectedClients.store(static_cast<int32_t>(clientPeers.size()));
    }
}

void Server::PrintClientCount()
{
    // Once a beat at most: a flood of peers registering must not flood the output.
    const int32_t count = numConnectedClients.load();
    if (printedClients.exchange(count) != count)
        std::printf("Server::numConnectedClients = %d\n", count);
}

void Server::AdvertiseService(const std::string& name)
{
    std::lock_guard lock(advertiseMutex);
    Advertise(name);
}

void Server::Advertise(const std::string& name)
{
    if (port.load() == 0 || serviceType.empty())
        return;
    // The previous announcement is withdrawn before the new one goes out.
    bonjourService.reset();
    bonjourService =
        std::make_unique<Bonjour::Service>("local", serviceType, name, static_cast<uint16_t>(port.load()));
    bonjourService->Publish(0);
}

void Server::SetServerName(const std::string& name)
{
    // The preference's timer thread renames while the engine may be stopping the server.
    std::lock_guard lock(advertiseMutex);
    if (bonjourService != nullptr && bonjourService->GetName() != name)
        Advertise(name);
}

void Server::RequestQuit()
{
    quitRequested.store(true);
    listeners.Call([](ServerListener* listener) { listener->OnQuitRequested(); });
}

void Server::NotifyPreloadCompleted()
{
    preloadCompleted.store(true);
    listeners.Call([](ServerListener* listener) { listener->OnPreloadCompleted(); });
}

void Server::SetSynthRunning()
{
    synthRunning.store(true);
    listeners.Call([](ServerListener* listener) { listener->OnSynthRunning(); });
    ZelmProtocolMessage::ServerPublishMessage message;
    message.set_object_id(1);
    message.mutable_synth_running_changed()->set_running(true);
    Publish(message);
}

//==============================================================================
std::unique_ptr<EngineContext::EditLock> Server::LockForEdit()
{
    const auto dispatch = std::static_pointer_cast<Dispatch>(workerDispatch.lock());
    auto lock = std::make_unique<EngineContext::EditLock>(
        *engineContext, [&dispatch] { return dispatch != nullptr && dispatch->closed.load(); });
    if (!lock->IsLocked())
        return nullptr;
    return lock;
}

std::unique_ptr<EngineContext::EditReadLock> Server::LockForReading()
{
    const auto dispatch = std::static_pointer_cast<Dispatch>(workerDispatch.lock());
    auto lock = std::make_unique<EngineContext::EditReadLock>(
        *engineContext, [&dispatch] { return dispatch != nullptr && dispatch->closed.load(); });
    if (!lock->IsLocked())
        return nullptr;
    return lock;
}

bool Server::IsDispatchClosed() const
{
    const auto dispatch = std::static_pointer_cast<Dispatch>(workerDispatch.lock());
    return dispatch != nullptr && dispatch->closed.load();
}

void Server::RegisterRpcThread()
{
    if (engineContext != nullptr)
        if (EditTransactionQueueSet* queues = engineContext->GetEditTransactionQueueSet())
            queues->GetThreadLocalFifo();
}

void Server::RegisterService(std::unique_ptr<zmqrpc::service> service)
{
    if (registering != nullptr && *registering != nullptr && service != nullptr)
        (*registering)->Register(std::move(service));
}

void Server::RegisterService(std::unique_ptr<ProductService> service)
{
    if (registering != nullptr && *registering != nullptr && service != nullptr)
        (*registering)->Register(std::move(service));
}

//==============================================================================
Object* Server::FindObjectById(int64_t objectId)
{
    CurrentObjectMap* map = CurrentObjectMap::GetInstance();
    auto lock = map->Lock();
    ServerObject* object = map->FindObject(objectId);
    if (object != nullptr)
        object->MarkPublished();
    return object;
}

Object* Server::FindObjectAtPath(const std::string& path)
{
    Object* found = Object::FindObjectByPath(path);
    if (found == nullptr)
        return nullptr;
    boost::intrusive_ptr<Object> resolved;
    found->GetResolvedObject(resolved);
    if (resolved == nullptr)
        return nullptr;
    resolved->MarkPublished();
    return resolved.get();
}

boost::intrusive_ptr<Object> Server::Directory::FindObjectById(int64_t id)
{
    CurrentObjectMap* map = CurrentObjectMap::GetInstance();
    auto lock = map->Lock();
    return server.FindObjectById(id);
}

boost::intrusive_ptr<Object> Server::Directory::FindObjectByPath(const std::string& path)
{
    return server.FindObjectAtPath(path);
}

void Server::Directory::FindObjectsByPaths(const std::vector<std::string>& paths,
                                           std::vector<boost::intrusive_ptr<Object>>& objects)
{
    CurrentObjectMap* map = CurrentObjectMap::GetInstance();
    auto lock = map->Lock();
    for (const std::string& path : paths)
        objects.emplace_back(server.FindObjectAtPath(path));
}

namespace
{
/** An object that is already being listed further up is left out: an alias lists the children of
    what it stands for, which may be an object above it. False when the listing outgrew the budget
    that bounds the same listing for a peer.
*/
bool AppendSubtree(Object* object, std::vector<boost::intrusive_ptr<Object>>& objects,
                   std::vector<Object*>& above, ObjectServiceImpl::DigestBudget& budget,
                   ZelmProtocolMessage::GetDigestResponse& digest)
{
    digest.Clear();
    ObjectServiceImpl::FillDigest(*object, digest);
    if (!budget.Take(digest))
        return false;
    objects.emplace_back(object);
    above.push_back(object);
    const int32_t count = object->GetNumChildren();
    for (int32_t i = 0; i < count; ++i)
    {
        Object* child = object->GetChild(i);
        if (child != nullptr && std::find(above.begin(), above.end(), child) == above.end() &&
            !AppendSubtree(child, objects, above, budget, digest))
            return false;
    }
    above.pop_back();
    return true;
}
} // namespace

void Server::Directory::FindObjectsUnderPath(const std::string& path,
                                             std::vector<boost::intrusive_ptr<Object>>& objects)
{
    CurrentObjectMap* map = CurrentObjectMap::GetInstance();
    auto lock = map->Lock();
    std::vector<Object*> above;
    ObjectServiceImpl::DigestBudget budget;
    ZelmProtocolMessage::GetDigestResponse digest;
    const size_t before = objects.size();
    if (Object* found = server.FindObjectAtPath(path))
        if (!AppendSubtree(found, objects, above, budget, digest))
            objects.resize(before); // as a peer's deep digest of it, which fails
}

//==============================================================================
void Server::NotifySoundsAdded(const PcmSampleLegacyServer::RowIdSet& rows)
{
    if (SoundLibrary* library = SoundLibrary::GetExistingInstance())
        library->BroadcastSoundsAdded(rows);
}

void Server::NotifySoundsChanged(const PcmSampleLegacyServer::RowIdSet& rows)
{
    if (SoundLibrary* library = SoundLibrary::GetExistingInstance())
        library->NotifySoundsChanged(rows);
}

void Server::NotifySoundsRemoved(const PcmSampleLegacyServer::RowIdSet& rows)
{
    if (SoundLibrary* library = SoundLibrary::GetExistingInstance())
        library->BroadcastSoundsRemoved(rows);
}

namespace
{
/** Every multisample selector below the object takes the value, and every stereo channel choice
    goes to both channels.
*/
void SelectMultiSampleBelow(Object& object, const Value& multiSample, const Value& bothChannels)
{
    for (int32_t i = 0; i < object.GetNumChildren(); ++i)
    {
        Object* child = object.GetChild(i);
        if (child == nullptr)
            continue;
        if (const ParameterDescriptor* descriptor = child->GetParameterDescriptor())
        {
            const std::string kind = descriptor->GetName();
            if (kind == "MultiSampleSelectorParameterDescriptor")
                child->SetValue(multiSample, ServerObject::directChangeMode);
            else if (kind == "StereoChannelSelectParameterDescriptor")
                child->SetValue(bothChannels, ServerObject::directChangeMode);
        }
        SelectMultiSampleBelow(*child, multiSample, bothChannels);
    }
}
} // namespace

void Server::SetMultiSampleSelectors(const SampleObjectId& multiSampleId)
{
    Object* performance = GetCurrentPerformance();
    if (performance == nullptr)
        return;
    Value multiSample;
    multiSample.SetUuid(multiSampleId.ToUuid());
    SelectMultiSampleBelow(*performance, multiSample, Value(int32_t{0}));
}

void Server::RefreshHeldPerformances()
{
    // Rebuilding the held voice models is all that is asked: nothing runs between.
    if (ZqjManager* transitions = engineContext != nullptr ? engineContext->GetZqjManager() : nullptr)
        transitions->RunWithSamplesDetached({}, {});
}

void Server::AddSampleCollection(const SampleObjectId& collectionId)
{
    if (SoundLibrary* library = SoundLibrary::GetExistingInstance())
        library->AddSampleCollection(collectionId.ToUuid(), true);
}

} // namespace Corvane
