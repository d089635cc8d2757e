// The client in this process against the server program in another, over TCP loopback: what only
// shows across processes (the wire, the process's start and end, a server that dies).
#include "../core/Sample/Legacy/Server/LegacyServerTesting.h"
#include "../support/ScopedEnvironmentVariable.h"
#include "API/Client/Client.h"
#include "API/Client/RemoteFileSystem.h"
#include "API/Client/RemoteObject.h"
#include "API/Client/RemoteSoundLibrary.h"
#include "API/Client/RemoteUndoManager.h"
#include "API/Message/FileSystemMessages.zmqrpc.h"
#include "API/Message/ObjectMessages.zmqrpc.h"
#include "API/PublishChannel.h"
#include "API/ZmqContext.h"
#include "Client/ClientTesting.h"
#include "Database/SoundDatabaseView/SoundDatabaseViewBase.h"
#include "EndToEndServerProgram.h"
#include "ModelTesting.h"
#include "Object/Files/StoredObjectFile.h"
#include "Object/Progress/ProgressUpdater.h"
#include "Object/Storable/Uuid.h"
#include "Parameter/RemoteParameterDescriptor.h"
#include "Server/ServerTesting.h"
#include "ServerProcess.h"
#include "SignalStorm.h"
#include "TempFolder.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <Poco/DigestEngine.h>
#include <Poco/MD5Engine.h>
#include <Poco/UUIDGenerator.h>

#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace Corvane;
using ClientTesting::hang_guard;
using ClientTesting::PortPair;
using ClientTesting::RecordingClientListener;
using ClientTesting::RecordingListener;
using ClientTesting::WaitUntil;
using ModelTesting::NotificationLog;

namespace EndToEndTesting
{

/** The server program on the port, with its home folder in the folder and its legacy sample server
    on the legacy port.
*/
std::unique_ptr<ServerProcess> StartServer(int32_t port, const std::filesystem::path& folder, int legacyPort)
{
    return std::make_unique<ServerProcess>(
        ZELM_END_TO_END_SERVER,
        std::vector<std::string>{std::to_string(port), folder.string(), std::to_string(legacyPort)});
}

/** The legacy sample server tests' upload of a small bank, up to its save. */
class LegacyUpload : public LegacyTesting::LegacyServerTest
{
public:
    using LegacyServerTest::UploadTypicalBank;
};

/** Counts what the remote library tells of added sounds and collections. */
class LibraryListener : public SoundLibraryBase::Listener
{
public:
    void SoundsAdded(SoundLibraryBase*, const SoundLibraryBase::RowIdSet& rows) override
    {
        soundsAdded.fetch_add(rows.Count());
    }
    void SampleCollectionAdded(SoundLibraryBase*,
                               const SoundLibraryBase::CollectionNames& collections) override
    {
        collectionsAdded.fetch_add(static_cast<int64_t>(collections.size()));
    }

    std::atomic<int64_t> soundsAdded{0};
    std::atomic<int64_t> collectionsAdded{0};
};

/** The file image of a stored program of the name under a fresh UUID. */
std::string StoredProgram(const std::string& name, Poco::UUID& uuid)
{
    uuid = Poco::UUIDGenerator::defaultGenerator().createRandom();
    ZelmProtocolMessage::ObjectInfo info;
    Uuid::ToBytes(uuid, *info.mutable_uuid());
    info.set_name(name);
    std::string image;
    EXPECT_TRUE(WriteBlobToMemory(image, "payload " + name, "Program", 0, &info));
    return image;
}

/** A client of the API that the engine root's server speaks. */
class DevelopmentClient : public Client
{
public:
    const char* GetApiName() override { return "Corvane Development"; }
    int32_t GetApiVersion() override { return 1; }
};

/** Makes the call through the client's stub of the service, with the client's deadline: the server's
    response. A client whose pings come late ends its own connection on its thread, at any moment of a
    test, and lets go of its stubs; a call then fails the test and answers RESULT_GENERIC_FAILURE
    rather than crash the process.
*/
template <typename Stub, typename Request, typename Response>
Response Call(Client& client, void (Stub::*method)(const Request&, Response*, int32_t),
              const Request& request)
{
    const std::shared_ptr<Client::Stubs> stubs = client.GetStubs();
    if (stubs == nullptr)
    {
        ADD_FAILURE() << "the client's connection has ended";
        Response refused;
        refused.set_result(ZelmProtocolMessage::RESULT_GENERIC_FAILURE);
        return refused;
    }
    return ServerTesting::Call(stubs->template Get<Stub>(), method, request, client.callDeadlineMs);
}

// A parameter of the performance that the server selected and that sounds: its edits are undoable.
const std::string transposePath = "Current Performance|Object|Transpose";

/** The digest of the object at the path, as the object service answers it. */
ZelmProtocolMessage::GetDigestResponse Digest(Client& client, const std::string& path)
{
    ZelmProtocolMessage::GetDigestRequest request;
    request.mutable_object_path()->set_path(path);
    return Call(client, &ZelmProtocolMessage::ObjectService_Stub::GetDigest, request);
}

/** Sets the integer value of the object at the path, as an edit a client makes; the call's result. */
ZelmProtocolMessage::QueryResult SetInt(Client& client, const std::string& path, int32_t value)
{
    ZelmProtocolMessage::SetValueRequest request;
    request.mutable_object_path()->set_path(path);
    request.mutable_value()->set_int_value(value);
    return Call(client, &ZelmProtocolMessage::ObjectService_Stub::SetValue, request).result();
}

int32_t GetInt(Client& client, const std::string& path)
{
    ZelmProtocolMessage::GetValueRequest request;
    request.mutable_object_path()->set_path(path);
    const auto response = Call(client, &ZelmProtocolMessage::ObjectService_Stub::GetValue, request);
    EXPECT_EQ(response.result(), ZelmProtocolMessage::RESULT_OK);
    return response.value().int_value();
}

/** The digest of the object with the id. */
ZelmProtocolMessage::GetDigestResponse DigestById(Client& client, int64_t id)
{
    ZelmProtocolMessage::GetDigestRequest request;
    request.mutable_object_path()->set_id(id);
    return Call(client, &ZelmProtocolMessage::ObjectService_Stub::GetDigest, request);
}

// The track slots of the performance that the server selected; it starts with none.
const std::string tracksPath = "Current Performance|Object|Tracks";

/** Appends the number of track slots, as a client's edit: their full paths. */
std::vector<std::string> AddTrackSlots(Client& client, int32_t count)
{
    ZelmProtocolMessage::CreateChildRequest request;
    request.mutable_object_path()->set_path(tracksPath);
    request.set_start_index(-1);
    request.set_num_objects(count);
    const auto response = Call(client, &ZelmProtocolMessage::ObjectService_Stub::CreateChildObject, request);
    EXPECT_EQ(response.result(), ZelmProtocolMessage::RESULT_OK);
    std::vector<std::string> paths;
    for (const int64_t id : response.child_object_id())
        paths.push_back(DigestById(client, id).full_path());
    return paths;
}

/** True once the last value change the listener heard is the value (the hang guard bounds the wait). */
bool HeardValue(RecordingListener& listener, int32_t value)
{
    return WaitUntil(
        [&]
        {
            const auto received = listener.Received();
            return !received.empty() && received.back().has_object_value_changed() &&
                   received.back().object_value_changed().value().int_value() == value;
        });
}

/** The server's publish channel as a raw subscriber sees it, a peer that is no client. */
class PublishChannel
{
public:
    explicit PublishChannel(int32_t port)
        : socket(*API::ZmqContext::GetInstance(), zmq::socket_type::sub)
    {
        socket.set(zmq::sockopt::linger, 0);
        socket.set(zmq::sockopt::subscribe, "");
        socket.connect("tcp://127.0.0.1:" + std::to_string(port + 1));
    }

    /** The next notification; none when nothing readable came within the time. */
    std::optional<ZelmProtocolMessage::ServerPublishMessage>
    Next(std::chrono::milliseconds within = hang_guard)
    {
        zmq::pollitem_t item{socket.handle(), 0, ZMQ_POLLIN, 0};
        zmq::message_t frame;
        ZelmProtocolMessage::ServerPublishMessage message;
        if (zmq::poll(&item, 1, within) != 1 || !socket.recv(frame) ||
            !message.ParseFromArray(frame.data(), static_cast<int>(frame.size())))
            return std::nullopt;
        return message;
    }

    /** Asks the client's checkpoints until one reaches this subscriber, whose subscription may still
        be under way; false after the hang guard.
    */
    bool WaitForSubscription(Client& client)
    {
        return WaitUntil(
            [&]
            {
                const uint32_t id = AskCheckpoint(client);
                while (const auto message = Next(std::chrono::milliseconds(100)))
                    if (message->has_checkpoint() && message->checkpoint().checkpoint_id() == id)
                        return true;
                return false;
            });
    }

    /** The ids that object_deleted names, in order, up to the answer of a checkpoint asked for now;
        none when the answer did not come within the hang guard.
    */
    std::optional<std::vector<int64_t>> DeletedUntilCheckpoint(Client& client)
    {
        const uint32_t id = AskCheckpoint(client);
        std::vector<int64_t> deleted;
        while (const auto message = Next())
        {
            if (message->has_checkpoint() && message->checkpoint().checkpoint_id() == id)
                return deleted;
            if (message->has_object_deleted())
                deleted.push_back(message->object_id());
        }
        return std::nullopt;
    }

    /** A checkpoint asked for as a call of its own: its id. */
    static uint32_t AskCheckpoint(Client& client)
    {
        const auto response = Call(client, &ZelmProtocolMessage::ClientService_Stub::Checkpoint, {});
        EXPECT_EQ(response.result(), ZelmProtocolMessage::RESULT_OK);
        return response.checkpoint_id();
    }

private:
    zmq::socket_t socket;
};

/** The resident memory of the process, in bytes; 0 when it cannot be read. */
int64_t ResidentBytes(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stoll(line.substr(6)) * 1024;
    return 0;
}

/** Subscribers of the publish channel that read on a thread of their own until the first has taken
    a number of notifications, the second twice as many and so on, and then never read again: they
    stop one after another, each leaving unread notifications that the ones before it no longer
    hold. Their own buffers are small, so that what they leave unread stays with the server.
*/
class StaggeredStalls
{
public:
    StaggeredStalls(int32_t port, int32_t count, int64_t apart)
    {
        for (int32_t i = 0; i < count; ++i)
        {
            zmq::socket_t& socket =
                sockets.emplace_back(*API::ZmqContext::GetInstance(), zmq::socket_type::sub);
            socket.set(zmq::sockopt::linger, 0);
            socket.set(zmq::sockopt::rcvhwm, 1);
            socket.set(zmq::sockopt::rcvbuf, 4096);
            socket.set(zmq::sockopt::subscribe, "");
            socket.connect("tcp://127.0.0.1:" + std::to_string(port + 1));
            stopAt.push_back((i + 1) * apart);
        }
        taken = std::vector<std::atomic<int64_t>>(sockets.size());
        reader = std::jthread([this](const std::stop_token& done) { Read(done); });
    }

    ~StaggeredStalls() { Close(); }

    /** False when one heard nothing within the hang guard. */
    bool WaitUntilSubscribed()
    {
        return WaitUntil(
            [&]
            { return std::all_of(taken.begin(), taken.end(), [](const auto& count) { return count > 0; }); });
    }

    /** How many have stopped reading. */
    int32_t Stalled() const
    {
        int32_t stalled = 0;
        for (size_t i = 0; i < taken.size(); ++i)
            stalled += taken[i].load() >= stopAt[i] ? 1 : 0;
        return stalled;
    }

    /** Ends their connections. */
    void Close()
    {
        if (reader.joinable())
        {
            reader.request_stop();
            reader.join();
        }
        sockets.clear();
    }

private:
    void Read(const std::stop_token& done)
    {
        while (!done.stop_requested())
        {
            std::vector<zmq::pollitem_t> items;
            std::vector<size_t> reading;
            for (size_t i = 0; i < sockets.size(); ++i)
                if (taken[i].load() < stopAt[i])
                {
                    items.push_back({sockets[i].handle(), 0, ZMQ_POLLIN, 0});
                    reading.push_back(i);
                }
            if (items.empty())
            {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                continue;
            }
            if (zmq::poll(items, std::chrono::milliseconds(50)) == 0)
                continue;
            for (size_t k = 0; k < items.size(); ++k)
            {
                zmq::message_t frame;
                while ((items[k].revents & ZMQ_POLLIN) != 0 &&
                       taken[reading[k]].load() < stopAt[reading[k]] &&
                       sockets[reading[k]].recv(frame, zmq::recv_flags::dontwait))
                    taken[reading[k]].fetch_add(1);
            }
        }
    }

    std::vector<zmq::socket_t> sockets; // the reader's alone while it runs
    std::vector<int64_t> stopAt;
    std::vector<std::atomic<int64_t>> taken;
    std::jthread reader;
};

/** A client of its own that makes one call after another on a thread until told to stop, as a
    client that edits at the full rate does. The call is told how many came before it and says
    whether it succeeded; one that throws, or the end of the client's connection, fails and ends the
    calls.
*/
class RepeatedCaller
{
public:
    using Call = std::function<bool(Client& client, int64_t made)>;

    RepeatedCaller(std::unique_ptr<Client> callingClient, Call repeatedCall)
        : client(std::move(callingClient))
        , call(std::move(repeatedCall))
    {
    }

    ~RepeatedCaller() { Stop(); }

    void Start()
    {
        thread = std::thread(
            [this]
            {
                try
                {
                    while (!stopping.load())
                    {
                        // A client whose connection ended makes no more calls: each would fail again.
                        if (client->IsDisconnected())
                        {
                            failed.store(true);
                            return;
                        }
                        if (!call(*client, calls.fetch_add(1)))
                            failed.store(true);
                    }
                }
                catch (const std::exception&)
                {
                    failed.store(true);
                }
            });
    }

    void Stop()
    {
        stopping.store(true);
        if (thread.joinable())
            thread.join();
    }

    std::unique_ptr<Client> client;
    std::atomic<int64_t> calls{0};
    std::atomic<bool> failed{false};

private:
    const Call call;
    std::thread thread;
    std::atomic<bool> stopping{false};
};

/** Counts the value changes it hears. */
class ValueChangeCounter : public ServerMessageListener
{
public:
    void OnServerMessage(const ZelmProtocolMessage::ServerPublishMessage& message) override
    {
        if (message.has_object_value_changed())
            changes.fetch_add(1);
    }

    std::atomic<int64_t> changes{0};
};

/** A server process on free ports and a client of it. Each test ends the server, and the server
    must have ended cleanly unless the test killed it.
*/
class EndToEndTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        server = StartServer(ports.Port(), folder.path, legacyPort.port());
        ASSERT_EQ(server->ReadLine(), "ready " + std::to_string(ports.Port()));
        client = MakeClient();
        client->AddListener(&clientListener);
    }

    void TearDown() override
    {
        client.reset();
        if (!killed)
        {
            server->CloseInput();
            EXPECT_TRUE(EndedCleanly(server->WaitForExit())) << "the server crashed or failed on its way out";
        }
        server.reset();
    }

    /** Connects and waits until notifications reach the client: a checkpoint published into a
        subscription still under way is lost, and the next one is asked for.
    */
    void ConnectAndSubscribe() { ASSERT_NO_FATAL_FAILURE(ConnectAndSubscribe(*client)); }

    void ConnectAndSubscribe(Client& which)
    {
        ASSERT_EQ(which.Connect("Editor", "2.1", "127.0.0.1", ports.Port(), "Test Product"),
                  Client::connected);
        ASSERT_TRUE(WaitUntil([&] { return which.Checkpoint(20); }));
    }

    /** A further client of the server, with the hang guard as its deadlines. */
    std::unique_ptr<Client> MakeClient()
    {
        auto made = std::make_unique<DevelopmentClient>();
        made->pollTimeoutMs = static_cast<int32_t>(hang_guard.count());
        made->callDeadlineMs = static_cast<int32_t>(hang_guard.count());
        return made;
    }

    ObjectTesting::TempFolder folder;
    PortPair ports;
    zmqrpc::test::reserved_tcp_endpoint legacyPort;
    std::unique_ptr<ServerProcess> server;
    RecordingClientListener clientListener;
    std::unique_ptr<Client> client;
    bool killed = false;
};

TEST_F(EndToEndTest, IdentifiesRegistersAndAnswersCheckpointsAndTheUndoStatus)
{
    ConnectAndSubscribe();
    EXPECT_EQ(client->GetProductName(), "Test Product");
    EXPECT_EQ(client->GetProductModelName(), "Test Model");
    EXPECT_EQ(client->GetSystemArchitecture(), "test");
    EXPECT_EQ(client->GetClientId(), 1);
    EXPECT_EQ(clientListener.connected.load(), 1);
    EXPECT_TRUE(client->IsSynthRunning()) << "the server's current performance sounds";
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(client->Checkpoint(static_cast<uint32_t>(hang_guard.count())));

    auto undo = RemoteUndoManager::GetInstance(*client, 0);
    EXPECT_FALSE(undo->CanUndo()) << "nothing was edited yet";
    EXPECT_FALSE(undo->CanRedo());
    client->WakeThread(); // the proxy goes once no notification can reach it
    undo.reset();
}

TEST_F(EndToEndTest, AnEditByOneClientIsSeenByASecondThatUndoesAndRedoesIt)
{
    ConnectAndSubscribe();
    const std::unique_ptr<Client> second = MakeClient();
    ASSERT_NO_FATAL_FAILURE(ConnectAndSubscribe(*second));
    EXPECT_EQ(second->GetClientId(), 2);

    // The second client looks the parameter up, which has the server publish its changes.
    const ZelmProtocolMessage::GetDigestResponse digest = Digest(*second, transposePath);
    ASSERT_EQ(digest.result(), ZelmProtocolMessage::RESULT_OK);
    ASSERT_TRUE(digest.value_editable());
    ASSERT_NE(digest.undo_manager_id(), 0) << "the performance's own undo manager";
    RecordingListener values;
    second->AddServerMessageListener(digest.object_id(), &values);
    auto undo = RemoteUndoManager::GetInstance(*second, digest.undo_manager_id());
    EXPECT_FALSE(undo->CanUndo());

    ASSERT_EQ(SetInt(*client, transposePath, 5), ZelmProtocolMessage::RESULT_OK);
    // A checkpoint asked for after the edit comes after the edit's notification.
    ASSERT_TRUE(second->Checkpoint(static_cast<uint32_t>(hang_guard.count())));
    ASSERT_FALSE(values.Received().empty()) << "the checkpoint overtook the edit's notification";
    ASSERT_TRUE(HeardValue(values, 5)) << "the first client's edit reaches the second";
    EXPECT_EQ(GetInt(*second, transposePath), 5);
    ASSERT_TRUE(WaitUntil([&] { return undo->CanUndo(); })) << "the undo status follows the edit";

    ASSERT_TRUE(undo->Undo());
    ASSERT_TRUE(HeardValue(values, 0)) << "the undone value is published";
    EXPECT_EQ(GetInt(*client, transposePath), 0) << "the first client reads the undone value";
    ASSERT_TRUE(WaitUntil([&] { return undo->CanRedo() && !undo->CanUndo(); }));

    ASSERT_TRUE(undo->Redo());
    ASSERT_TRUE(HeardValue(values, 5));
    EXPECT_EQ(GetInt(*client, transposePath), 5);

    second->RemoveServerMessageListener(digest.object_id(), &values);
    second->WakeThread(); // the proxy goes once no notification can reach it
    undo.reset();
}

TEST_F(EndToEndTest, SettingsAreWrittenWhileOtherClientsEdit)
{
    // Each write holds the shared side of the edit lock while the edits' writers announce themselves
    // behind it: the write must not ask for the lock again.
    ConnectAndSubscribe();
    std::vector<std::unique_ptr<Client>> editors;
    for (int i = 0; i < 4; ++i)
    {
        editors.push_back(MakeClient());
        ASSERT_NO_FATAL_FAILURE(ConnectAndSubscribe(*editors.back()));
    }
    std::atomic<bool> writing{true};
    std::atomic<int32_t> failedEdits{0};
    std::vector<std::thread> editing;
    for (const auto& editor : editors)
        editing.emplace_back(
            [&, which = editor.get()]
            {
                for (int32_t value = 0; writing.load(); value = (value + 1) % 6)
                    if (SetInt(*which, transposePath, value) != ZelmProtocolMessage::RESULT_OK)
                        failedEdits.fetch_add(1);
            });
    int32_t written = 0;
    for (int i = 0; i < 20; ++i)
        if (client->WriteGlobalSettings())
            ++written;
    writing.store(false);
    for (auto& editor : editing)
        editor.join();
    EXPECT_EQ(written, 20);
    EXPECT_EQ(failedEdits.load(), 0);
}

TEST_F(EndToEndTest, ProxiesFoundInTheTreeFollowASecondClientsEditAndTheirEditsReachIt)
{
    ConnectAndSubscribe();
    const std::unique_ptr<Client> second = MakeClient();
    ASSERT_NO_FATAL_FAILURE(ConnectAndSubscribe(*second));
    {
        const boost::intrusive_ptr<RemoteObject> transpose = client->GetRemoteObjectByPath(transposePath);
        ASSERT_NE(transpose, nullptr);
        EXPECT_STREQ(transpose->GetName(), "Transpose");
        EXPECT_EQ(client->FindObjectByPath(transposePath), transpose) << "the registered proxy";
        EXPECT_EQ(client->FindObjectById(transpose->GetID()), transpose);
        Object* performance = transpose->GetParent();
        ASSERT_NE(performance, nullptr);
        const int32_t index = performance->IndexOfChildNamed("Transpose");
        ASSERT_GE(index, 0);
        EXPECT_EQ(performance->GetChild(index), transpose.get());
        EXPECT_EQ(performance->FindChild("Transpose"), transpose.get());
        std::vector<boost::intrusive_ptr<Object>> subtree;
        client->FindObjectsUnderPath("Current Performance|Object", subtree);
        ASSERT_FALSE(subtree.empty());
        EXPECT_EQ(subtree.front()->GetID(), performance->GetID()) << "the object first";
        EXPECT_TRUE(std::any_of(subtree.begin(), subtree.end(),
                                [&](const auto& object) { return object->GetID() == transpose->GetID(); }));

        ASSERT_EQ(SetInt(*second, transposePath, 6), ZelmProtocolMessage::RESULT_OK);
        ASSERT_TRUE(client->Checkpoint(static_cast<uint32_t>(hang_guard.count())));
        EXPECT_EQ(transpose->GetValue().GetInt(), 6) << "the second client's edit reached the proxy";
        EXPECT_EQ(transpose->GetValueAsText(Value(6)), Digest(*second, transposePath).value_as_text());

        transpose->SetValue(Value(-3), ServerObject::undoableChangeMode);
        EXPECT_TRUE(WaitUntil([&] { return GetInt(*second, transposePath) == -3; }))
            << "the proxy's edit reached the server";
    }
    // The proxies go in the client thread's next round.
    ASSERT_TRUE(client->Checkpoint(static_cast<uint32_t>(hang_guard.count())));
}

TEST_F(EndToEndTest, CheckpointsComeInOrderEachAfterTheNotificationsOfEveryEditAnsweredBeforeIt)
{
    ConnectAndSubscribe();
    const std::unique_ptr<Client> second = MakeClient();
    ASSERT_NO_FATAL_FAILURE(ConnectAndSubscribe(*second));
    const std::vector<Client*> clients{client.get(), second.get()};
    const ZelmProtocolMessage::GetDigestResponse digest = Digest(*client, transposePath);
    ASSERT_EQ(digest.result(), ZelmProtocolMessage::RESULT_OK);
    RecordingListener heard[2];
    for (size_t i = 0; i < clients.size(); ++i)
        clients[i]->AddServerMessageListener(digest.object_id(), &heard[i]);
    PublishChannel channel(ports.Port());
    ASSERT_TRUE(channel.WaitForSubscription(*client));

    // Rounds of one or two edits by each client in turn, each followed by a checkpoint of every
    // client, and by one asked for as a plain call, whose id the channel shows.
    std::vector<int32_t> edits;
    std::vector<std::pair<uint32_t, int32_t>> askedAfter; // checkpoint id, the last value before it
    for (int32_t round = 0; round < 3; ++round)
        for (size_t editor = 0; editor < clients.size(); ++editor)
        {
            SCOPED_TRACE("round " + std::to_string(round) + ", editor " + std::to_string(editor));
            for (int32_t edit = 0; edit <= (round + static_cast<int32_t>(editor)) % 2; ++edit)
            {
                edits.push_back(static_cast<int32_t>(edits.size()) % 12 + 1); // never the value before
                ASSERT_EQ(SetInt(*clients[editor], transposePath, edits.back()),
                          ZelmProtocolMessage::RESULT_OK);
            }
            for (size_t asker = 0; asker < clients.size(); ++asker)
            {
                ASSERT_TRUE(clients[asker]->Checkpoint(static_cast<uint32_t>(hang_guard.count())));
                const auto received = heard[asker].Received();
                ASSERT_FALSE(received.empty());
                EXPECT_EQ(received.back().object_value_changed().value().int_value(), edits.back())
                    << "client " << asker << "'s checkpoint overtook the last edit's notification";
            }
            askedAfter.emplace_back(PublishChannel::AskCheckpoint(*clients[1 - editor]), edits.back());
        }
    for (size_t i = 0; i < clients.size(); ++i)
        clients[i]->RemoveServerMessageListener(digest.object_id(), &heard[i]);

    // On the channel: every edit's notification in the order of the edits, the checkpoints of all
    // clients numbered on without a gap, and each after the notifications of the edits before it.
    std::vector<int32_t> published;
    std::optional<uint32_t> lastCheckpoint;
    size_t found = 0;
    while (found < askedAfter.size())
    {
        const auto message = channel.Next();
        ASSERT_TRUE(message) << "the channel went quiet before checkpoint " << askedAfter[found].first;
        if (message->object_id() == digest.object_id() && message->has_object_value_changed())
            published.push_back(message->object_value_changed().value().int_value());
        if (!message->has_checkpoint())
            continue;
        const uint32_t id = message->checkpoint().checkpoint_id();
        if (lastCheckpoint)
        {
            EXPECT_EQ(id, *lastCheckpoint + 1) << "checkpoints out of order";
        }
        lastCheckpoint = id;
        if (id != askedAfter[found].first)
            continue;
        SCOPED_TRACE("checkpoint " + std::to_string(id));
        ASSERT_FALSE(published.empty());
        EXPECT_EQ(published.back(), askedAfter[found].second);
        ++found;
    }
    EXPECT_EQ(published, edits) << "one notification for each edit, in order";
}

TEST_F(EndToEndTest, AParametersDescriptorGivesTheServersTextsAcrossTheWire)
{
    ConnectAndSubscribe();
    ASSERT_EQ(SetInt(*client, transposePath, 5), ZelmProtocolMessage::RESULT_OK);
    ASSERT_TRUE(WaitUntil([&] { return GetInt(*client, transposePath) == 5; }));
    const ZelmProtocolMessage::GetDigestResponse digest = Digest(*client, transposePath);
    ASSERT_EQ(digest.result(), ZelmProtocolMessage::RESULT_OK);
    ASSERT_NE(digest.value_descriptor_id(), 0);
    ASSERT_FALSE(digest.value_as_text().empty());

    auto descriptor = client->GetRemoteParameterDescriptor(digest.value_descriptor_id());
    ASSERT_NE(descriptor, nullptr);
    EXPECT_EQ(descriptor->ConvertValueToText(Value(5)), digest.value_as_text());
    EXPECT_EQ(descriptor->ConvertTextToValue(digest.value_as_text()).ToInt(), 5);
    EXPECT_LT(descriptor->GetMinInt(), 5);
    EXPECT_GT(descriptor->GetMaxInt(), 5);
    descriptor.reset(); // a proxy goes before its client
}

TEST_F(EndToEndTest, AServerStartedAgainOnItsPortTakesTheClientBackAndPublishesAgain)
{
    ConnectAndSubscribe();
    server->CloseInput();
    ASSERT_TRUE(clientListener.WaitForDisconnect()) << "the server's quitting message";
    ASSERT_TRUE(EndedCleanly(server->WaitForExit()));

    // The same port and folder: the library and the stored performance of the first run stay.
    server = StartServer(ports.Port(), folder.path, legacyPort.port());
    ASSERT_EQ(server->ReadLine(), "ready " + std::to_string(ports.Port()));
    ASSERT_NO_FATAL_FAILURE(ConnectAndSubscribe());
    EXPECT_EQ(clientListener.connected.load(), 2);
    EXPECT_EQ(client->GetClientId(), 1) << "a new server counts its clients from 1";
    EXPECT_FALSE(client->IsDisconnected());

    const ZelmProtocolMessage::GetDigestResponse digest = Digest(*client, transposePath);
    ASSERT_EQ(digest.result(), ZelmProtocolMessage::RESULT_OK);
    RecordingListener values;
    client->AddServerMessageListener(digest.object_id(), &values);
    ASSERT_EQ(SetInt(*client, transposePath, 7), ZelmProtocolMessage::RESULT_OK);
    EXPECT_TRUE(HeardValue(values, 7)) << "notifications flow again";
    client->RemoveServerMessageListener(digest.object_id(), &values);
}

TEST_F(EndToEndTest, ABankUploadedToTheLegacySampleServerReachesAClientFollowingTheLibrary)
{
    ConnectAndSubscribe();
    const auto library = client->GetRemoteSoundLibrary();
    ASSERT_NE(library, nullptr);
    LibraryListener listener;
    library->AddListener(&listener);

    LegacyTesting::Client uploader(static_cast<uint16_t>(legacyPort.port()));
    ASSERT_NO_FATAL_FAILURE(LegacyUpload::UploadTypicalBank(uploader, 5, "Across"));
    ASSERT_EQ(uploader.Command("SAVE"), "221 All images saved");
    ASSERT_EQ(uploader.Command("QUIT"), "225 Quit complete"); // the saved bank opens
    ASSERT_EQ(uploader.Command("DONE"), "220 Session complete");

    EXPECT_TRUE(WaitUntil([&] { return listener.collectionsAdded.load() == 1; }))
        << "the bank is announced as a collection";
    EXPECT_TRUE(WaitUntil([&] { return listener.soundsAdded.load() > 0; })) << "its sounds are announced";
    library->RemoveListener(&listener);
}

TEST_F(EndToEndTest, AFileOfManyChunksIsWrittenAndReadBackAndOneOutsideTheHomeIsRefused)
{
    ConnectAndSubscribe();
    RemoteFileSystem& files = client->GetFileSystem();
    std::string bytes(300 * 1024 + 17, '\0'); // three chunks, the last one short
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i * 131 + i / 7);
    std::istringstream upload(bytes);
    ASSERT_TRUE(files.UploadFromStream(upload, "Internal/e2e/data.bin", bytes.size(), nullptr));

    std::ostringstream download;
    ASSERT_TRUE(files.DownloadToStream(download, "Internal/e2e/data.bin", nullptr));
    EXPECT_TRUE(download.str() == bytes) << "the bytes differ after the round trip";
    uint64_t size = 0;
    EXPECT_TRUE(files.GetFileSize("Internal/e2e/data.bin", size));
    EXPECT_EQ(size, bytes.size());

    const std::filesystem::path root = files.GetRootPath();
    ASSERT_FALSE(root.empty());
    EXPECT_EQ(root, folder.path / "Home/Storage");
    EXPECT_TRUE(std::filesystem::exists(folder.path / "Home/Storage/Internal/e2e/data.bin"));
    for (const char* outside : {"../escape.bin", "../../escape.bin"})
    {
        SCOPED_TRACE(outside);
        EXPECT_FALSE(files.WriteFile(outside, 0, "x"));
    }
    EXPECT_FALSE(std::filesystem::exists(folder.path / "Home/escape.bin"));
    EXPECT_FALSE(std::filesystem::exists(folder.path / "escape.bin"));
}

/** A progress sink that nobody watches; it asks to cancel once the amount done reaches cancelAt. */
struct QuietProgress : ProgressUpdater
{
    void UpdateProgress(float) override
    {
        if (cancelAt != 0 && current >= cancelAt)
            cancelRequested = true;
    }

    uint64_t cancelAt = 0;
};

/** The bytes of a file of an update, different for each seed. */
std::string UpdateBytes(size_t size, int seed)
{
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>(i * 7 + i / 997 + static_cast<size_t>(seed) * 13);
    return bytes;
}

/** An update folder: the files, a subfolder that is not part of the update, and the manifest that
    lists every file with its digest (a wrong one for the file named wrongDigestOf).
*/
void WriteUpdatePackage(const std::filesystem::path& folder, const std::map<std::string, std::string>& files,
                        const std::string& wrongDigestOf = {})
{
    std::string manifest = "VERSION 3.1\nTIME_EST 40\n";
    for (const auto& [name, bytes] : files)
    {
        ObjectTesting::WriteFileBytes((folder / name).string(), bytes);
        Poco::MD5Engine md5;
        md5.update(name == wrongDigestOf ? bytes + "!" : bytes);
        manifest += name + " " + Poco::DigestEngine::digestToHex(md5.digest()) + "\n";
    }
    ObjectTesting::WriteFileBytes((folder / RemoteFileSystem::manifestName).string(), manifest);
    std::filesystem::create_directories(folder / "Notes");
    ObjectTesting::WriteFileBytes((folder / "Notes/readme.txt").string(), "not part of the update");
}

/** How far a client's system update came: the checked size, whether the upload and the start
    succeeded, and the server's answer to the start.
*/
struct UpdateRun
{
    uint64_t checked = 0;
    bool uploaded = false;
    bool started = false;
    std::string answer = "not asked";
};

/** A client's system update in its three steps, each taken only when the one before succeeded. */
UpdateRun RunSystemUpdate(RemoteFileSystem& files, const std::filesystem::path& package,
                          QuietProgress& uploading)
{
    UpdateRun run;
    std::string version;
    int32_t timeEstimate = 0;
    QuietProgress checking;
    run.checked = files.CheckUpdatePackage(package, version, timeEstimate, checking);
    if (run.checked == 0)
        return run;
    EXPECT_EQ(version, "3.1");
    EXPECT_EQ(timeEstimate, 40);
    run.uploaded = files.UploadUpdater(package, uploading);
    if (!run.uploaded)
        return run;
    run.started = files.StartSystemUpdate(run.answer);
    return run;
}

/** The files of a folder on the disk by name, with their bytes; subfolders as "<folder>". */
std::map<std::string, std::string> FilesIn(const std::filesystem::path& folder)
{
    std::map<std::string, std::string> files;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error))
        files[entry.path().filename().string()] =
            entry.is_directory() ? "<folder>" : ObjectTesting::ReadFileBytes(entry.path().string());
    return files;
}

/** The files of an update as they must arrive: the manifest with them. */
std::map<std::string, std::string> WithManifest(std::map<std::string, std::string> files,
                                                const std::filesystem::path& package)
{
    files[RemoteFileSystem::manifestName] =
        ObjectTesting::ReadFileBytes((package / RemoteFileSystem::manifestName).string());
    return files;
}

/** The update's end-to-end tests: the server's updater folder below its storage root. */
class SystemUpdateTest : public EndToEndTest
{
protected:
    std::filesystem::path ServerUpdater() const
    {
        return folder.path / "Home/Storage/Updater/CurrentUpdater";
    }

    ObjectTesting::TempFolder package;
};

TEST_F(SystemUpdateTest, AnUpdateIsCheckedUploadedIntoTheServersStorageWholeAndStarted)
{
    ConnectAndSubscribe();
    RemoteFileSystem& files = client->GetFileSystem();
    const bool machineHadUpdater = std::filesystem::exists("/Updater/CurrentUpdater");
    // Three chunks, the last one short, and a small file.
    const std::map<std::string, std::string> update{{"image.bin", UpdateBytes(300 * 1024 + 5, 1)},
                                                    {"setup.sh", "#!/bin/sh\nexit 0\n"}};
    WriteUpdatePackage(package.path, update);

    QuietProgress uploading;
    const UpdateRun run = RunSystemUpdate(files, package.path, uploading);
    EXPECT_EQ(run.checked, 300u * 1024 + 5 + update.at("setup.sh").size());
    ASSERT_TRUE(run.uploaded);
    EXPECT_FALSE(run.started) << "the server's file system starts no update";
    EXPECT_EQ(run.answer, "") << "its answer text is empty";
    EXPECT_TRUE(FilesIn(ServerUpdater()) == WithManifest(update, package.path))
        << "the files, byte for byte, and not the subfolder";
    EXPECT_EQ(std::filesystem::exists("/Updater/CurrentUpdater"), machineHadUpdater)
        << "the machine's own folder is not touched";

    ZelmProtocolMessage::StartSystemUpdateRequest start;
    start.set_updater_path(RemoteFileSystem::updaterPath);
    const auto started =
        Call(*client, &ZelmProtocolMessage::FileSystemService_Stub::StartSystemUpdate, start);
    EXPECT_EQ(started.result(), ZelmProtocolMessage::RESULT_GENERIC_FAILURE);
    EXPECT_TRUE(started.result_string().empty());

    // The other rpcs name the same folder by the same path.
    const std::filesystem::path image = std::filesystem::path(RemoteFileSystem::updaterPath) / "image.bin";
    uint64_t size = 0;
    EXPECT_TRUE(files.GetFileSize(image, size));
    EXPECT_EQ(size, update.at("image.bin").size());
    std::ostringstream download;
    EXPECT_TRUE(files.DownloadToStream(download, image, nullptr));
    EXPECT_TRUE(download.str() == update.at("image.bin"));
    FileSystemBase::FileList listing;
    ASSERT_TRUE(files.GetFileList(RemoteFileSystem::updaterPath, listing, false));
    EXPECT_EQ(listing.size(), 3u);
    for (const FileSystemBase::FileNode& entry : listing)
        EXPECT_EQ(std::filesystem::path(entry.name).parent_path(), ServerUpdater());
    uint64_t folderSize = 0;
    EXPECT_TRUE(files.GetFolderSize(RemoteFileSystem::updaterPath, false, folderSize));
    EXPECT_EQ(folderSize, std::filesystem::file_size(ServerUpdater() / "image.bin") +
                              std::filesystem::file_size(ServerUpdater() / "setup.sh") +
                              std::filesystem::file_size(ServerUpdater() / RemoteFileSystem::manifestName));

    // Paths that climb out of the folder or only look like it keep their rule.
    for (const char* outside : {"/Updater/CurrentUpdater/../../escape.bin",
                                "/Updater/CurrentUpdaterX/escape.bin", "/Updater/escape.bin"})
    {
        SCOPED_TRACE(outside);
        EXPECT_FALSE(files.WriteFile(outside, 0, "x"));
    }
    EXPECT_FALSE(std::filesystem::exists(folder.path / "Home/Storage/escape.bin"));
    EXPECT_FALSE(std::filesystem::exists(folder.path / "Home/Storage/Updater/escape.bin"));
    EXPECT_FALSE(std::filesystem::exists(folder.path / "Home/Storage/Updater/CurrentUpdaterX"));
}

TEST_F(SystemUpdateTest, AManifestWhoseDigestDiffersStopsTheUpdateBeforeAnyUpload)
{
    ConnectAndSubscribe();
    RemoteFileSystem& files = client->GetFileSystem();
    const std::map<std::string, std::string> good{{"image.bin", UpdateBytes(5000, 2)}};
    const std::map<std::string, std::string> bad{{"image.bin", UpdateBytes(7000, 3)},
                                                 {"setup.sh", "#!/bin/sh\n"}};

    WriteUpdatePackage(package.path, bad, "setup.sh");
    QuietProgress first;
    UpdateRun run = RunSystemUpdate(files, package.path, first);
    EXPECT_EQ(run.checked, 0u);
    EXPECT_FALSE(run.uploaded);
    EXPECT_FALSE(std::filesystem::exists(folder.path / "Home/Storage/Updater"))
        << "nothing reached the server";

    ObjectTesting::TempFolder goodPackage;
    WriteUpdatePackage(goodPackage.path, good);
    QuietProgress second;
    ASSERT_TRUE(RunSystemUpdate(files, goodPackage.path, second).uploaded);
    const auto uploaded = FilesIn(ServerUpdater());
    ASSERT_TRUE(uploaded == WithManifest(good, goodPackage.path));

    QuietProgress third;
    run = RunSystemUpdate(files, package.path, third);
    EXPECT_EQ(run.checked, 0u);
    EXPECT_FALSE(run.uploaded);
    EXPECT_TRUE(FilesIn(ServerUpdater()) == uploaded) << "the updater on the server stays as it was";
}

TEST_F(SystemUpdateTest, AnUploadCancelledMidFileLeavesTheServerReadyForTheNextUpdate)
{
    ConnectAndSubscribe();
    RemoteFileSystem& files = client->GetFileSystem();
    WriteUpdatePackage(package.path, {{"image.bin", UpdateBytes(300 * 1024, 4)}});
    QuietProgress cancelling;
    cancelling.cancelAt = RemoteFileSystem::chunkSize; // within the image, whichever file goes first
    const UpdateRun cancelled = RunSystemUpdate(files, package.path, cancelling);
    ASSERT_NE(cancelled.checked, 0u);
    EXPECT_FALSE(cancelled.uploaded);
    std::error_code error;
    EXPECT_EQ(std::filesystem::file_size(ServerUpdater() / "image.bin", error), RemoteFileSystem::chunkSize)
        << "the upload stopped after its first chunk";

    // A smaller image next: no byte of the cancelled one may stay behind it.
    ObjectTesting::TempFolder next;
    const std::map<std::string, std::string> update{{"image.bin", UpdateBytes(5000, 5)}};
    WriteUpdatePackage(next.path, update);
    QuietProgress uploading;
    const UpdateRun run = RunSystemUpdate(files, next.path, uploading);
    ASSERT_TRUE(run.uploaded);
    EXPECT_FALSE(run.started);
    EXPECT_EQ(run.answer, "");
    EXPECT_TRUE(FilesIn(ServerUpdater()) == WithManifest(update, next.path));
}

TEST_F(EndToEndTest, AnImportedProgramIsFoundInTheRemoteLibrary)
{
    ConnectAndSubscribe();
    auto library = client->GetRemoteSoundLibrary();
    ASSERT_NE(library, nullptr);
    Poco::UUID uuid;
    SoundLibraryBase::ImportResult result;
    ASSERT_TRUE(library->ImportFromBuffer(StoredProgram("Across", uuid), {}, result));
    ASSERT_EQ(result.importedRecords.size(), 1u);
    EXPECT_EQ(result.importedRecords[0].name, "Across");
    std::vector<int64_t> rowIds;
    ASSERT_TRUE(library->GetRowIdsForUuids({uuid}, rowIds));
    ASSERT_EQ(rowIds.size(), 1u);
    EXPECT_EQ(rowIds[0], result.importedRecords[0].rowId);
    EXPECT_GT(rowIds[0], 0);
}

TEST_F(EndToEndTest, AProgramOfTheServersPoolIsFoundByItsPoolIdAndItsValuesRead)
{
    ConnectAndSubscribe();
    {
        const boost::intrusive_ptr<Object> pooled = client->GetProgramFromPool(pooledProgramId);
        ASSERT_NE(pooled, nullptr);
        EXPECT_STREQ(pooled->GetName(), pooledProgramName);
        EXPECT_EQ(pooled->GetParent(), nullptr) << "outside the tree";
        EXPECT_EQ(client->GetProgramFromPool(pooledProgramId), pooled) << "one proxy per id";
        EXPECT_EQ(client->FindObjectById(pooled->GetID()), pooled);
        EXPECT_EQ(client->GetProgramFromPool(pooledProgramId + 1), nullptr) << "not in the pool";

        // Its children and their values as the server has them.
        const int32_t count = pooled->GetNumChildren();
        ASSERT_GT(count, 0);
        int32_t valued = 0;
        for (int32_t i = 0; i < count; ++i)
        {
            Object* child = pooled->GetChild(i);
            ASSERT_NE(child, nullptr);
            SCOPED_TRACE(child->GetName());
            EXPECT_EQ(child->GetParent(), pooled.get());
            const ZelmProtocolMessage::GetDigestResponse digest = DigestById(*client, child->GetID());
            ASSERT_EQ(digest.result(), ZelmProtocolMessage::RESULT_OK);
            EXPECT_EQ(digest.name(), child->GetName());
            EXPECT_EQ(digest.parent_id(0), pooled->GetID());
            if (!child->HasValue())
                continue;
            ++valued;
            EXPECT_EQ(child->GetValueAsText(child->GetValue()), digest.value_as_text());
        }
        EXPECT_GT(valued, 0);
    }
    // The proxies go in the client thread's next round.
    ASSERT_TRUE(client->Checkpoint(static_cast<uint32_t>(hang_guard.count())));
}

TEST_F(EndToEndTest, ImportsFromTheRemovableVolumeReachASecondClientThatPagesASearchAndOneOutsideIsRefused)
{
    ConnectAndSubscribe();
    const std::unique_ptr<Client> second = MakeClient();
    ASSERT_NO_FATAL_FAILURE(ConnectAndSubscribe(*second));
    LibraryListener followed;
    const auto secondLibrary = second->GetRemoteSoundLibrary();
    ASSERT_NE(secondLibrary, nullptr);
    secondLibrary->AddListener(&followed);

    // Three programs on the volume, and a copy of one in a folder outside every allowed one.
    const std::filesystem::path onVolume = folder.path / "Volume/Programs";
    const std::filesystem::path outside = folder.path / "Outside";
    std::filesystem::create_directories(onVolume);
    std::filesystem::create_directories(outside);
    std::vector<Poco::UUID> uuids(3);
    for (size_t i = 0; i < uuids.size(); ++i)
    {
        const std::string name = "Stick " + std::string(1, static_cast<char>('A' + i));
        const std::string image = StoredProgram(name, uuids[i]);
        ObjectTesting::WriteFileBytes((onVolume / (name + ".prog")).string(), image);
        if (i == 0)
            ObjectTesting::WriteFileBytes((outside / (name + ".prog")).string(), image);
    }

    const auto library = client->GetRemoteSoundLibrary();
    ASSERT_NE(library, nullptr);
    SoundLibraryBase::ImportOptions options;
    SoundLibraryBase::ImportResult refused;
    options.path = outside / "Stick A.prog";
    EXPECT_FALSE(library->ImportFile(options, refused)) << "a folder outside every allowed one";
    EXPECT_TRUE(refused.importedRecords.empty());

    for (const char* name : {"Stick A.prog", "Stick B.prog", "Stick C.prog"})
    {
        SCOPED_TRACE(name);
        SoundLibraryBase::ImportResult result;
        options.path = onVolume / name;
        ASSERT_TRUE(library->ImportFile(options, result));
        ASSERT_EQ(result.importedRecords.size(), 1u);
    }
    EXPECT_TRUE(WaitUntil([&] { return followed.soundsAdded.load() == 3; }))
        << "the second client hears of the imported sounds";
    secondLibrary->RemoveListener(&followed);
    std::vector<int64_t> rowIds;
    ASSERT_TRUE(secondLibrary->GetRowIdsForUuids(uuids, rowIds));
    ASSERT_EQ(rowIds.size(), 3u) << "the second client finds them";

    // The second client searches for them by name and pages through the answer, two at a time;
    // the performance the server stored at its start does not match.
    SoundLibraryBase::SortCondition byName;
    byName.add_sort_key_order()->set_key(SoundLibraryBase::SortCondition::KEY_NAME);
    SoundLibraryBase::SearchCondition search;
    search.set_keyword("Stick");
    const auto view = secondLibrary->CreateView(
        {ZelmProtocolMessage::SoundDatabase::COLUMN_ID, ZelmProtocolMessage::SoundDatabase::COLUMN_NAME},
        byName, search);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->CountResults(), 3);
    SoundDatabaseViewBase::Cache* pages = view->CreateCache(2, 2);
    ASSERT_EQ(pages->GetCount(), 3);
    for (int32_t position = 0; position < 3; ++position)
    {
        SCOPED_TRACE(position);
        SoundDatabaseViewBase::Record record;
        ASSERT_TRUE(pages->GetRecord(position, record));
        EXPECT_EQ(record.info().name(), "Stick " + std::string(1, static_cast<char>('A' + position)));
        EXPECT_EQ(record.id(), rowIds[static_cast<size_t>(position)]);
        EXPECT_EQ(view->GetIndexOfRowID(record.id()), position);
    }
    SoundDatabaseViewBase::Record beyond;
    EXPECT_FALSE(pages->GetRecord(3, beyond));
    SoundDatabaseViewBase::RecordList lastPage;
    view->ReadRecords(lastPage, 2, 2);
    ASSERT_EQ(lastPage.size(), 1);
    EXPECT_EQ(lastPage[0].info().name(), "Stick C");
}

TEST_F(EndToEndTest, TheHeartbeatKeepsAnIdleClientConnected)
{
    // Three empty polls of a second end the connection: only the server's pings keep it.
    client->pollTimeoutMs = 1000;
    ConnectAndSubscribe();
    PublishChannel pings(ports.Port());
    // Besides the pings, the sounding performance's first routing may publish its mixer feedback.
    for (int32_t seen = 0; seen < 5;)
    {
        const auto message = pings.Next();
        ASSERT_TRUE(message) << "no ping came";
        ASSERT_TRUE(message->has_server_ping() || message->has_performance_mixer_feedback())
            << "nothing else comes while nobody edits: " << message->ShortDebugString();
        if (message->has_server_ping())
            ++seen;
    }
    EXPECT_FALSE(client->IsDisconnected()) << "five pings later";
    EXPECT_EQ(clientListener.disconnected.load(), 0);
}

TEST_F(EndToEndTest, QuitEndsTheServerAndTheClientHearsIt)
{
    ConnectAndSubscribe();
    client->Quit();
    ASSERT_TRUE(clientListener.WaitForDisconnect()) << "the server's quitting message";
    EXPECT_TRUE(client->IsDisconnected());
    EXPECT_TRUE(EndedCleanly(server->WaitForExit()));
}

TEST_F(EndToEndTest, ACallOfAClientWhoseConnectionEndedFailsTheTestAndDoesNotCrashIt)
{
    ConnectAndSubscribe();
    RepeatedCaller repeating(MakeClient(), [](Client& asking, int64_t)
                             { return PublishChannel::AskCheckpoint(asking) != 0; });
    ASSERT_NO_FATAL_FAILURE(ConnectAndSubscribe(*repeating.client));
    client->Quit();
    ASSERT_TRUE(clientListener.WaitForDisconnect()) << "the server's quitting message";
    ASSERT_EQ(client->GetStubs(), nullptr) << "the connection's end let go of the stubs";

    // As when a client ends its own connection because its pings came late, in the middle of a test.
    // Each call says whether it came back empty.
    const struct
    {
        const char* call;
        std::function<bool()> make;
    } calls[] = {
        {"a digest", [&] { return Digest(*client, transposePath).object_id() == 0; }},
        {"a value", [&] { return GetInt(*client, transposePath) == 0; }},
        {"an edit",
         [&] { return SetInt(*client, transposePath, 1) == ZelmProtocolMessage::RESULT_GENERIC_FAILURE; }},
        {"new track slots", [&] { return AddTrackSlots(*client, 1).empty(); }},
        {"a checkpoint", [&] { return PublishChannel::AskCheckpoint(*client) == 0; }},
    };
    for (const auto& call : calls)
    {
        SCOPED_TRACE(call.call);
        ::testing::TestPartResultArray failures;
        bool empty = false;
        {
            const ::testing::ScopedFakeTestPartResultReporter reporter(
                ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &failures);
            empty = call.make();
        }
        EXPECT_TRUE(empty);
        bool named = false;
        for (int i = 0; i < failures.size(); ++i)
            named = named || std::string(failures.GetTestPartResult(i).message())
                                     .find("the client's connection has ended") != std::string::npos;
        EXPECT_TRUE(named) << "the failure says why";
    }
    // A client that calls at the full rate stops calling, rather than failing the test at that rate.
    ASSERT_TRUE(WaitUntil([&] { return repeating.client->IsDisconnected(); }));
    repeating.Start();
    ASSERT_TRUE(WaitUntil([&] { return repeating.failed.load(); }));
    repeating.Stop();
    EXPECT_EQ(repeating.calls.load(), 0);
    EXPECT_TRUE(EndedCleanly(server->WaitForExit()));
}

TEST_F(EndToEndTest, ATerminationSignalEndsTheServerCleanlyAndTheClientHearsIt)
{
    ConnectAndSubscribe();
    server->Signal(SIGTERM);
    ASSERT_TRUE(clientListener.WaitForDisconnect()) << "the server's quitting message";
    EXPECT_TRUE(EndedCleanly(server->WaitForExit()));
}

TEST_F(EndToEndTest, SignalsThatDoNotEndTheServerLeaveItServingUntilATerminationSignal)
{
    ConnectAndSubscribe();
    const ZelmProtocolMessage::GetDigestResponse digest = Digest(*client, transposePath);
    ASSERT_EQ(digest.result(), ZelmProtocolMessage::RESULT_OK);
    RecordingListener values;
    client->AddServerMessageListener(digest.object_id(), &values);
    {
        // Every thread of the server, each of ZeroMQ's waits among them, is interrupted again and again.
        const zmqrpc::test::signal_storm storm(server->GetPid(), EndToEndTesting::interruptingSignal);
        for (int32_t edit = 1; edit <= 100; ++edit)
        {
            SCOPED_TRACE("edit " + std::to_string(edit));
            const int32_t value = 1 + edit % 12; // never the value before
            ASSERT_EQ(SetInt(*client, transposePath, value), ZelmProtocolMessage::RESULT_OK);
            ASSERT_TRUE(HeardValue(values, value)) << "the edit's notification";
            ASSERT_TRUE(client->Checkpoint(static_cast<uint32_t>(hang_guard.count())));
        }
        EXPECT_GT(storm.sent(), 0u);
    }
    client->RemoveServerMessageListener(digest.object_id(), &values);
    EXPECT_FALSE(client->IsDisconnected());
    server->Signal(SIGTERM);
    ASSERT_TRUE(clientListener.WaitForDisconnect()) << "the server's quitting message";
    EXPECT_TRUE(EndedCleanly(server->WaitForExit()));
}

TEST_F(EndToEndTest, AKilledServerIsNoticedByTheMissingHeartbeat)
{
    client->pollTimeoutMs = 1000;
    ConnectAndSubscribe();
    killed = true;
    server->Signal(SIGKILL);
    ASSERT_TRUE(server->WaitForExit());
    ASSERT_TRUE(clientListener.WaitForDisconnect()) << "three empty polls end the connection";
    EXPECT_TRUE(client->IsDisconnected());
    EXPECT_EQ(client->GetClientId(), -1);
    EXPECT_EQ(client->GetRemoteSoundLibrary(), nullptr) << "the library went with the connection";
}

TEST_F(EndToEndTest, ARawPeersBadFramesAreAnsweredAndTheServerServesOn)
{
    ServerTesting::RawClient peer("tcp://127.0.0.1:" + std::to_string(ports.Port()));
    struct Case
    {
        const char* name;
        std::vector<std::string> frames;
        int32_t applicationError;
    };
    const Case cases[] = {
        {"unimplemented rpc",
         {"", ServerTesting::RawClient::EventId(1), ServerTesting::RawClient::Header("ClientService", "Ping"),
          ""},
         zmqrpc::rpc_response_header::METHOD_NOT_IMPLEMENTED},
        {"unreadable request",
         {"", ServerTesting::RawClient::EventId(2), ServerTesting::RawClient::Header("ClientService", "Add"),
          "\xff\xff\xff"},
         zmqrpc::rpc_response_header::INVALID_MESSAGE},
        {"unknown service",
         {"", ServerTesting::RawClient::EventId(3), ServerTesting::RawClient::Header("NoService", "Add"), ""},
         zmqrpc::rpc_response_header::NO_SUCH_SERVICE},
        {"unknown method",
         {"", ServerTesting::RawClient::EventId(4),
          ServerTesting::RawClient::Header("ClientService", "NoMethod"), ""},
         zmqrpc::rpc_response_header::NO_SUCH_METHOD},
    };
    for (const Case& entry : cases)
    {
        SCOPED_TRACE(entry.name);
        peer.Send(entry.frames);
        const std::vector<std::string> answer = peer.Receive();
        ASSERT_EQ(answer.size(), 4u);
        EXPECT_EQ(answer[1], entry.frames[1]) << "the answer names the call";
        zmqrpc::rpc_response_header header;
        ASSERT_TRUE(header.ParseFromString(answer[2]));
        EXPECT_EQ(header.status(), zmqrpc::rpc_response_header::APPLICATION_ERROR);
        EXPECT_EQ(header.application_error(), entry.applicationError);
    }
    ConnectAndSubscribe();
    EXPECT_EQ(client->GetClientId(), 1) << "the raw peer registered nothing";
}

TEST_F(EndToEndTest, ATrackSlotsTypeSetByPathByIdOrByStepsTakesEffectAndIsUndone)
{
    ConnectAndSubscribe();
    const std::vector<std::string> slots = AddTrackSlots(*client, 1);
    ASSERT_EQ(slots.size(), 1u);
    const std::string typePath = slots[0] + "|Type";
    const ZelmProtocolMessage::GetDigestResponse type = Digest(*client, typePath);
    ASSERT_EQ(type.value_as_text(), "Off");
    auto undo = RemoteUndoManager::GetInstance(*client, type.undo_manager_id());
    undo->BeginNewTransaction("Types"); // after the slot's creation

    const auto setById = [&](int32_t value)
    {
        ZelmProtocolMessage::SetValueRequest request;
        request.mutable_object_path()->set_id(type.object_id());
        request.mutable_value()->set_int_value(value);
        return Call(*client, &ZelmProtocolMessage::ObjectService_Stub::SetValue, request).result();
    };
    const auto stepById = [&](int32_t steps)
    {
        ZelmProtocolMessage::SetValueByRelativeStepsRequest request;
        request.mutable_object_path()->set_id(type.object_id());
        request.set_step(steps);
        return Call(*client, &ZelmProtocolMessage::ObjectService_Stub::SetValueByRelativeSteps, request)
            .result();
    };
    const struct
    {
        const char* how;
        std::function<ZelmProtocolMessage::QueryResult()> set;
        const char* type;
    } edits[] = {
        {"by path", [&] { return SetInt(*client, typePath, 1); }, "Instrument"},
        {"by id", [&] { return setById(2); }, "Audio"},
        {"by a step", [&] { return stepById(1); }, "Aux"},
    };
    for (const auto& edit : edits)
    {
        SCOPED_TRACE(edit.how);
        ASSERT_EQ(edit.set(), ZelmProtocolMessage::RESULT_OK);
        EXPECT_EQ(Digest(*client, typePath).value_as_text(), edit.type);
        EXPECT_EQ(Digest(*client, slots[0] + "|Name").value_as_text(), std::string(edit.type) + " Track 1")
            << "the slot is named after its new kind";
        // The held track is of the new kind, and its values take edits although it does not sound.
        const std::string mutePath = slots[0] + "|Object|Mute";
        ASSERT_EQ(SetInt(*client, mutePath, 1), ZelmProtocolMessage::RESULT_OK);
        EXPECT_EQ(GetInt(*client, mutePath), 1);
    }

    // The edits are in the performance's history, as the model's own.
    ASSERT_TRUE(WaitUntil([&] { return undo->CanUndo(); }));
    ASSERT_TRUE(undo->Undo());
    EXPECT_EQ(Digest(*client, typePath).value_as_text(), "Off");
    EXPECT_EQ(Digest(*client, slots[0] + "|Name").value_as_text(), "Off Track 1");
    client->WakeThread(); // the proxy goes once no notification can reach it
    undo.reset();
}

TEST_F(EndToEndTest, AClientThatFollowsObjectsHearsOfTheirDeletion)
{
    ConnectAndSubscribe();
    const std::vector<std::string> slots = AddTrackSlots(*client, 2);
    ASSERT_EQ(slots.size(), 2u);
    NotificationLog log;
    {
        const boost::intrusive_ptr<RemoteObject> held = client->GetRemoteObjectByPath(slots[0] + "|Object");
        const boost::intrusive_ptr<RemoteObject> second = client->GetRemoteObjectByPath(slots[1]);
        ASSERT_NE(held, nullptr);
        ASSERT_NE(second, nullptr);
        log.Watch(*held);
        log.Watch(*second);

        // A new type replaces the track that the slot holds; a deleted slot goes.
        ASSERT_EQ(SetInt(*client, slots[0] + "|Type", 1), ZelmProtocolMessage::RESULT_OK);
        ZelmProtocolMessage::DeleteChildRequest request;
        request.mutable_object_path()->set_path(tracksPath);
        request.set_start_index(1);
        request.set_num_objects(1);
        const auto response =
            Call(*client, &ZelmProtocolMessage::ObjectService_Stub::DeleteChildObject, request);
        ASSERT_EQ(response.result(), ZelmProtocolMessage::RESULT_OK);

        ASSERT_TRUE(client->Checkpoint(static_cast<uint32_t>(hang_guard.count())));
        EXPECT_EQ(log.Count("deleted: Object"), 1u) << "the replaced track";
        EXPECT_EQ(log.Count("deleted: " + slots[1].substr(slots[1].rfind('|') + 1)), 1u) << "the slot";
        EXPECT_EQ(client->FindObjectById(held->GetID()), nullptr) << "the client forgot the id";
    }
    // The proxies go in the client thread's next round.
    ASSERT_TRUE(client->Checkpoint(static_cast<uint32_t>(hang_guard.count())));
}

// A deletion takes the parts of what it deletes along: a client that follows one hears it go, once,
// before what took it along, while the parts that no client looked up go unannounced.
TEST_F(EndToEndTest, EveryFollowedObjectThatADeletionTakesAlongIsAnnouncedOnce)
{
    ConnectAndSubscribe();
    PublishChannel channel(ports.Port());
    ASSERT_TRUE(channel.WaitForSubscription(*client));
    auto undo = RemoteUndoManager::GetInstance(*client, Digest(*client, tracksPath).undo_manager_id());

    // A slot's types, as its "Type" numbers them.
    constexpr int32_t offType = 0;
    constexpr int32_t instrumentType = 1;
    constexpr int32_t audioType = 2;
    using ZelmProtocolMessage::QueryResult;
    const auto deleteSlot = [&](const std::string& slot)
    {
        const int64_t id = Digest(*client, slot).object_id();
        const auto slotIds = Digest(*client, tracksPath).child_id();
        ZelmProtocolMessage::DeleteChildRequest request;
        request.mutable_object_path()->set_path(tracksPath);
        request.set_start_index(
            static_cast<int32_t>(std::find(slotIds.begin(), slotIds.end(), id) - slotIds.begin()));
        request.set_num_objects(1);
        return Call(*client, &ZelmProtocolMessage::ObjectService_Stub::DeleteChildObject, request).result();
    };
    const struct
    {
        const char* what;
        int32_t type;         // the new slot's type
        const char* followed; // below the slot
        const char* going;    // what the deletion removes: the slot itself or an object below it
        std::function<QueryResult(const std::string& slot)> remove;
    } cases[] = {
        {"the Type of a deleted slot", offType, "|Type", "", deleteSlot},
        {"a child of a deleted slot's track", instrumentType, "|Object|Mute", "", deleteSlot},
        {"a child of the track that a type change replaces", instrumentType, "|Object|Mute", "|Object",
         [&](const std::string& slot) { return SetInt(*client, slot + "|Type", audioType); }},
        {"the Type of a slot whose creation is undone", offType, "|Type", "",
         [&](const std::string&) {
             return undo->Undo() ? ZelmProtocolMessage::RESULT_OK
                                 : ZelmProtocolMessage::RESULT_GENERIC_FAILURE;
         }},
    };
    NotificationLog log; // outlives the proxies of every case
    for (const auto& entry : cases)
    {
        SCOPED_TRACE(entry.what);
        undo->BeginNewTransaction(entry.what); // the slot's creation is undone alone
        const std::vector<std::string> slots = AddTrackSlots(*client, 1);
        ASSERT_EQ(slots.size(), 1u);
        const std::string& slot = slots[0];
        if (entry.type != offType)
        {
            ASSERT_EQ(SetInt(*client, slot + "|Type", entry.type), ZelmProtocolMessage::RESULT_OK);
        }

        const std::string followedPath = slot + entry.followed;
        const std::string followedName = followedPath.substr(followedPath.rfind('|') + 1);
        log.Clear();
        {
            const boost::intrusive_ptr<RemoteObject> followed = client->GetRemoteObjectByPath(followedPath);
            ASSERT_NE(followed, nullptr);
            log.Watch(*followed);
            const int64_t followedId = followed->GetID();
            const int64_t goingId = Digest(*client, slot + entry.going).object_id();
            // The followed object's siblings, which no client looks up: their ids, not them.
            const auto parent = Digest(*client, followedPath.substr(0, followedPath.rfind('|')));
            std::vector<int64_t> unfollowed;
            for (const int64_t id : parent.child_id())
                if (id != followedId)
                    unfollowed.push_back(id);
            ASSERT_FALSE(unfollowed.empty());

            ASSERT_EQ(entry.remove(slot), ZelmProtocolMessage::RESULT_OK);
            const std::optional<std::vector<int64_t>> deleted = channel.DeletedUntilCheckpoint(*client);
            ASSERT_TRUE(deleted.has_value());
            ASSERT_TRUE(client->Checkpoint(static_cast<uint32_t>(hang_guard.count())));

            EXPECT_EQ(log.Count("deleted: " + followedName), 1u) << "the client's proxy hears it go";
            EXPECT_EQ(client->FindObjectById(followedId), nullptr) << "the client forgot the id";
            const auto position = [&](int64_t id)
            { return std::distance(deleted->begin(), std::find(deleted->begin(), deleted->end(), id)); };
            EXPECT_EQ(std::count(deleted->begin(), deleted->end(), followedId), 1) << "announced once";
            EXPECT_EQ(std::count(deleted->begin(), deleted->end(), goingId), 1) << "what took it along";
            EXPECT_LT(position(followedId), position(goingId)) << "announced during the deletion";
            for (const int64_t id : unfollowed)
                EXPECT_EQ(std::count(deleted->begin(), deleted->end(), id), 0)
                    << "no client looked up " << id;
        }
        // The proxies go in the client thread's next round.
        ASSERT_TRUE(client->Checkpoint(static_cast<uint32_t>(hang_guard.count())));
    }
    client->WakeThread(); // the undo manager's proxy goes once no notification can reach it
    undo.reset();
}

/** The server with no freed memory kept aside by the address sanitizer, so that its resident memory
    shows what it holds.
*/
class ServerMemoryTest : public EndToEndTest
{
protected:
    void SetUp() override
    {
        const char* options = std::getenv("ASAN_OPTIONS");
        const ScopedEnvironmentVariable noQuarantine(
            "ASAN_OPTIONS", (options != nullptr ? std::string(options) + ":" : "") + "quarantine_size_mb=0");
        EndToEndTest::SetUp();
    }
};

TEST_F(ServerMemoryTest, SubscribersThatStopReadingDoNotGrowTheServerWhileAReadingOneHearsEverything)
{
#if defined(__SANITIZE_THREAD__)
    // ZeroMQ is not built with the sanitizer, which therefore takes every frame of 8 KiB or more that
    // its I/O threads send or receive for a race. Each such report is suppressed only after its stacks
    // have been rebuilt, which costs those threads so much that under this load the pings reach the
    // clients later than their limit, and the clients rightly end their connections: the test would
    // measure the sanitizer. The threads and locks it drives are those of the other tests here.
    GTEST_SKIP() << "a load and memory test, not run under ThreadSanitizer";
#endif
    ConnectAndSubscribe();
    // Clients edit system preferences at the full rate, which the client of the test follows.
    const std::vector<std::string> preferences = {
        "System Preferences|CMT ID", "System Preferences|Network IP Node",
        "System Preferences|Velocity Curve", "System Preferences|Aftertouch Curve"};
    std::vector<ValueChangeCounter> heard(preferences.size());
    std::vector<int64_t> ids;
    std::vector<std::unique_ptr<RepeatedCaller>> editors;
    for (size_t i = 0; i < preferences.size(); ++i)
    {
        ids.push_back(Digest(*client, preferences[i]).object_id());
        client->AddServerMessageListener(ids.back(), &heard[i]);
        const int32_t first = GetInt(*client, preferences[i]);
        editors.push_back(std::make_unique<RepeatedCaller>(
            MakeClient(),
            [path = preferences[i], first](Client& editing, int64_t made)
            {
                return SetInt(editing, path, first + 1 - static_cast<int32_t>(made % 2)) ==
                       ZelmProtocolMessage::RESULT_OK;
            }));
        ASSERT_NO_FATAL_FAILURE(ConnectAndSubscribe(*editors.back()->client));
    }
    // A client sets notes of 16 KiB in the performance's information, one after another: large
    // notifications among the small ones.
    const std::string performancePath = "Current Performance|Object";
    auto noting = std::make_unique<RepeatedCaller>(
        MakeClient(),
        [performancePath, info = Digest(*client, performancePath).object_info()](Client& noter,
                                                                                 int64_t made) mutable
        {
            info.set_note(std::string(16 << 10, made % 2 == 0 ? 'a' : 'b'));
            ZelmProtocolMessage::SetObjectInfoRequest request;
            request.mutable_object_path()->set_path(performancePath);
            *request.mutable_object_info() = info;
            return Call(noter, &ZelmProtocolMessage::ObjectService_Stub::SetObjectInfo, request).result() ==
                   ZelmProtocolMessage::RESULT_OK;
        });
    ASSERT_NO_FATAL_FAILURE(ConnectAndSubscribe(*noting->client));
    // And clients ask for checkpoints: small notifications that come fast.
    std::vector<std::unique_ptr<RepeatedCaller>> checkpointers;
    for (int32_t i = 0; i < 8; ++i)
    {
        checkpointers.push_back(std::make_unique<RepeatedCaller>(MakeClient(),
                                                                 [](Client& asking, int64_t)
                                                                 {
                                                                     PublishChannel::AskCheckpoint(asking);
                                                                     return true;
                                                                 }));
        ASSERT_NO_FATAL_FAILURE(ConnectAndSubscribe(*checkpointers.back()->client));
    }

    // A subscriber that reads everything, as a client's thread does, counting pings.
    PublishChannel reading(ports.Port());
    ASSERT_TRUE(reading.WaitForSubscription(*client));
    std::atomic<int64_t> readNotifications{0};
    std::atomic<int64_t> pings{0};
    // Stopped and joined also when the test ends early.
    std::jthread reader(
        [&](const std::stop_token& done)
        {
            while (!done.stop_requested())
                if (const auto message = reading.Next(std::chrono::milliseconds(100)))
                {
                    readNotifications.fetch_add(1);
                    if (message->has_server_ping())
                        pings.fetch_add(1);
                }
        });
    // Subscribers that stop reading one after another, thousands of notifications apart: each holds
    // notifications that the ones before it have read.
    constexpr int32_t stallCount = 8;
    constexpr int64_t stallsApart = 4000;
    StaggeredStalls stalls(ports.Port(), stallCount, stallsApart);
    ASSERT_TRUE(stalls.WaitUntilSubscribed());

    // Only against a hang: on two loaded cores a sanitized server takes minutes over the load.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(10);
    const auto waitUntil = [&](const std::function<bool()>& done)
    {
        while (!done())
        {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return true;
    };
    const auto waitForNotifications = [&](int64_t count)
    {
        const int64_t start = readNotifications.load();
        return waitUntil([&] { return readNotifications.load() - start >= count; });
    };
    for (auto& editor : editors)
        editor->Start();
    noting->Start();
    for (auto& checkpointer : checkpointers)
        checkpointer->Start();
    const int64_t pingsBefore = pings.load();

    // Before the first stall, with the load running; then once the last has left its mark's worth
    // unread and more.
    ASSERT_TRUE(waitForNotifications(stallsApart / 2));
    const int32_t stalledBefore = stalls.Stalled();
    const int64_t before = ResidentBytes(server->GetPid());
    ASSERT_TRUE(waitUntil([&] { return stalls.Stalled() == stallCount; }));
    ASSERT_TRUE(waitForNotifications(3 * API::publishChannelHighWaterMark / 2));
    const int64_t during = ResidentBytes(server->GetPid());
    for (auto& checkpointer : checkpointers)
        checkpointer->Stop();
    noting->Stop();
    for (auto& editor : editors)
        editor->Stop();

    ASSERT_TRUE(client->Checkpoint(static_cast<uint32_t>(hang_guard.count())));
    EXPECT_FALSE(noting->failed.load());
    for (size_t i = 0; i < editors.size(); ++i)
    {
        SCOPED_TRACE(preferences[i]);
        EXPECT_FALSE(editors[i]->failed.load());
        EXPECT_GT(editors[i]->calls.load(), 0);
        EXPECT_EQ(heard[i].changes.load(), editors[i]->calls.load()) << "the reading client heard every edit";
        client->RemoveServerMessageListener(ids[i], &heard[i]);
    }
    EXPECT_FALSE(client->IsDisconnected()) << "the pings kept coming";
    EXPECT_EQ(clientListener.disconnected.load(), 0);
    EXPECT_GT(pings.load(), pingsBefore) << "the reading subscriber heard the heartbeat under the load";

    // What the server keeps once the stalled subscribers have gone: after two more beats.
    stalls.Close();
    const int64_t pingsAtClose = pings.load();
    ASSERT_TRUE(waitUntil([&] { return pings.load() >= pingsAtClose + 2; }));
    const int64_t after = ResidentBytes(server->GetPid());
    reader.request_stop();
    reader.join();

    // Reported, not asserted: what the allocator keeps of freed memory is its own affair.
    const auto mebibytes = [](int64_t bytes) { return std::to_string(bytes / 1024 / 1024); };
    RecordProperty("residentBeforeMiB", mebibytes(before));
    RecordProperty("residentDuringMiB", mebibytes(during));
    RecordProperty("residentAfterMiB", mebibytes(after));
    std::printf("server resident memory: %s MiB before the first stall (%d stalled then), %s MiB with all %d "
                "stalled, %s MiB once they closed; %lld notifications read\n",
                mebibytes(before).c_str(), stalledBefore, mebibytes(during).c_str(), stallCount,
                mebibytes(after).c_str(), static_cast<long long>(readNotifications.load()));
}

} // namespace EndToEndTesting
