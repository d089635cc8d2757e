#pragma once

#include "Object/ListenerList.h"
#include "Object/NotificationCheckpoint.h"
#include "Object/ObjectDirectory.h"
#include "Object/Threads/Thread.h"
#include "Parameter/RemoteParameterDescriptor.h"

#include <zmq.hpp>

#include <Poco/Event.h>
#include <boost/multi_index/member.hpp>
#include <boost/multi_index/ordered_index.hpp>
#include <boost/multi_index_container.hpp>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

namespace zmqrpc
{
class application;
}

namespace ZelmProtocolMessage
{
class ClientService_Stub;
class GetModulatedValuesAndSourcesRequest;
class GetModulatedValuesAndSourcesResponse;
class EventService_Stub;
class FileSystemService_Stub;
class ObjectService_Stub;
class ParameterDescriptorService_Stub;
class ServerPublishMessage;
class SoundLibraryService_Stub;
class UndoService_Stub;
} // namespace ZelmProtocolMessage

namespace Corvane
{

class ClientChannel;
class ClientLink;
class ClientListener;
class EventManagerBase;
class RemoteEventManager;
class RemoteFileSystem;
class RemoteObject;
class ParameterDescriptorRemapping;
class ParameterDescriptorRemappingSet;
class RemotePerformanceMixerFeedback;
class RemoteSoundLibrary;
class ServerMessageListener;
class SoundLibraryBase;

/** A process's connection to one framework server.

    Connect finds the server's two endpoints (RPC on the port, notifications on port + 1), opens a
    stub for each of the seven services, identifies the server, checks its API and product and
    registers. While connected, the thread "Client" follows the notification stream: it watches the
    heartbeat, keeps the server-level notifications for itself and hands every other one to the
    ServerMessageListeners registered for its object id. Destroying the client leaves the server.

    The connection ends when the server says it quits, when three polls in a row bring nothing, when
    a notification arrives more than 20 s after the last ping, on a socket error, and when the owner
    wakes the thread or destroys the client. Ending it closes the service channels: calls under way
    end at once, later ones fail, and checkpoint waiters return false.

    The proxies reach the server through their link's Call, with the stubs and the deadlines below;
    the stubs are none while the client is not connected. The proxies hold the client's link rather
    than the client, so that they may outlive it: once it has gone their calls fail, and the last
    release of each deletes it.
*/
class Client : public ObjectDirectory, public Thread, public NotificationCheckpoint
{
public:
    /** Result codes of Connect and ConnectToEndpoints. */
    enum ConnectResult : int32_t
    {
        connected = 0,
        hostNotResolved = 1,
        socketFailed = 2,
        registrationFailed = 3,
        identificationFailed = 4,
        apiMismatch = 5,
        productMismatch = 6,
    };

    /** The service stubs of one connection. A holder keeps them valid; once the connection has
        ended every call through them fails at once.
    */
    struct Stubs
    {
        Stubs();
        ~Stubs();

        std::unique_ptr<ZelmProtocolMessage::ClientService_Stub> clientService;
        std::unique_ptr<ZelmProtocolMessage::ObjectService_Stub> objectService;
        std::unique_ptr<ZelmProtocolMessage::ParameterDescriptorService_Stub> parameterDescriptorService;
        std::unique_ptr<ZelmProtocolMessage::UndoService_Stub> undoService;
        std::unique_ptr<ZelmProtocolMessage::EventService_Stub> eventService;
        std::unique_ptr<ZelmProtocolMessage::SoundLibraryService_Stub> soundLibraryService;
        std::unique_ptr<ZelmProtocolMessage::FileSystemService_Stub> fileSystemService;

        /** The stub of the service whose stub class is given. */
        template <typename Stub> Stub& Get() const
        {
            if constexpr (std::is_same_v<Stub, ZelmProtocolMessage::ClientService_Stub>)
                return *clientService;
            else if constexpr (std::is_same_v<Stub, ZelmProtocolMessage::ObjectService_Stub>)
                return *objectService;
            else if constexpr (std::is_same_v<Stub, ZelmProtocolMessage::ParameterDescriptorService_Stub>)
                return *parameterDescriptorService;
            else if constexpr (std::is_same_v<Stub, ZelmProtocolMessage::UndoService_Stub>)
                return *undoService;
            else if constexpr (std::is_same_v<Stub, ZelmProtocolMessage::EventService_Stub>)
                return *eventService;
            else if constexpr (std::is_same_v<Stub, ZelmProtocolMessage::SoundLibraryService_Stub>)
                return *soundLibraryService;
            else
            {
                static_assert(std::is_same_v<Stub, ZelmProtocolMessage::FileSystemService_Stub>,
                              "not a stub of the client's services");
                return *fileSystemService;
            }
        }

        /** The stubs' channels, which the stubs own. */
        std::vector<ClientChannel*> channels;

        /** Ends every call under way and refuses the next ones. */
        void Close();
    };

    /** The client's millisecond clock: a monotonic counter with sub-millisecond resolution. */
    using Clock = std::function<double()>;

    /** Disconnected; no socket, stub or thread exists yet. Throws zmq::error_t when ZeroMQ fails. */
    Client();

    /** Wakes and ends the thread, leaves the server (Remove, bounded by removeDeadlineMs) and ends
        the RPC application. Not on the client's thread.
    */
    ~Client() override;

    //==============================================================================
    /** Connects to the server at host and port: "inproc" reaches one in this process, any other
        host is looked up (a trailing dot dropped) and used by its address. Returns a ConnectResult.
    */
    int32_t Connect(const std::string& clientNameToSend, const std::string& version, const std::string& host,
                    int32_t port, const std::string& expectedProductName);

    /** Connects to the two endpoints; an empty expected product name accepts any product. Not while
        connected. Every failure closes what the attempt opened.
    */
    int32_t ConnectToEndpoints(const std::string& clientNameToSend, const std::string& version,
                               const std::string& rpcEndpoint, const std::string& publisherEndpoint,
                               const std::string& expectedProductName);

    /** Asks the server who it is and stores its identity: 0, or identificationFailed, apiMismatch or
        productMismatch.
    */
    int32_t IdentifyServer(const std::string& expectedProductName);

    /** Ends the connection; serverEnded says the server ended it, and then nothing is sent. */
    void Disconnect(bool serverEnded);

    /** Makes the client's thread leave its loop, waits for it and disconnects. Not on that thread. */
    void WakeThread();

    /** The body of the thread "Client". */
    void Run() override;

    /** One poll and what it brought: false when the connection ended or the thread was woken, else
        true. With waiting set, true also as soon as the awaited checkpoint arrived.
    */
    bool ProcessIncoming(uint32_t awaitedCheckpointId, bool waiting);

    /** Delivers a notification to the listeners of its object id, on the client's thread. */
    void DispatchServerMessage(const ZelmProtocolMessage::ServerPublishMessage& message);

    /** Registrations of proxies for their object's notifications; nothing while disconnected. A
        listener removed while a notification is delivered is not called after its removal.
    */
    void AddServerMessageListener(int64_t objectId, ServerMessageListener* listener);
    void RemoveServerMessageListener(int64_t objectId, ServerMessageListener* listener);

    /** Removes the listener as above and returns only once no delivery to it is under way on the
        client's thread (at once on that thread itself), so that the caller may delete it next: for
        listeners deleted by whichever thread lets go of them last. Not while that delivery waits for
        the caller.
    */
    void RemoveServerMessageListenerBeforeDeletion(int64_t objectId, ServerMessageListener* listener);

    /** Whether a removal waits for a delivery to end (RemoveServerMessageListenerBeforeDeletion). */
    bool IsRemovalWaitingForDelivery();

    /** Only while the client's thread does not run (before Connect, after a disconnect). */
    void AddListener(ClientListener* listener);
    void RemoveListener(ClientListener* listener);

    /** Waits until every notification that the server sent before this call has been delivered;
        false after the time-out, when the call failed or the connection ended. On the client's
        thread (from a listener) it goes on delivering notifications while it waits.
    */
    bool Checkpoint(uint32_t timeoutMs) override;

    /** Asks the server to quit; the answer is not looked at. */
    void Quit();

    /** Sends the current UTC date and time; the answer is not looked at. */
    void SetDateTime();

    /** Asks the server to write its global settings; false while disconnected or when it fails. */
    bool WriteGlobalSettings();

    //==============================================================================
    /** The API this client speaks; a server must name the same. Empty and 0 here. */
    virtual const char* GetApiName() { return ""; }
    virtual int32_t GetApiVersion() { return 0; }

    /** Runs once the stubs of a connect attempt exist, before identification: a subclass can open
        stubs of its own on GetRpcApplication. Nothing here.
    */
    virtual void OnStubsCreated() {}

    //==============================================================================
    // The object directory: remote proxies, one per object id, found again by id or by path
    // without a call. Nothing while disconnected.

    /** One GetID call for the path, then the proxy of its id. */
    boost::intrusive_ptr<Object> FindObjectById(int64_t id) override;
    boost::intrusive_ptr<Object> FindObjectByPath(const std::string& path) override;

    /** Registered paths are answered here; the others, each distinct one once, in one call. */
    void FindObjectsByPaths(const std::vector<std::string>& paths,
                            std::vector<boost::intrusive_ptr<Object>>& objects) override;

    /** The whole subtree in one call, as new proxies that replace registered ones in the tables. */
    void FindObjectsUnderPath(const std::string& path,
                              std::vector<boost::intrusive_ptr<Object>>& objects) override;

    /** The registered proxy of the id or the full path, else one made from the server's digest and
        registered under its own full path; empty when the server knows no such object.
    */
    boost::intrusive_ptr<RemoteObject> GetRemoteObject(int64_t objectId);
    boost::intrusive_ptr<RemoteObject> GetRemoteObjectByPath(const std::string& path);

    /** The registered proxy, with a reference for the caller; none for a proxy that is detached or
        whose last reference has gone.
    */
    boost::intrusive_ptr<RemoteObject> FindRegisteredObjectById(int64_t objectId);
    boost::intrusive_ptr<RemoteObject> FindRegisteredObjectByPath(const std::string& path);

    /** Enters an attached proxy under its id, the path and its ancestors' ids; it replaces the
        entries of the id and of the path. A path on which the server would not reach the proxy's
        object is not entered (an empty or ".." component; the path of an object outside the tree,
        such as a pool's): lookups by it go to the server, and the proxy is found by its id.
    */
    void RegisterRemoteObject(const std::string& path, RemoteObject* proxy);

    /** Takes the proxy out of the tables (the id's entry only while it names this proxy). */
    void UnregisterRemoteObject(RemoteObject* proxy);

    /** The server renamed an object: its registered path and those of the registered proxies
        below it follow. Names that a path cannot carry are ignored.
    */
    void ApplyObjectRenamed(int64_t objectId, const std::string& newName);

    /** A child was replaced: the proxies below the old one leave the tables, so that later lookups
        reach the server's new objects.
    */
    void UnregisterObjectsBelow(int64_t objectId);

    /** The objects whose modulation the object's value drives, appended (known ones reused,
        others made unregistered); always true.
    */
    bool CollectModulationTargets(const int64_t* objectId,
                                  std::vector<boost::intrusive_ptr<Object>>& targets);

    boost::intrusive_ptr<Object> GetProgramFromPool(int64_t poolId);
    boost::intrusive_ptr<Object> GetPerformanceFromPool(int64_t poolId);

    /** The id of the object at the path, 0 when there is none or the call failed. */
    int64_t GetObjectIdForPath(const std::string& path);

    /** A modulation source named by an object of its modulation context and a source index. */
    using ModulationSourceReference = std::pair<boost::intrusive_ptr<Object>, int32_t>;

    /** The control positions of the objects and the values of the sources, in request order;
        false unless the server answered one value per object and one per source.
    */
    bool GetModulatedValuesAndSources(const ZelmProtocolMessage::GetModulatedValuesAndSourcesRequest& request,
                                      std::vector<float>& objectValues, std::vector<float>& sourceValues);
    bool GetModulatedValuesAndSources(const std::vector<Object*>& objects, std::vector<float>& objectValues);
    bool GetModulatedValuesAndSources(const std::vector<std::string>& paths, std::vector<float>& objectValues,
                                      std::vector<ModulationSourceReference> sources,
                                      std::vector<float>& sourceValues);
    bool GetModulatedValuesAndSources(const std::vector<Object*>& objects, std::vector<float>& objectValues,
                                      std::vector<ModulationSourceReference> sources,
                                      std::vector<float>& sourceValues);
    static void CopyModulatedValues(const ZelmProtocolMessage::GetModulatedValuesAndSourcesResponse& response,
                                    std::vector<float>& objectValues, std::vector<float>& sourceValues);
    std::string GetProductName() override { return productName; }
    std::string GetProductNameCode() override { return productNameCode; }
    std::string GetProductVersion() override { return productVersion; }
    std::string GetSystemArchitecture() override { return systemArchitecture; }
    std::string GetProductModelName() override { return productModelName; }
    std::string GetUniqueSystemId() const { return uniqueSystemId; }

    /** The server's sound library while connected; none otherwise. It goes when the connection
        ends: code that may outlive the connection holds GetRemoteSoundLibrary instead.
    */
    SoundLibraryBase* GetSoundLibrary();

    /** The server's sound library while connected; a holder keeps it after the connection has
        ended, when it hears nothing more and its calls fail; the client outlives every holder.
    */
    std::shared_ptr<RemoteSoundLibrary> GetRemoteSoundLibrary() const;

    /** Hands an object whose last reference is gone to the client's thread, which deletes it after
        its next poll (or at the next disconnect), so that a delivery under way never runs on a
        deleted listener. Any thread; scheduling one twice deletes it once.
    */
    void ScheduleRemoteObjectDeletion(Object* object);

    /** Deletes the scheduled objects (ClientLink::DeleteScheduledObjects). On the client's thread,
        or while it does not run.
    */
    void DeleteScheduledObjects();

    /** What the proxies hold of the client. */
    const std::shared_ptr<ClientLink>& GetLink() const { return link; }

    //==============================================================================
    /** The descriptor of an id: the cached one while somebody holds it, else one fetched now, which
        is handed out also when the server does not know the id. While connected, a descriptor whose
        last holder lets go is deleted on the client's thread after its next poll, since a
        notification may be under way to it; the client outlives every holder.
    */
    std::shared_ptr<RemoteParameterDescriptor> GetRemoteParameterDescriptor(int64_t descriptorId);

    /** Fetches in one call the descriptors of the ids that are not cached, each once, and appends
        those the server knows; the caller holds them for as long as they are to stay cached.
    */
    void PrefetchParameterDescriptors(const std::vector<int64_t>& descriptorIds,
                                      std::vector<std::shared_ptr<RemoteParameterDescriptor>>& descriptors);

    /** Drops the cache entry of an id once its descriptor has gone. */
    void ForgetRemoteParameterDescriptor(int64_t descriptorId);

    /** The remapping sets the descriptors look their names up in, in the order added; changed only
        while no descriptor is made.
    */
    void AddParameterDescriptorRemappings(const std::shared_ptr<ParameterDescriptorRemappingSet>& set);
    void RemoveParameterDescriptorRemappings(const std::shared_ptr<ParameterDescriptorRemappingSet>& set);

    /** The first remapping from this descriptor name in the sets, or null. */
    std::shared_ptr<ParameterDescriptorRemapping>
    FindParameterDescriptorRemapping(const std::string& descriptorName);

    /** Plays notes and raw MIDI into the server's engine. */
    EventManagerBase& GetEventManager();

    /** The server's file system, with the transfers and the system update. */
    RemoteFileSystem& GetFileSystem() { return *fileSystem; }

    /** The performance mixer's feedback while connected; none otherwise. A holder keeps it after
        the connection that made it has ended; it then hears nothing more.
    */
    std::shared_ptr<RemotePerformanceMixerFeedback> GetMixerFeedback() const;

    //==============================================================================
    /** The stubs of the connection; none while disconnected. */
    std::shared_ptr<Stubs> GetStubs() const;

    zmqrpc::application& GetRpcApplication() { return *rpcApplication; }

    bool IsDisconnected() const { return isDisconnected.load(); }
    int32_t GetClientId() const { return clientId.load(); }
    bool IsSynthRunning() const { return synthRunning.load(); }
    const std::string& GetRejectionReason() const { return rejectionReason; }
    const std::string& GetClientName() const { return clientName; }
    const std::string& GetClientVersion() const { return clientVersion; }
    const std::string& GetRpcEndpoint() const { return rpcEndpoint; }
    const std::string& GetPublisherEndpoint() const { return publisherEndpoint; }

    //==============================================================================
    // Settings; set them before Connect.

    /** The deadline of ordinary calls, of this client and of its proxies. */
    int32_t callDeadlineMs = 5000;

    /** The deadline of long calls: file transfers, imports and exports, undo and redo. */
    int32_t longCallDeadlineMs = 300000;

    /** The deadline of the Remove that leaves the server. */
    int32_t removeDeadlineMs = 500;

    /** The longest wait of one poll of the notification stream. */
    int32_t pollTimeoutMs = 1000;

    /** The server's path-safety override phrase, which the file system's override forms of WriteFile
        and DeleteFile send when asked to; empty (the default) sends none. Never written to the log.
    */
    std::string pathSafetyOverride;

    /** Replaces the clock that times the heartbeat and the checkpoints on the client's thread. */
    void SetClock(Clock newClock) { clock = std::move(newClock); }

    /** Empty polls in a row that end the connection, and the longest silence of the pings. */
    static constexpr int32_t maxEmptyPolls = 3;
    static constexpr double pingLimitMs = 20000.0;

private:
    /** What one poll brought. */
    enum class Incoming
    {
        keepPolling,
        ended,
        checkpointArrived,
    };

    /** A caller waiting in Checkpoint on another thread; shared with the list, so that a
        disconnect can release it without pulling it away under the caller.
    */
    struct CheckpointWaiter
    {
        explicit CheckpointWaiter(uint32_t id)
            : checkpointId(id)
        {
        }

        const uint32_t checkpointId;
        Poco::Event event{Poco::Event::EVENT_MANUALRESET};
        bool arrived = false; // under checkpointMutex
    };

    Incoming Poll(uint32_t awaitedCheckpointId, bool waiting);
    Incoming Handle(const ZelmProtocolMessage::ServerPublishMessage& message, uint32_t awaitedCheckpointId,
                    bool waiting);
    void ReleaseCheckpointWaiters(uint32_t checkpointId, bool arrived);
    void CompactServerMessageListeners(int64_t objectId);
    /** Under listenerMutex; no longer called once it returns, but a delivery may be under way. */
    void TakeOutServerMessageListener(int64_t objectId, ServerMessageListener* listener);
    bool IsClientThread() const;

    /** A descriptor handed to its holders, deleted through ClientLink::DeleteDescriptor. */
    std::shared_ptr<RemoteParameterDescriptor>
    MakeRemoteParameterDescriptor(int64_t descriptorId,
                                  const ZelmProtocolMessage::GetParameterDescriptorDigestResponse* digest);

    /** Sends Add and keeps the client id: 0, or registrationFailed. */
    int32_t Register();

    /** Opens the two sockets; throws zmq::error_t. */
    void OpenSockets();
    void CreateStubs();

    /** Takes the stubs out of use and closes their channels. */
    void CloseStubs();

    /** Disconnects, unbinds and closes the two sockets; ZeroMQ errors are swallowed. */
    void CloseSockets();

    std::string clientName = "Unnamed Client";
    std::string clientVersion;
    std::atomic<int32_t> clientId{-1};
    std::atomic<bool> isDisconnected{true};
    std::atomic<bool> synthRunning{false};
    int32_t dispatchDepth = 0;  // under listenerMutex
    int32_t emptyPollCount = 0; // client thread
    std::string productName;
    std::string productNameCode;
    std::string productVersion;
    std::string uniqueSystemId;
    std::string systemArchitecture;
    std::string productModelName;
    std::string rejectionReason;

    std::vector<ClientListener*> listeners;

    std::mutex listenerMutex;
    std::map<int64_t, std::vector<ServerMessageListener*>> serverMessageListeners; // under listenerMutex
    std::set<int64_t> pendingCompaction;                                           // under listenerMutex
    ListenerDeliveries<ServerMessageListener> deliveries;                          // under listenerMutex

    struct PathEntry
    {
        std::string path;
        RemoteObject* proxy;
    };
    struct ByPath
    {
    };
    struct ByProxy
    {
    };
    using PathTable = boost::multi_index_container<
        PathEntry, boost::multi_index::indexed_by<
                       boost::multi_index::ordered_unique<
                           boost::multi_index::tag<ByPath>,
                           boost::multi_index::member<PathEntry, std::string, &PathEntry::path>>,
                       boost::multi_index::ordered_non_unique<
                           boost::multi_index::tag<ByProxy>,
                           boost::multi_index::member<PathEntry, RemoteObject*, &PathEntry::proxy>>>>;

    /** A reference to a registered proxy, with objectMutex held; none when it is detached (it
        leaves the tables) or on its way to deletion.
    */
    boost::intrusive_ptr<RemoteObject> TakeRegisteredObject(RemoteObject* proxy);
    void RenameRegisteredDescendants(int64_t objectId, const std::string& newName);
    void EnterRenamedPath(const std::string& path, RemoteObject* proxy);
    void ClearObjectTables();

    /** The descriptors of the digests' objects in one call, when there are two or more. */
    template <typename Digests>
    void PrefetchDescriptorsOf(const Digests& digests,
                               std::vector<std::shared_ptr<RemoteParameterDescriptor>>& held);

    // The proxies the client handed out; the tables hold no references.
    std::recursive_mutex objectMutex;
    std::map<int64_t, RemoteObject*> objectsById;            // under objectMutex
    std::multimap<int64_t, RemoteObject*> objectsByParentId; // under objectMutex
    PathTable objectsByPath;                                 // under objectMutex

    std::mutex descriptorMutex;
    std::map<int64_t, std::weak_ptr<RemoteParameterDescriptor>> descriptorsById; // under descriptorMutex
    std::vector<std::shared_ptr<ParameterDescriptorRemappingSet>> remappingSets;

    std::unique_ptr<RemoteEventManager> eventManager;
    std::unique_ptr<RemoteFileSystem> fileSystem;

    // The sockets are the connecting thread's until the client thread starts, then that thread's;
    // the mutex keeps the wake socket whole while WakeThread writes to it.
    std::mutex socketMutex;
    std::unique_ptr<zmq::socket_t> subscribeSocket;
    std::unique_ptr<zmq::socket_t> wakeSocket;
    std::string wakeEndpoint;
    std::string publisherEndpoint;
    std::string rpcEndpoint;
    std::unique_ptr<zmqrpc::application> rpcApplication;
    std::shared_ptr<ClientLink> link; // made with rpcApplication
    zmq::message_t receiveMessage;
    zmq_pollitem_t pollItems[2]{};

    // The client's thread may end the connection while others take what it made.
    mutable std::mutex stubMutex;
    std::shared_ptr<Stubs> stubs;                                  // under stubMutex
    std::shared_ptr<RemotePerformanceMixerFeedback> mixerFeedback; // under stubMutex
    std::shared_ptr<RemoteSoundLibrary> soundLibrary;              // under stubMutex

    std::mutex checkpointMutex;
    std::vector<std::shared_ptr<CheckpointWaiter>> checkpointWaiters; // under checkpointMutex

    Clock clock;
    double lastPingMs = 0.0; // client thread once it runs

    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;
};

} // namespace Corvane
