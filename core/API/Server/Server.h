#pragma once

#include "Engine/EngineContext.h"
#include "Engine/Ports/ServerControl.h"
#include "Object/ListenerList.h"
#include "Object/ObjectDirectory.h"
#include "Object/Product/ServerListener.h"
#include "Object/Product/SynthRunningPublisher.h"
#include "Object/ServerObject.h"
#include "Object/Threads/Thread.h"
#include "Sample/Legacy/Server/PcmSampleLegacyServer.h"

#include <Poco/Event.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace Bonjour
{
class Service;
}

namespace zmq
{
class message_t;
class socket_t;
} // namespace zmq

namespace zmqrpc
{
class server_channel;
class service;
} // namespace zmqrpc

namespace ZelmProtocolMessage
{
class GetModulatedValuesAndSourcesRequest;
class GetModulatedValuesAndSourcesResponse;
class ServerPublishMessage;
} // namespace ZelmProtocolMessage

namespace Corvane
{

class ModulationSourceData;
class ProductService;
class PublishBacklogWatch;
class ServerObjectNotificationPublisher;
class ServerParameterDescriptorNotificationPublisher;
class UndoNotificationPublisher;

/** The RPC server of one engine root, and the root of the object tree that its clients browse.

    Start binds the RPC endpoints and the publish channel (port + 1), registers the services, starts
    the heartbeat ("Server", a ping on the publish channel at once and then once a second) and
    installs the notification publishers; Stop announces the stop on the channel, closes it and ends
    the dispatch of requests, so that no service runs against the model once it has returned. Every
    notification for clients goes through Publish, from any thread.

    Both endpoints listen on all interfaces and ask for no login: peers on the network use them. A
    subscriber that stops reading loses the notifications past the channel's mark and, over TCP, its
    connection once it leaves more than a few MiB unread besides the notification being sent to it.

    Start also starts the legacy sample server on its own port (9876 unless set), which likewise
    listens on all interfaces without a login; the server is its host. A port it cannot bind is
    written to the log and the server goes on without it. Stop stops it.

    The server is the engine root's object directory (through GetObjectDirectory, as the object's own
    relative path lookup and the directory's share a name) and its synth-running publisher; it
    installs both on construction.
*/
class Server : public ServerObject,
               public ServerControl,
               public SynthRunningPublisher,
               public PcmSampleLegacyServer::Host
{
public:
    /** Opens nothing and starts nothing. The engine root gives the DNS-SD type "_zelm-synth._tcp". */
    Server(EngineContext* context, const std::string& serviceType);

    /** Stops, waits for the heartbeat to end and withdraws what the constructor installed. */
    ~Server() override;

    //==============================================================================
    /** Binds the port on all TCP interfaces and in process for requests, and port + 1 likewise for
        the publish channel. The endpoints of a dispatch that a Stop on one of its workers kept are
        released first, unless this runs on one of those workers.
        False when a bind failed; then nothing listens. Throws zmq::error_t when the publish socket
        cannot be made or configured. With advertise, the server is announced under the name.
    */
    bool Start(int32_t port, const std::string& name, bool advertise) override;

    /** Publishes server_quitting, ends the heartbeat and the notification publishers, closes the
        publish channel and ends the dispatch of requests: a call waiting for the edit lock is
        answered with the generic failure, and when Stop does not run on one of the RPC worker
        threads they are joined before it returns. Nothing unless started.
    */
    void Stop() override;

    /** Sends one notification to every client; nothing unless started. Any thread. Notifications
        leave in the order they were published, whichever thread sends them.
    */
    void Publish(const ZelmProtocolMessage::ServerPublishMessage& message);

    /** While it lives, what the calling thread publishes waits in the server's queue, in order, until
        Send or its end sends the queue: a call that changes the model under the edit lock publishes
        there and sends once it has let the lock go, so that the socket's work does not hold the lock
        the next call needs. A publication of another thread meanwhile sends what is queued before it.
    */
    class PublishingAfterLocks
    {
    public:
        explicit PublishingAfterLocks(Server& server);
        /** Sends what is queued; a failure of the socket is not reported here. */
        ~PublishingAfterLocks();

        /** Sends what is queued; throws zmq::error_t as Publish would. */
        void Send();

    private:
        Server& server;
        bool outermost;

        PublishingAfterLocks(const PublishingAfterLocks&) = delete;
        PublishingAfterLocks& operator=(const PublishingAfterLocks&) = delete;
    };

    //==============================================================================
    /** Asks AcceptClient; the id of an admitted client runs 1 to 65535 and then 1 again, 0 when
        refused (then nothing changes). The client is on record until it is removed, its connection
        (the caller's) ends, or the connection registers again; an id given again replaces the
        record that still holds it, so there are never more than 65535.
    */
    uint16_t AddClient(const std::string& name, const std::string& version, std::string& rejectionReason,
                       zmqrpc::server_channel* caller = nullptr);

    /** Counts off the client with this id when the caller's connection registered it; any other id
        changes nothing.
    */
    void RemoveClient(int32_t clientId, const zmqrpc::server_channel* caller = nullptr);

    /** Announces the server under the name over DNS-SD, replacing (and withdrawing) the previous
        announcement. Nothing before the first successful start or without a service type.
    */
    void AdvertiseService(const std::string& name);

    /** Announces the server again under the name when it is announced under another one. */
    void SetServerName(const std::string& name) override;

    void RequestQuit();
    void NotifyPreloadCompleted() override;
    void AppendChild(ServerObject* child) override { AddChild(child); }

    /** Tells the listeners, then publishes synth_running_changed. */
    void SetSynthRunning() override;

    void AddServerListener(ServerListener* listener) { listeners.Add(listener); }
    void RemoveServerListener(ServerListener* listener) { listeners.Remove(listener); }

    //==============================================================================
    /** The live object with the id, marked published; null when there is none. */
    Object* FindObjectById(int64_t objectId);

    /** The object that the full path resolves to (references followed), marked published; null when
        there is none.
    */
    Object* FindObjectAtPath(const std::string& path);

    /** The lookups as counted references: what the engine root's services find objects through. */
    ObjectDirectory& GetObjectDirectory() { return directory; }

    /** What the objects and modulation sources of the request read in the current performance: per
        object the control position (0 to 1) of its value, per source the value of its lane, 0 for
        what cannot be resolved. Both lists stay empty while no performance is active in the
        engine. On the engine thread, under the edit lock held shared.
    */
    void GetModulatedValuesAndSources(const ZelmProtocolMessage::GetModulatedValuesAndSourcesRequest& request,
                                      ZelmProtocolMessage::GetModulatedValuesAndSourcesResponse& response);

    /** Where a patch's modulation is read: the data and its lane (0 to 3). */
    struct SoundingContext
    {
        const ModulationSourceData* data = nullptr;
        int32_t lane = 0;
    };

    //==============================================================================
    /** Takes the edit lock of the engine root for a service call: null when the server stopped
        dispatching while the call waited (the call then answers the generic failure). On threads
        other than the RPC workers it waits as the plain lock does.
    */
    std::unique_ptr<EngineContext::EditLock> LockForEdit();
    std::unique_ptr<EngineContext::EditReadLock> LockForReading();

    /** True on an RPC worker thread once Stop has ended the dispatch that it serves. */
    bool IsDispatchClosed() const;

    /** Gives each RPC worker thread its own edit-transaction queue before its first request. */
    void RegisterRpcThread();

    //==============================================================================
    virtual std::string GetApiName() { return {}; }
    virtual int32_t GetApiVersion() { return 0; }

    /** Whether a client may register; a refusal may give its reason. True here. */
    virtual bool AcceptClient(const std::string& name, const std::string& version,
                              std::string& rejectionReason);

    /** Runs after the standard services are registered and before the endpoints are bound, so that
        a subclass can register its own (RegisterService). Nothing here.
    */
    virtual void OnServicesRegistered() {}

    /** The product's identity for IdentifyServer; empty here. */
    virtual std::string GetProductName() { return {}; }
    virtual std::string GetProductNameCode() { return {}; }
    virtual std::string GetProductVersion() { return {}; }
    virtual std::string GetSystemArchitecture() { return {}; }
    virtual std::string GetProductModelName() { return {}; }

    ObjectTree* GetObjectTree() override { return engineContext; }

    //==============================================================================
    /** How the heartbeat waits between pings: up to a second on the wake event, which Stop signals.
        Tests give their own, to drive the pings. Set before Start.
    */
    using HeartbeatWait = std::function<void(Poco::Event& wake)>;
    void SetHeartbeatWait(HeartbeatWait wait);

    static constexpr int32_t heartbeatIntervalMilliseconds = 1000;

    /** The legacy sample server's port for the next Start; 0 takes a free one. */
    void SetLegacySampleServerPort(uint16_t newPort) { legacySampleServerPort = newPort; }

    /** The phrase that lets a client's write or deletion skip the home-folder test of the file
        service, for the next Start; empty (the default) accepts no override. Paths stay below the
        storage root whatever a request carries. Never written to the log.
    */
    void SetPathSafetyOverride(std::string phrase) { pathSafetyOverride = std::move(phrase); }

    /** The legacy sample server that the last Start made; null before, or when it could not listen. */
    PcmSampleLegacyServer* GetLegacySampleServer() { return legacySampleServer.get(); }

    //==============================================================================
    // The legacy sample server's host: the sound library, the current performance and the
    // performances held in sound transitions of this server's engine root.
    void NotifySoundsAdded(const PcmSampleLegacyServer::RowIdSet& rows) override;
    void NotifySoundsChanged(const PcmSampleLegacyServer::RowIdSet& rows) override;
    void NotifySoundsRemoved(const PcmSampleLegacyServer::RowIdSet& rows) override;
    void SetMultiSampleSelectors(const SampleObjectId& multiSampleId) override;
    void RefreshHeldPerformances() override;
    void AddSampleCollection(const SampleObjectId& collectionId) override;

    bool IsStarted() const { return isStarted.load(); }
    bool IsPublishingStopped() const { return publishingStopped.load(); }
    bool IsSynthRunning() const { return synthRunning.load(); }
    bool IsPreloadCompleted() const { return preloadCompleted.load(); }
    bool IsQuitRequested() const { return quitRequested.load(); }
    /** The clients on record. The heartbeat prints it when it has changed since the last beat. */
    int32_t GetNumConnectedClients() const { return numConnectedClients.load(); }
    int32_t GetPort() const { return port.load(); }
    const std::string& GetServiceType() const { return serviceType; }

    /** True while the heartbeat thread runs. */
    bool IsHeartbeatRunning() const;

protected:
    /** What the legacy sample server's multisample selection walks; none here. */
    virtual Object* GetCurrentPerformance() { return nullptr; }

    /** The performance whose modulation GetModulatedValuesAndSources reads: the one in the current
        slot of the root's transition manager; null for none.
    */
    virtual Object* GetSoundingPerformance();

    /** The context in which the patch's values are read in the performance. A patch of a program
        that does not sound reads the performance's own channel values; else its sounding voice's
        vector at the voice's lane once the voice plays, and the program's sounding data before.
        Null data when there is nothing to read.
    */
    virtual SoundingContext FindSoundingModulationContext(ServerObject& performance, ServerObject* patch);

    /** Registers a service of the subclass beside the standard ones; the server owns it. Only from
        OnServicesRegistered.
    */
    void RegisterService(std::unique_ptr<zmqrpc::service> service);

    /** The same for a product's service, which the server keeps beside its own. */
    void RegisterService(std::unique_ptr<ProductService> service);

private:
    /** The directory operations, which resolve from the server and mark what they find published. */
    class Directory : public ObjectDirectory
    {
    public:
        explicit Directory(Server& owner)
            : server(owner)
        {
        }

        boost::intrusive_ptr<Object> FindObjectById(int64_t id) override;
        boost::intrusive_ptr<Object> FindObjectByPath(const std::string& path) override;
        void FindObjectsByPaths(const std::vector<std::string>& paths,
                                std::vector<boost::intrusive_ptr<Object>>& objects) override;
        void FindObjectsUnderPath(const std::string& path,
                                  std::vector<boost::intrusive_ptr<Object>>& objects) override;
        std::string GetProductName() override { return server.GetProductName(); }
        std::string GetProductNameCode() override { return server.GetProductNameCode(); }
        std::string GetProductVersion() override { return server.GetProductVersion(); }
        std::string GetSystemArchitecture() override { return server.GetSystemArchitecture(); }
        std::string GetProductModelName() override { return server.GetProductModelName(); }

    private:
        Server& server;
    };

    class Heartbeat;
    class DispatchGate;
    struct Dispatch;
    struct RpcGeneration;

    /** The body of the heartbeat thread. */
    void RunHeartbeat(Heartbeat& thread);

    /** Takes the RPC application, server and services out of use; joins their threads unless the
        calling thread is one of them, in which case they are kept until the destructor.
    */
    void RetireRpc(std::unique_ptr<RpcGeneration> generation);

    /** Joins the threads of the retired RPC applications that the calling thread does not serve,
        which frees their endpoints.
    */
    void ReleaseRetiredRpc();

    /** AdvertiseService under advertiseMutex, which the caller holds. */
    void Advertise(const std::string& name);

    std::atomic<int32_t> numConnectedClients{0};
    EngineContext* engineContext;

    /** Counts off the client that the connection registered, once it has ended. */
    void ForgetPeer(uint64_t peer);

    /** Prints the number of clients when it has changed since the last print. */
    void PrintClientCount();

    // Declared before the RPC layer, whose end runs the watches of the connections still open.
    std::mutex clientsMutex;
    uint16_t nextClientId = 1;                           // under clientsMutex
    std::map<uint16_t, uint64_t> clientPeers;            // under clientsMutex: id to connection, 0 none
    std::unordered_map<uint64_t, uint16_t> clientOfPeer; // under clientsMutex: the id a connection holds
    std::unordered_set<uint64_t> watchedPeers;           // under clientsMutex: connections watched
    std::atomic<int32_t> printedClients{0};
    std::atomic<int32_t> port{0};
    std::atomic<bool> quitRequested{false};
    std::atomic<bool> isStarted{false};
    std::atomic<bool> publishingStopped{false};
    std::atomic<bool> preloadCompleted{false};
    std::atomic<bool> synthRunning{false};
    std::string serviceType;
    std::mutex advertiseMutex;
    std::unique_ptr<Bonjour::Service> bonjourService; // under advertiseMutex

    std::mutex publishMutex;
    std::unique_ptr<zmq::socket_t> publishSocket; // under publishMutex
    std::unique_ptr<PublishBacklogWatch>
        backlogWatch; // under publishMutex: follows publishSocket's TCP peers
    std::mutex queueMutex;
    std::vector<zmq::message_t> queued; // under queueMutex: published, not yet sent, in order

    /** Sends everything queued, in order; throws zmq::error_t when the socket fails. */
    void SendQueued();

    std::unique_ptr<RpcGeneration> rpc;
    std::vector<std::unique_ptr<RpcGeneration>> retiredRpc;
    std::unique_ptr<RpcGeneration>* registering = nullptr; // while OnServicesRegistered runs

    Poco::Event wakeEvent{Poco::Event::EVENT_AUTORESET};
    HeartbeatWait heartbeatWait;
    std::unique_ptr<Heartbeat> heartbeat;

    // The notification publishers live with the server and are installed in the engine root while
    // it runs, so that a thread that took one from the root just before the stop still finds it.
    std::unique_ptr<ServerObjectNotificationPublisher> objectNotificationPublisher;
    std::unique_ptr<ServerParameterDescriptorNotificationPublisher> parameterDescriptorNotificationPublisher;
    std::unique_ptr<UndoNotificationPublisher> undoNotificationPublisher;

    /** Installs the publishers in the engine root, or takes them out. */
    void InstallPublishers(bool install);

    /** Replaces the legacy sample server by a new one listening on its port. */
    void StartLegacySampleServer();

    ListenerList<ServerListener> listeners;
    Directory directory{*this};

    uint16_t legacySampleServerPort = PcmSampleLegacyServer::defaultPort;
    std::string pathSafetyOverride;
    std::unique_ptr<PcmSampleLegacyServer> legacySampleServer;

    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;
};

} // namespace Corvane
