/*
 * Tests the client and event services of a server built on a real engine context, calling them
 * over TCP through generated stubs. Each fixture starts the server with a heartbeat the test
 * drives, waits on a subscriber for the first published ping, and then gives each service a
 * channel of its own. The tests cover the server's identity, client ids, checkpoints published
 * ahead of their answers, quit and date requests, and how note and raw MIDI requests reach the
 * engine's event manager input, with channels and velocities held to their ranges. RecordingInput
 * collects what that input passes on, so each request can be checked as soon as its answer
 * returns.
 */
#include "API/Message/ClientMessages.zmqrpc.h"
#include "API/Message/EventMessages.zmqrpc.h"
#include "API/Server/Server.h"
#include "Engine/Engine.h"
#include "Engine/EventManager.h"
#include "EngineStyleThread.h"
#include "MIDI/Devices/MidiDeviceGroup.h"
#include "MIDI/Message/MidiMessage.h"
#include "ServerTesting.h"

#include <zmqrpc/application.h>
#include <zmqrpc/rpc_channel.h>
#include <zmqrpc/rpc_error.h>

#include <gtest/gtest.h>

#include <limits>
#include <mutex>
#include <string>
#include <vector>

using namespace Corvane;
using namespace ServerTesting;
using ZelmProtocolMessage::ServerPublishMessage;

namespace
{

// The deadline handed to every Call in this file.
constexpr int32_t deadline = 60000;

/** What reaches the engine through the event manager's input. */
class RecordingInput : public MidiInputDevice::Listener
{
public:
    // Guarded by the mutex because the test reads the record from its own thread through Received;
    // the message's bytes are copied so the record outlives the message.
    void HandleMidiMessage(MidiInputDevice*, const MidiMessage& message) override
    {
        std::lock_guard lock(mutex);
        received.emplace_back(message.GetData(), message.GetData() + message.GetLength());
    }

    // Returns a copy taken under the lock, so callers compare without holding it.
    std::vector<std::vector<uint8_t>> Received()
    {
        std::lock_guard lock(mutex);
        return received;
    }

private:
    std::mutex mutex;
    std::vector<std::vector<uint8_t>> received;
};

/** A server of a real engine root, reached through the generated stubs over TCP. */
class ClientServiceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        context = ObjectTesting::MakeEngineContext();
        server = MakeServer(context.get(), "_zelm-synth._tcp");
        server->SetHeartbeatWait(heartbeat.Wait());
        // The subscriber exists before Start so it can catch the first ping; asserting on that
        // ping means the publishing side is up before any call is made.
        subscriber = std::make_unique<Subscriber>(ports.Port());
        ASSERT_TRUE(server->Start(ports.Port(), "Test", false));
        ASSERT_EQ(subscriber->Receive().server_message_type_case(), ServerPublishMessage::kServerPing);
        // Both stubs use one endpoint but each gets a channel of its own, released into the stub.
        const std::string endpoint = "tcp://127.0.0.1:" + std::to_string(ports.Port());
        clientService = std::make_unique<ZelmProtocolMessage::ClientService_Stub>(
            client.create_rpc_channel(endpoint).release(), true);
        eventService = std::make_unique<ZelmProtocolMessage::EventService_Stub>(
            client.create_rpc_channel(endpoint).release(), true);
    }

    void TearDown() override
    {
        // The stubs are dropped before the server they call.
        clientService.reset();
        eventService.reset();
        server.reset();
        subscriber.reset(); // its socket closes before the last root ends the shared context
        context.reset();
    }

    PortPair ports;
    DrivenHeartbeat heartbeat;
    std::unique_ptr<EngineContext> context;
    std::unique_ptr<Server> server;
    std::unique_ptr<Subscriber> subscriber;
    zmqrpc::application client;
    std::unique_ptr<ZelmProtocolMessage::ClientService_Stub> clientService;
    std::unique_ptr<ZelmProtocolMessage::EventService_Stub> eventService;
};

TEST_F(ClientServiceTest, TheBaseServerIdentifiesItselfWithEmptyProductFields)
{
    // Call takes a stub, one of its methods, a request and the deadline and returns the response;
    // an empty request is all IdentifyServer needs.
    const auto response =
        Call(*clientService, &ZelmProtocolMessage::ClientService_Stub::IdentifyServer, {}, deadline);
    EXPECT_EQ(response.result(), ZelmProtocolMessage::RESULT_OK);
    EXPECT_EQ(response.api_name(), "");
    EXPECT_EQ(response.api_version(), 0);
    EXPECT_EQ(response.product_name(), "");
    EXPECT_EQ(response.product_version(), "");
}

TEST_F(ClientServiceTest, AddGivesIdsAndSaysTheSynthIsUnavailableWithoutAPerformance)
{
    // Whatever Add and Remove print is captured and then dropped.
    testing::internal::CaptureStdout();
    ZelmProtocolMessage::ClientAddRequest request;
    request.set_client_name("Editor");
    request.set_client_version("1.0");
    const auto first = Call(*clientService, &ZelmProtocolMessage::ClientService_Stub::Add, request, deadline);
    const auto second =
        Call(*clientService, &ZelmProtocolMessage::ClientService_Stub::Add, request, deadline);
    ZelmProtocolMessage::ClientRemoveRequest remove;
    remove.set_client_id(first.client_id());
    const auto removed =
        Call(*clientService, &ZelmProtocolMessage::ClientService_Stub::Remove, remove, deadline);
    testing::internal::GetCapturedStdout();

    EXPECT_EQ(first.result(), ZelmProtocolMessage::RESULT_OK);
    // Ids count from 1 in the order of Add: the same name and version twice still makes two
    // clients, and removing the first leaves one connected.
    EXPECT_EQ(first.client_id(), 1);
    EXPECT_EQ(second.client_id(), 2);
    EXPECT_TRUE(first.rejection_reason().empty());
    EXPECT_TRUE(first.synth_is_unavailable());
    EXPECT_EQ(removed.result(), ZelmProtocolMessage::RESULT_OK);
    EXPECT_EQ(server->GetNumConnectedClients(), 1);
}

TEST_F(ClientServiceTest, CheckpointsArePublishedBeforeTheyAreAnsweredAndCountFromZero)
{
    // Checkpoint ids start at 0 and rise by one per call.
    for (uint32_t expected = 0; expected < 2; ++expected)
    {
        SCOPED_TRACE(expected);
        const auto response =
            Call(*clientService, &ZelmProtocolMessage::ClientService_Stub::Checkpoint, {}, deadline);
        EXPECT_EQ(response.checkpoint_id(), expected);
        // Already on the way when the answer came: the subscriber reads it without waiting on it.
        auto bytes = subscriber->ReceiveBytes(std::chrono::milliseconds(0));
        ServerPublishMessage message;
        // Pings may come ahead of the checkpoint; they are skipped, each read again without
        // waiting, until a non-ping message is found or nothing is left.
        while (bytes && message.ParseFromString(*bytes) &&
               message.server_message_type_case() == ServerPublishMessage::kServerPing)
            bytes = subscriber->ReceiveBytes(std::chrono::milliseconds(0));
        // Bytes left over mean the loop stopped on a non-ping, which must be the checkpoint for
        // object 1 with the id just answered.
        ASSERT_TRUE(bytes.has_value());
        EXPECT_EQ(message.object_id(), 1);
        ASSERT_TRUE(message.has_checkpoint());
        EXPECT_EQ(message.checkpoint().checkpoint_id(), expected);
    }
}

TEST_F(ClientServiceTest, QuitTellsTheListenersAndSetDateTimeChangesNothing)
{
    // A listener local to the test; it is removed before it goes out of scope, so the server keeps
    // no pointer to it.
    struct QuitListener : ServerListener
    {
        void OnQuitRequested() override { ++calls; }
        int calls = 0;
    } listener;
    server->AddServerListener(&listener);
    const auto quit = Call(*clientService, &ZelmProtocolMessage::ClientService_Stub::Quit, {}, deadline);
    EXPECT_EQ(listener.calls, 1);
    EXPECT_TRUE(server->IsQuitRequested());
    server->RemoveServerListener(&listener);

    ZelmProtocolMessage::SetDateTimeRequest date;
    date.set_year(1999);
    const auto dated =
        Call(*clientService, &ZelmProtocolMessage::ClientService_Stub::SetDateTime, date, deadline);
    EXPECT_EQ(dated.result(), ZelmProtocolMessage::RESULT_OK);

    // Ping has no handler on this server, so the stub throws rpc_error carrying the service's
    // not-implemented text; getting to the line after Call is a failure.
    try
    {
        Call(*clientService, &ZelmProtocolMessage::ClientService_Stub::Ping, {}, deadline);
        ADD_FAILURE() << "Ping is not served";
    }
    catch (const zmqrpc::rpc_error& error)
    {
        EXPECT_NE(std::string(error.what()).find("Method Ping() not implemented."), std::string::npos);
    }
}

TEST_F(ClientServiceTest, EventsReachTheEnginesInputBeforeTheAnswer)
{
    // The event manager is itself a MIDI input device: isMember compares each input's address with
    // it.
    EventManager* events = context->GetEngine()->GetEventManager();
    ASSERT_NE(events, nullptr);
    // A client's notes are the system's own, as the product's internal input's are.
    const auto isMember = [events](MidiDeviceGroup& group)
    {
        bool found = false;
        // TryForEachInput must report success for the search to count.
        EXPECT_TRUE(group.TryForEachInput([&](MidiInputDevice& input) { found |= &input == events; }));
        return found;
    };
    EXPECT_TRUE(isMember(context->GetEngine()->GetInternalMidiGroup()));
    EXPECT_FALSE(isMember(context->GetEngine()->GetExternalMidiGroup()));
    // Registered before any request so every message the event manager passes on is recorded.
    RecordingInput input;
    events->AddListener(&input);

    struct Case
    {
        const char* name;
        bool on;
        int32_t channel, note, velocity;
        std::vector<uint8_t> expected;
    };
    // The expected bytes are status, note and velocity, and the status's low four bits are the
    // channel minus one: channel 17, held to 16, gives 0x90 + 15 = 0x9F, and the note-off case
    // gives 0x8F with note 0x85 kept to 5. A velocity of 256 is clamped to 127; cut to its low
    // seven bits it would be 0.
    const Case cases[] = {
        {"note on, channel 1", true, 1, 60, 100, {0x90, 60, 100}},
        {"channel 0 is held to 1", true, 0, 61, 1, {0x90, 61, 1}},
        {"channel 17 is held to 16", true, 17, 62, 1, {0x9F, 62, 1}},
        {"the lowest channel a peer can send is held to 1",
         true,
         std::numeric_limits<int32_t>::min(),
         62,
         1,
         {0x90, 62, 1}},
        {"the highest is held to 16", true, std::numeric_limits<int32_t>::max(), 62, 1, {0x9F, 62, 1}},
        {"a velocity of 200 is 127", true, 3, 63, 200, {0x92, 63, 127}},
        {"a velocity of 256 is 127, not 0", true, 3, 63, 256, {0x92, 63, 127}},
        {"a negative velocity is 0", true, 3, 63, -5, {0x92, 63, 0}},
        {"a note keeps its low seven bits", false, 16, 0x80 + 5, 64, {0x8F, 5, 64}},
    };
    // The number of messages the input should hold by now; each case must add exactly one.
    size_t seen = 0;
    for (const Case& entry : cases)
    {
        SCOPED_TRACE(entry.name);
        if (entry.on)
        {
            ZelmProtocolMessage::NoteOnRequest request;
            request.set_channel(entry.channel);
            request.set_note(entry.note);
            request.set_velocity(entry.velocity);
            request.set_is_internal(true); // read by nobody
            const auto response =
                Call(*eventService, &ZelmProtocolMessage::EventService_Stub::NoteOn, request, deadline);
            EXPECT_EQ(response.result(), ZelmProtocolMessage::RESULT_OK);
        }
        else
        {
            ZelmProtocolMessage::NoteOffRequest request;
            request.set_channel(entry.channel);
            request.set_note(entry.note);
            request.set_velocity(entry.velocity);
            const auto response =
                Call(*eventService, &ZelmProtocolMessage::EventService_Stub::NoteOff, request, deadline);
            EXPECT_EQ(response.result(), ZelmProtocolMessage::RESULT_OK);
        }
        // The answer has already come back, so the message must already be in the input, with no
        // wait.
        const auto received = input.Received();
        ASSERT_EQ(received.size(), ++seen);
        EXPECT_EQ(received.back(), entry.expected);
    }

    ZelmProtocolMessage::RawMidiMessageRequest raw;
    // Three raw bytes must be passed on exactly as sent.
    raw.set_midi_message(std::string("\xB0\x07\x64", 3));
    auto rawResponse =
        Call(*eventService, &ZelmProtocolMessage::EventService_Stub::RawMidiMessage, raw, deadline);
    EXPECT_EQ(rawResponse.result(), ZelmProtocolMessage::RESULT_OK);
    ASSERT_EQ(input.Received().size(), seen + 1);
    EXPECT_EQ(input.Received().back(), (std::vector<uint8_t>{0xB0, 0x07, 0x64}));

    // An empty message plays nothing.
    raw.clear_midi_message();
    rawResponse = Call(*eventService, &ZelmProtocolMessage::EventService_Stub::RawMidiMessage, raw, deadline);
    EXPECT_EQ(input.Received().size(), seen + 1);
    // seen now takes in the raw message checked above, before the hostile cases.
    ++seen;

    // A peer's bytes are not checked here: the engine's input takes them as they come, and leaves
    // out the real-time ones as from any device that does not pass them.
    struct Raw
    {
        const char* name;
        std::string bytes;
        bool heard;
    };
    // Every case is answered OK; a heard case adds one message with exactly the bytes sent, the
    // unfinished system exclusive among them at 1,048,577 bytes, and the unheard case adds
    // nothing.
    const Raw hostile[] = {
        {"a note-on cut short", std::string("\x90", 1), true},
        {"data bytes without a status", std::string("\x3C\x40", 2), true},
        {"a system exclusive of a mebibyte that never ends", "\xF0" + std::string(1 << 20, '\x01'), true},
        {"a reset followed by more", std::string("\xFF\xFF\xFF\xFF", 4), false},
    };
    for (const Raw& entry : hostile)
    {
        SCOPED_TRACE(entry.name);
        raw.set_midi_message(entry.bytes);
        rawResponse =
            Call(*eventService, &ZelmProtocolMessage::EventService_Stub::RawMidiMessage, raw, deadline);
        EXPECT_EQ(rawResponse.result(), ZelmProtocolMessage::RESULT_OK);
        const auto received = input.Received();
        // seen rises only for heard cases, so the size check also shows that the unheard case left
        // nothing behind.
        if (entry.heard)
            ++seen;
        ASSERT_EQ(received.size(), seen);
        if (entry.heard)
        {
            EXPECT_EQ(std::string(received.back().begin(), received.back().end()), entry.bytes);
        }
    }
    // Removed before input goes out of scope.
    events->RemoveListener(&input);
}

} // namespace
