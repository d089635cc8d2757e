/*
 * Tests the server that an engine root starts when it is made with a port, and the NLKServer class
 * behind it. They check which objects the server lists as children, which RPC services answer, and
 * how the product admits clients. They also cover shutdown, which publishes a quitting message and
 * releases a request waiting for the edit lock, and the MIDI-CI discovery sent once the synth
 * runs. Further tests cover the legacy sample server, the DNS-SD re-announcement after a rename,
 * and a legacy port already in use. ServingProduct's public flags must be set before
 * StartedRootTest::Start, because the root reads them while it is built.
 */
#include "API/Message/ClientMessages.zmqrpc.h"
#include "API/Message/ObjectMessages.zmqrpc.h"
#include "API/Message/SoundLibraryMessages.zmqrpc.h"
#include "API/Server/NLKServer.h"
#include "Bank/Performance/PerformanceSelect.h"
#include "Bonjour/FakeDnsSdTesting.h"
#include "Engine/Engine.h"
#include "Engine/Meters/SystemMeters.h"
#include "Engine/Ports/SystemPreferencesFactory.h"
#include "LoopbackMidiDeviceType.h"
#include "MIDI/Devices/MidiDeviceGroup.h"
#include "ModelTesting.h"
#include "Object/Product/MidiCiDeviceSource.h"
#include "Object/Product/ProductService.h"
#include "Object/Progress/ProgressManager.h"
#include "ServerTesting.h"

#include <zmqrpc/application.h>
#include <zmqrpc/rpc_channel.h>
#include <zmqrpc/rpc_error.h>

#include <gtest/gtest.h>

#include <Poco/Net/NetException.h>
#include <Poco/Net/StreamSocket.h>

#include <vector>

using namespace Corvane;
using namespace ServerTesting;
using ZelmProtocolMessage::ServerPublishMessage;

namespace
{

// Deadline for every stub call here; it is large so that it only ends a hung call, never a slow
// one.
constexpr int32_t callDeadline = 60000;

/** A product's own service: a sound-library service that serves nothing (a root without a storage
    root runs no library, so the server registers none), so that its calls answer
    METHOD_NOT_IMPLEMENTED rather than NO_SUCH_SERVICE.
*/
class UnservedSoundLibraryService : public ProductService, public ZelmProtocolMessage::SoundLibraryService
{
public:
    // The generated base's methods are not overridden, so the server finds the service registered
    // but each call fails with METHOD_NOT_IMPLEMENTED.
    zmqrpc::service& GetService() override { return *this; }
};

/** A product's own service that edits the model through the server and records what it did:
    DeleteView holds the edit lock until a CreateView has given up waiting for it (or the hang
    guard passed), CreateView waits for the lock and records whether it got it.
*/
class EditingProductService : public ProductService, public ZelmProtocolMessage::SoundLibraryService
{
public:
    // The log is shared with ServingProduct::serviceLog, so the test reads the events this service
    // records on the server's threads.
    EditingProductService(Server& owner, std::shared_ptr<EventLog> eventLog)
        : server(owner)
        , log(std::move(eventLog))
    {
    }

    zmqrpc::service& GetService() override { return *this; }

    void CreateView(const ZelmProtocolMessage::CreateViewRequest&,
                    zmqrpc::reply<ZelmProtocolMessage::CreateViewResponse> reply) override
    {
        // Recorded before asking for the lock, so the test knows this request is about to block
        // behind DeleteView.
        log->Record("waits");
        // A null lock means the server refused it; the test expects this once the root is being
        // destroyed while the request waits.
        const auto lock = server.LockForEdit();
        log->Record(lock != nullptr ? "edits" : "gave up");
        ZelmProtocolMessage::CreateViewResponse response;
        // Only a refused lock changes the default reply, to RESULT_GENERIC_FAILURE.
        if (lock == nullptr)
            response.set_result(ZelmProtocolMessage::RESULT_GENERIC_FAILURE);
        reply.send(response);
    }

    void DeleteView(const ZelmProtocolMessage::DeleteViewRequest&,
                    zmqrpc::reply<ZelmProtocolMessage::DeleteViewResponse> reply) override
    {
        {
            // The inner scope keeps the lock until "lets go" is recorded, and releases it before
            // the reply is sent.
            const auto lock = server.LockForEdit();
            log->Record("holds");
            // Blocks until the waiting CreateView has recorded "gave up"; if it never does,
            // WaitUntil's hang guard ends the wait and its result is ignored.
            WaitUntil([this] { return log->Saw("gave up"); });
            log->Record("lets go");
        }
        reply.send({});
    }

private:
    Server& server;
    std::shared_ptr<EventLog> log;
};

// Test product whose flags decide what the root builds: the product service, the settings, who
// owns the preferences and which legacy port is used.
class ServingProduct : public ModelTesting::TestProduct, public SystemPreferencesFactory
{
public:
    std::string GetProductVersion() const override { return "2.5"; }

    // Admits every client name except "Blocked", whose refusal reason reaches the client in the
    // Add response.
    bool AcceptClient(const std::string& name, const std::string&, std::string& reason) override
    {
        if (name != "Blocked")
            return true;
        reason = "blocked by the product";
        return false;
    }

    /** The root's server takes the legacy sample server's port before the engine starts it. */
    void EngineRootCreated(ObjectTree* tree) override
    {
        EngineContext* context = EngineContextOf(tree);
        // Only a root whose server is a Server gets the port; a root made with port 0 has no
        // server, so the cast is skipped.
        if (auto* rootServer = dynamic_cast<Server*>(context->GetServer()))
            rootServer->SetLegacySampleServerPort(legacyPort);
        // Without holdsPreferences the engine's own preferences factory stays in place, and its
        // preferences become the server's child.
        if (holdsPreferences)
            context->GetEngine()->SetSystemPreferencesFactory(this);
    }

    /** Preferences that are already another object's child as they are made. */
    std::unique_ptr<ServerObject> CreateSystemPreferences(EngineContext*) override
    {
        auto preferences = std::make_unique<ModelTesting::TestNote>("System Preferences");
        // Giving the preferences a parent before they are returned is what keeps the server from
        // listing them, as PreferencesThatAnotherObjectHoldsStayThere checks.
        preferencesHolder.AddChild(preferences.get());
        return preferences;
    }

    std::unique_ptr<ProductService> CreateProductService(Server* server) override
    {
        // editsThroughTheServer wins over servesLibrary; with neither set, no product service
        // exists and library calls fail with NO_SUCH_SERVICE.
        if (editsThroughTheServer)
            return std::make_unique<EditingProductService>(*server, serviceLog);
        if (!servesLibrary)
            return nullptr;
        return std::make_unique<UnservedSoundLibraryService>();
    }

    std::unique_ptr<ServerObject> CreateProductSettings(ObjectTree*) override
    {
        // Settings exist only on request; when made, they are listed after the preferences as the
        // server's fifth child.
        if (!makesSettings)
            return nullptr;
        return std::make_unique<ModelTesting::TestNote>("Panel");
    }

    // Zero lets the legacy server pick a free port; a test can instead set a port that is already
    // taken.
    uint16_t legacyPort = 0; // a free one
    bool servesLibrary = false;
    bool makesSettings = false;
    bool holdsPreferences = false;
    bool editsThroughTheServer = false;
    // Shared with each EditingProductService so the test can read the order of events after the
    // service is gone.
    std::shared_ptr<EventLog> serviceLog = std::make_shared<EventLog>();
    // Parent for the preferences when holdsPreferences is set; declared last so it is built after
    // the flags.
    ModelTesting::TestNote preferencesHolder{"Holder"};
};

/** One connection to the legacy sample server on the loopback interface. */
class LegacyClient
{
public:
    // The connection is made here, so construction throws if nothing listens on the port.
    explicit LegacyClient(uint16_t port)
        : socket(Poco::Net::SocketAddress("127.0.0.1", port))
    {
        // Sixty seconds, so a missing reply ends the read instead of hanging the test.
        socket.setReceiveTimeout(Poco::Timespan(60, 0)); // only against a hang
    }

    /** Sends the line with CR LF; the reply line without it, empty once the server has closed. */
    std::string Command(const std::string& line)
    {
        // Every legacy command is terminated with CR LF.
        const std::string bytes = line + "\r\n";
        std::string reply;
        try
        {
            socket.sendBytes(bytes.data(), static_cast<int>(bytes.size()));
            char c = 0;
            // Reads one byte at a time until the reply ends in CR LF; for example, "200 OK\r\n"
            // returns "200 OK". A closed peer returns 0, ending the loop, and a timeout or reset
            // throws into the empty handler, so either case returns only the bytes gathered so
            // far.
            while (socket.receiveBytes(&c, 1) == 1)
            {
                reply.push_back(c);
                if (reply.size() >= 2 && reply.compare(reply.size() - 2, 2, "\r\n") == 0)
                    return reply.substr(0, reply.size() - 2);
            }
        }
        catch (const Poco::Exception&)
        {
        }
        return reply;
    }

    Poco::Net::StreamSocket socket;
};

// True when a connection to the port succeeds; the socket is closed again as it goes out of scope.
bool Accepts(uint16_t port)
{
    try
    {
        Poco::Net::StreamSocket socket(Poco::Net::SocketAddress("127.0.0.1", port));
        return true;
    }
    catch (const Poco::Net::NetException&)
    {
        return false;
    }
}

/** The engine root as the program makes it: with a port, it starts its server. */
std::unique_ptr<EngineContext> MakeRoot(int32_t port)
{
    // Every argument except the port is fixed at zero, empty or false, so only the port decides
    // whether a server starts.
    return std::make_unique<EngineContext>(0, "", 0, port, 0.0, 0, false, false);
}

TEST(NLKServerTest, ARootWithoutMetersListsProgressAndTheCurrentPerformance)
{
    ServingProduct product;
    // Port 0 starts no server, so the NLKServer below is built directly on a root from
    // MakeEngineContext.
    EXPECT_EQ(MakeRoot(0)->GetServer(), nullptr) << "port 0 runs no server";
    auto root = ObjectTesting::MakeEngineContext();
    NLKServer owned(root.get());
    NLKServer* server = &owned;
    // A root without meters gives the server only two children: progress, then the current
    // performance.
    ASSERT_EQ(server->GetNumChildren(), 2);
    EXPECT_EQ(server->GetChild(0), root->GetProgressManager());
    EXPECT_STREQ(server->GetChild(1)->GetName(), "Current Performance");
    EXPECT_EQ(server->GetChild(1), &server->GetCurrentPerformanceSelect());
    EXPECT_EQ(root->GetObjectDirectory(), &server->GetObjectDirectory());
    EXPECT_EQ(root->GetSynthRunningPublisher(), server);
    // Constructing the server does not start it; only a root made with a port starts its server.
    EXPECT_FALSE(server->IsStarted());
}

class StartedRootTest : public ::testing::Test
{
protected:
    void Start()
    {
        // The subscriber connects before the root exists, so it cannot miss the server's first
        // ping.
        subscriber = std::make_unique<Subscriber>(ports.Port());
        root = MakeRoot(ports.Port());
        server = dynamic_cast<NLKServer*>(root->GetServer());
        ASSERT_NE(server, nullptr);
        ASSERT_TRUE(server->IsStarted());
        // The first published message must be a ping, which shows the publisher is up before any
        // RPC is made.
        ASSERT_EQ(subscriber->Receive().server_message_type_case(), ServerPublishMessage::kServerPing);
        // The RPC channel is opened last, once the server is known to be listening.
        channel = client.create_rpc_channel("tcp://127.0.0.1:" + std::to_string(ports.Port()));
    }

    void TearDown() override
    {
        // Teardown runs in the reverse order of Start, and each member is reset only if Start made
        // it.
        channel.reset();
        subscriber.reset(); // its socket closes before the last root ends the shared context
        root.reset();
    }

    ServingProduct product;
    PortPair ports;
    std::unique_ptr<Subscriber> subscriber;
    std::unique_ptr<EngineContext> root;
    NLKServer* server = nullptr;
    zmqrpc::application client;
    std::unique_ptr<zmqrpc::rpc_channel> channel;
};

TEST_F(StartedRootTest, TheRootsServerIdentifiesTheProductAndAsksItToAdmitClients)
{
    Start();
    ZelmProtocolMessage::ClientService_Stub clients(channel.get(), false);
    ZelmProtocolMessage::ClientIdentifyServerResponse identity;
    clients.IdentifyServer({}, &identity, callDeadline);
    EXPECT_EQ(identity.api_name(), "Corvane Development");
    EXPECT_EQ(identity.api_version(), 1);
    EXPECT_EQ(identity.product_name(), "Test Product");
    EXPECT_EQ(identity.product_name_code(), "Test Product");
    EXPECT_EQ(identity.product_version(), "2.5");
    EXPECT_EQ(identity.product_model_name(), "Test Model");
    EXPECT_EQ(identity.system_architecture(), "test");

    ZelmProtocolMessage::ClientAddRequest request;
    request.set_client_name("Blocked");
    ZelmProtocolMessage::ClientAddResponse refused;
    clients.Add(request, &refused, callDeadline);
    // A refusal still answers RESULT_OK; the refusal shows as client id 0 with the product's
    // reason, and no client is counted.
    EXPECT_EQ(refused.result(), ZelmProtocolMessage::RESULT_OK);
    EXPECT_EQ(refused.client_id(), 0);
    EXPECT_EQ(refused.rejection_reason(), "blocked by the product");
    EXPECT_EQ(server->GetNumConnectedClients(), 0);

    // The root's objects are served: the empty path is the server itself.
    ZelmProtocolMessage::ObjectService_Stub objects(channel.get(), false);
    ZelmProtocolMessage::GetDigestRequest digest;
    // An empty path addresses the server itself, so the digest's id and child count must match it.
    digest.mutable_object_path()->set_path("");
    ZelmProtocolMessage::GetDigestResponse answer;
    objects.GetDigest(digest, &answer, callDeadline);
    EXPECT_EQ(answer.result(), ZelmProtocolMessage::RESULT_OK);
    EXPECT_EQ(answer.object_id(), server->GetID());
    EXPECT_EQ(answer.child_id_size(), server->GetNumChildren());

    // Without a library or a product service, nothing answers for the library.
    ZelmProtocolMessage::SoundLibraryService_Stub library(channel.get(), false);
    ZelmProtocolMessage::CreateViewResponse view;
    try
    {
        // With neither a library nor a product service, the call must throw NO_SUCH_SERVICE rather
        // than return.
        library.CreateView({}, &view, callDeadline);
        ADD_FAILURE() << "no sound-library service is registered";
    }
    catch (const zmqrpc::rpc_error& error)
    {
        EXPECT_EQ(error.application_error_code, zmqrpc::rpc_response_header::NO_SUCH_SERVICE);
    }
}

TEST_F(StartedRootTest, TheRootsServerListsMetersProgressTheCurrentPerformanceAndThePreferences)
{
    Start();
    // With a server port the root has meters, which the server lists first, so there are four
    // children in all.
    ASSERT_NE(root->GetSystemMeters(), nullptr) << "a root with a server port has meters";
    ASSERT_EQ(server->GetNumChildren(), 4);
    EXPECT_EQ(server->GetChild(0), root->GetSystemMeters());
    EXPECT_STREQ(server->GetChild(0)->GetName(), "Meters");
    EXPECT_EQ(server->GetChild(1), root->GetProgressManager());
    EXPECT_STREQ(server->GetChild(2)->GetName(), "Current Performance");
    EXPECT_EQ(server->GetChild(3), root->GetEngine()->GetSystemPreferences());
    EXPECT_STREQ(server->GetChild(3)->GetName(), "System Preferences");
}

TEST_F(StartedRootTest, TheProductsSettingsAreListedLastUntilTheEngineStops)
{
    product.makesSettings = true;
    Start();
    ASSERT_EQ(server->GetNumChildren(), 5);
    EXPECT_EQ(server->GetChild(3), root->GetEngine()->GetSystemPreferences());
    EXPECT_EQ(server->GetChild(4), root->GetEngine()->GetProductSettings());
    EXPECT_STREQ(server->GetChild(4)->GetName(), "Panel");

    // Stopping the engine removes the product settings and the preferences, leaving meters,
    // progress and the current performance.
    root->GetEngine()->Shutdown();
    EXPECT_EQ(server->GetNumChildren(), 3) << "they go with the engine's stop, the preferences too";
    EXPECT_EQ(root->GetEngine()->GetSystemPreferences(), nullptr);
}

TEST_F(StartedRootTest, PreferencesThatAnotherObjectHoldsStayThere)
{
    product.holdsPreferences = true;
    // Because the holder owns the preferences, the server lists only meters, progress and the
    // current performance.
    Start();
    ServerObject* preferences = root->GetEngine()->GetSystemPreferences();
    ASSERT_NE(preferences, nullptr);
    EXPECT_EQ(preferences->GetParent(), &product.preferencesHolder);
    EXPECT_EQ(server->GetNumChildren(), 3);
    EXPECT_EQ(server->IndexOfChild(preferences), -1);
}

TEST_F(StartedRootTest, TheProductsServiceIsRegisteredBesideTheStandardOnes)
{
    product.servesLibrary = true;
    Start();
    ZelmProtocolMessage::SoundLibraryService_Stub library(channel.get(), false);
    ZelmProtocolMessage::CreateViewResponse view;
    try
    {
        // The product's service is registered, so the error changes from NO_SUCH_SERVICE to
        // METHOD_NOT_IMPLEMENTED.
        library.CreateView({}, &view, callDeadline);
        ADD_FAILURE() << "the product's service serves nothing";
    }
    catch (const zmqrpc::rpc_error& error)
    {
        EXPECT_EQ(error.application_error_code, zmqrpc::rpc_response_header::METHOD_NOT_IMPLEMENTED);
    }
}

TEST_F(StartedRootTest, TheServersListenersHearThatTheProductsPreloadCompletedOnceItIs)
{
    /** Notes, for each completion it hears, whether the product's data was loaded by then. */
    struct PreloadListener : ServerListener
    {
        explicit PreloadListener(ModelTesting::TestProduct& preloading)
            : product(preloading)
        {
        }

        // Records IsDataLoaded at each notification; an expected value of {true} means exactly one
        // notification, sent after the data had loaded.
        void OnPreloadCompleted() override { heard.push_back(product.IsDataLoaded()); }

        ModelTesting::TestProduct& product;
        std::vector<bool> heard;
    };

    Start();
    PreloadListener listener(product);
    server->AddServerListener(&listener);
    EXPECT_FALSE(server->IsPreloadCompleted());
    root->GetEngine()->PreloadProductData();
    EXPECT_TRUE(server->IsPreloadCompleted());
    EXPECT_EQ(listener.heard, std::vector<bool>{true});
    // Removed before the listener leaves scope, so the server keeps no pointer to it.
    server->RemoveServerListener(&listener);
}

TEST_F(StartedRootTest, DestroyingTheRootStopsItsServerFirst)
{
    Start();
    channel.reset();
    // A second root keeps the process, and so the shared context the subscriber reads on, alive.
    const std::unique_ptr<EngineContext> other = MakeRoot(0);
    root.reset();
    // Any pings still queued are skipped; the next message must be kServerQuitting, published as
    // the root is destroyed.
    ServerPublishMessage message = subscriber->Receive();
    while (message.server_message_type_case() == ServerPublishMessage::kServerPing)
        message = subscriber->Receive();
    EXPECT_EQ(message.server_message_type_case(), ServerPublishMessage::kServerQuitting);
    subscriber.reset(); // closed before the last root ends the shared context
}

TEST_F(StartedRootTest, DestroyingTheRootReleasesARequestWaitingForTheEditLock)
{
    product.editsThroughTheServer = true;
    Start();
    channel.reset();
    EventLog& log = *product.serviceLog;

    // A second root keeps the process, and so the shared context the raw peers use, alive.
    const std::unique_ptr<EngineContext> other = MakeRoot(0);
    {
        // One peer's request edits while the root goes, and lets the lock go only once the other's
        // request gave up waiting for it, or at the hang guard, when that request would take the
        // lock and edit a root on its way out.
        const std::string endpoint = "tcp://127.0.0.1:" + std::to_string(ports.Port());
        // Both raw clients target the same server, and each of their calls uses a different call
        // id.
        RawClient editing(endpoint);
        RawClient waiting(endpoint);
        // DeleteView takes the lock and keeps it until the CreateView below has given up.
        editing.Call(8, "SoundLibraryService", "DeleteView", "");
        ASSERT_TRUE(WaitUntil([&] { return log.Saw("holds"); }));
        waiting.Call(9, "SoundLibraryService", "CreateView", "");
        ASSERT_TRUE(WaitUntil([&] { return log.Saw("waits"); }));
        // Destroying the root must make the waiting CreateView give up its wait for the lock;
        // otherwise it would get the lock only at the hang guard and the order below would differ.
        root.reset();
    }
    // The order proves the waiter gave up while DeleteView still held the lock.
    EXPECT_EQ(log.Events(), (std::vector<std::string>{"holds", "waits", "gave up", "lets go"}));
    subscriber.reset(); // closed before the last root ends the shared context
}

TEST_F(StartedRootTest, AProductWithPropertyExchangeResourcesIsAnnouncedByDiscoveryOnceTheSynthRuns)
{
    product.RegisterPropertyExchangeResources();
    Start();
    MidiTesting::LoopbackMidiDeviceType type;
    type.SetPorts({}, {"O"});
    type.RefreshDeviceLists();
    const auto output =
        std::dynamic_pointer_cast<MidiTesting::LoopbackMidiDeviceType::Output>(type.OpenOutputDevice("O"));
    MidiDeviceGroup& external = root->GetEngine()->GetExternalMidiGroup();
    external.AddOutput(output.get());
    const auto sysEx = [&output]
    {
        std::vector<std::vector<uint8_t>> sent;
        for (const std::vector<uint8_t>& bytes : output->GetSent())
            if (!bytes.empty() && bytes[0] == 0xF0)
                sent.push_back(bytes);
        return sent;
    };
    // While the synth is not running, nothing may be announced.
    EXPECT_TRUE(sysEx().empty()) << "nothing before the synth runs";

    server->SetSynthRunning();
    MidiCiDeviceSource* device = root->GetMidiCiDeviceSource();
    ASSERT_NE(device, nullptr);
    std::vector<uint8_t> discovery{0xF0, 0x7E, 0x7F, 0x0D, 0x70, 0x01};
    // Each MUID is written as four 7-bit groups, low group first, over shifts 0, 7, 14 and 21; for
    // example, 0x0FFFFFFF gives four 0x7F bytes.
    for (const uint32_t muid : {device->GetOwnMuid(), 0x0FFFFFFFu})
        for (int32_t shift = 0; shift < 28; shift += 7)
            discovery.push_back(static_cast<uint8_t>((muid >> shift) & 0x7F));
    const MidiCiDeviceSource::Identity identity = device->GetOwnIdentity();
    discovery.insert(discovery.end(), identity.begin(), identity.end());
    discovery.push_back(0xF7);
    // Exactly one discovery message is expected after SetSynthRunning, built from the device's own
    // MUID and identity.
    EXPECT_EQ(sysEx(), std::vector<std::vector<uint8_t>>{discovery});
    external.RemoveOutput(output.get());
}

TEST_F(StartedRootTest, TheLegacySampleServerRunsWhileTheServerDoes)
{
    Start();
    PcmSampleLegacyServer* legacy = server->GetLegacySampleServer();
    ASSERT_NE(legacy, nullptr);
    const uint16_t legacyPort = legacy->GetPort();
    ASSERT_NE(legacyPort, 0);
    {
        LegacyClient session(legacyPort);
        EXPECT_EQ(session.Command("VERS 102"), "200 OK");
        // A complete session: the version is accepted, then DONE ends the session.
        EXPECT_EQ(session.Command("DONE"), "220 Session complete");
    }

    // Held in a session the stop has to end.
    LegacyClient waiting(legacyPort);
    EXPECT_EQ(waiting.Command("VERS 102"), "200 OK");
    // Stopping the server must also close a legacy session that is still open, not only the
    // listening socket.
    server->Stop();
    // The closed peer makes Command return an empty reply instead of waiting for the timeout.
    EXPECT_EQ(waiting.Command("VERS 102"), "") << "the stop closed the session";
    EXPECT_FALSE(Accepts(legacyPort));

    // A restart on the same port brings up a new legacy sample server that answers again.
    ASSERT_TRUE(server->Start(ports.Port(), "Test", false));
    ASSERT_NE(server->GetLegacySampleServer(), nullptr);
    LegacyClient again(server->GetLegacySampleServer()->GetPort());
    EXPECT_EQ(again.Command("VERS 102"), "200 OK");
}

TEST_F(StartedRootTest, ARenamedServerNamePreferenceAnnouncesTheServerAgainUnderTheNewName)
{
    const auto& fake = FakeDnsSdTesting::UseFakeLibrary();
    const int first = fake.numOperations();
    Start();
    // Starting the server makes exactly one DNS-SD operation, the announcement under the current
    // name.
    ASSERT_EQ(fake.numOperations(), first + 1) << "announced as it started";
    const std::string renamed = fake.operation(first).name + " B";
    Object* name = root->GetEngine()->GetSystemPreferences()->FindChild("Server Name");
    ASSERT_NE(name, nullptr);
    {
        // The edit lock is held only while the name is set, and released before the wait below.
        EngineContext::EditLock lock(*root);
        name->SetValue(Value(renamed), ServerObject::directChangeMode);
    }
    // The preference passes the name on after a pause, on the root's timer thread.
    ASSERT_TRUE(WaitUntil([&] { return fake.numOperations() == first + 2; }));
    EXPECT_EQ(fake.operation(first + 1).name, renamed);
    EXPECT_TRUE(fake.operation(first + 1).isRegistration);
    // Besides the new registration, the fake library must free the old operation within its hang
    // guard.
    EXPECT_TRUE(fake.waitDeallocated(first, FakeDnsSdTesting::hangGuardMilliseconds))
        << "the announcement under the old name is withdrawn";
}

TEST_F(StartedRootTest, ALegacyPortInUseLeavesTheServerRunningWithoutIt)
{
    // A listening socket holds a port the system picked, which is then given to the product as the
    // legacy port.
    Poco::Net::ServerSocket taken(Poco::Net::SocketAddress("0.0.0.0", 0));
    product.legacyPort = taken.address().port();
    Start();
    EXPECT_TRUE(server->IsStarted());
    // The legacy server cannot bind, so it is absent, while the main server still starts and
    // answers requests.
    EXPECT_EQ(server->GetLegacySampleServer(), nullptr);
    ZelmProtocolMessage::ClientService_Stub clients(channel.get(), false);
    ZelmProtocolMessage::ClientIdentifyServerResponse identity;
    clients.IdentifyServer({}, &identity, callDeadline);
    EXPECT_EQ(identity.api_name(), "Corvane Development");
}

} // namespace
