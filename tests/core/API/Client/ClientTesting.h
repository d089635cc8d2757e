/*
 * Provides the scripted server and recording listeners that the client tests run against.
 * ScriptedServer binds an RPC server with four services on one loopback port and an XPUB publisher
 * on the next port. Each service records its requests and answers from fields that a test sets
 * under the server's mutex. Tests change or copy those fields through Read, wait on recorded calls
 * through WaitFor, and send notifications with Publish or raw bytes with PublishBytes.
 * RecordingListener and RecordingClientListener collect what the client reports from its own
 * thread, so a test checks them only after waiting. ScriptedClientTest joins a server, a client
 * and a listener; ConnectAndSubscribe has to run before anything is published, or the early
 * notifications can be lost.
 */
#pragma once

// What the client's tests share: a server whose answers the test scripts, on real sockets over TCP
// loopback, and recording listeners. The publish socket is an XPUB, so that a test can wait until
// the client's subscription has arrived instead of publishing into a subscription still under way.

#include "API/Client/Client.h"
#include "API/Client/ClientListener.h"
#include "API/Message/ClientMessages.zmqrpc.h"
#include "API/Message/EventMessages.zmqrpc.h"
#include "API/Message/FileSystemMessages.zmqrpc.h"
#include "API/Message/ServerMessages.pb.h"
#include "API/Message/UndoMessages.zmqrpc.h"
#include "Object/ServerMessageListener.h"
#include "Server/ServerTesting.h"

#include <zmqrpc/application.h>
#include <zmqrpc/frames.h>
#include <zmqrpc/server.h>

#include <gtest/gtest.h>
#include <zmq.hpp>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

namespace ClientTesting
{

using ServerTesting::hang_guard;
using ServerTesting::PortPair;
using ServerTesting::WaitUntil;
using ZelmProtocolMessage::ServerPublishMessage;

/** The descriptors this process has open: ZeroMQ gives every socket one, and TCP connections more. */
inline size_t CountOpenFiles()
{
    // Counts the entries under /proc/self/fd, so it needs a Linux-style /proc. The directory
    // stream opened for the count may show up in its own listing. Every call counts it in the same
    // way, so comparing two counts is not affected.
    return static_cast<size_t>(std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                                             std::filesystem::directory_iterator()));
}

/** A notification of the case that the client passes on without acting on it (700). */
inline ServerPublishMessage Marker(int64_t objectId, uint32_t value)
{
    // The object id sends the message to the listeners registered for that id. The layer index is
    // only a tag that tests read back to tell markers apart: Marker(5, 2) reaches the listeners of
    // 5, and they read layer_index 2.
    ServerPublishMessage message;
    message.set_object_id(objectId);
    message.mutable_panel_layer_selected()->set_layer_index(value);
    return message;
}

// Builds a notification addressed to object 1 and lets the caller's function set its payload, for
// example mutable_server_ping() for a ping. The parameter is a plain function pointer, so only
// captureless lambdas fit.
inline ServerPublishMessage ServerMessage(void (*fill)(ServerPublishMessage&))
{
    ServerPublishMessage message;
    message.set_object_id(1);
    fill(message);
    return message;
}

/** Records what it is told and waits for it; the notifications come on the client's thread. */
class RecordingListener : public Corvane::ServerMessageListener
{
public:
    // The hook runs before the lock is taken. It can therefore block, or call back into the client
    // (Checkpoint, listener changes), without holding mutex. The message is recorded only after
    // the hook returns, so a waiter that counts messages sees it only once the hook has finished.
    void OnServerMessage(const ServerPublishMessage& message) override
    {
        if (onMessage)
            onMessage(message);
        std::lock_guard lock(mutex);
        received.push_back(message);
        arrived.notify_all();
    }

    /** False when fewer arrived before the hang guard. */
    bool WaitFor(size_t count)
    {
        std::unique_lock lock(mutex);
        // The predicate covers spurious wakeups and messages that arrived before the wait began.
        // WaitFor(0) returns true at once.
        return arrived.wait_for(lock, hang_guard, [&] { return received.size() >= count; });
    }

    // Returns a copy, so the caller can index it after the lock is released while the client's
    // thread goes on appending.
    std::vector<ServerPublishMessage> Received()
    {
        std::lock_guard lock(mutex);
        return received;
    }

    // Set this before the listener is registered: the client's thread reads it without a lock.
    std::function<void(const ServerPublishMessage&)> onMessage;

private:
    std::mutex mutex;
    std::condition_variable arrived;
    std::vector<ServerPublishMessage> received;
};

class RecordingClientListener : public Corvane::ClientListener
{
public:
    // The counters are atomics because the client calls these methods from its own thread while
    // the test reads them from another thread.
    void OnConnected(Corvane::Client&) override { connected.fetch_add(1); }
    void OnDisconnecting(Corvane::Client&) override { disconnecting.fetch_add(1); }
    void OnDisconnected(Corvane::Client&) override { disconnected.fetch_add(1); }
    void OnSynthRunningChanged(Corvane::Client& client) override
    {
        synthChanges.fetch_add(1);
        // Reads the client's state during the notification, so the test sees the value the client
        // held when it told its listeners.
        lastSynthRunning.store(client.IsSynthRunning());
    }

    bool WaitForDisconnect()
    {
        // Waits only for the first disconnect. A test that expects a later one compares against a
        // count it saved earlier.
        return WaitUntil([&] { return disconnected.load() > 0; });
    }

    std::atomic<int32_t> connected{0};
    std::atomic<int32_t> disconnecting{0};
    std::atomic<int32_t> disconnected{0};
    std::atomic<int32_t> synthChanges{0};
    std::atomic<bool> lastSynthRunning{false};
};

/** A server on 127.0.0.1 whose client, event, undo and file-system services answer as the test
    sets them up, and which records what it is asked.
*/
class ScriptedServer
{
public:
    /** ClientService: answers from the fields below, under mutex. */
    class ClientService : public ZelmProtocolMessage::ClientService
    {
    public:
        // The default client id 7 is positive, which the connect tests show to be the admitting
        // case. It is also the id the tests expect Remove to carry.
        explicit ClientService(ScriptedServer& owner)
            : server(owner)
        {
            admission.set_client_id(7);
        }

        void IdentifyServer(const ZelmProtocolMessage::ClientIdentifyServerRequest&,
                            zmqrpc::reply<ZelmProtocolMessage::ClientIdentifyServerResponse> reply) override
        {
            // Counts the call and wakes waiters before deciding whether to answer, so a test can
            // see that an identification arrived even when its answer is held. A held reply is
            // stored for AnswerHeld. Otherwise the response is copied under the lock and sent
            // after the lock is released.
            std::unique_lock lock(server.mutex);
            ++identifications;
            server.changed.notify_all();
            if (!answerIdentify)
            {
                heldIdentify.push_back(reply);
                return;
            }
            const auto response = identity;
            lock.unlock();
            reply.send(response);
        }

        void Add(const ZelmProtocolMessage::ClientAddRequest& request,
                 zmqrpc::reply<ZelmProtocolMessage::ClientAddResponse> reply) override
        {
            std::unique_lock lock(server.mutex);
            // Records every request, refused ones included. With addFails set, the reply is an RPC
            // error rather than a response with a failing result; ConnectResults tests both cases.
            added.push_back(request);
            if (addFails)
            {
                lock.unlock();
                reply.Error(-1, "refused");
                return;
            }
            const auto response = admission;
            lock.unlock();
            reply.send(response);
        }

        void Remove(const ZelmProtocolMessage::ClientRemoveRequest& request,
                    zmqrpc::reply<ZelmProtocolMessage::ClientRemoveResponse> reply) override
        {
            std::unique_lock lock(server.mutex);
            // Records the id the client leaves with. A held reply lets a test exercise the
            // client's removeDeadlineMs.
            removed.push_back(request.client_id());
            server.changed.notify_all();
            if (!answerRemove)
            {
                heldRemove.push_back(reply);
                return;
            }
            lock.unlock();
            reply.send({});
        }

        void SetDateTime(const ZelmProtocolMessage::SetDateTimeRequest& request,
                         zmqrpc::reply<ZelmProtocolMessage::SetDateTimeResponse> reply) override
        {
            {
                std::lock_guard lock(server.mutex);
                dates.push_back(request);
            }
            reply.send({});
        }

        void Quit(const ZelmProtocolMessage::ServerQuitRequest&,
                  zmqrpc::reply<ZelmProtocolMessage::ServerQuitResponse> reply) override
        {
            {
                std::lock_guard lock(server.mutex);
                ++quits;
            }
            reply.send({});
        }

        /** Publishes what is set up to go before the checkpoint, then the checkpoint unless it is
            withheld, then answers unless the answer is held.
        */
        void Checkpoint(const ZelmProtocolMessage::CheckpointRequest&,
                        zmqrpc::reply<ZelmProtocolMessage::CheckpointResponse> reply) override
        {
            std::unique_lock lock(server.mutex);
            // Ids start at 40 and rise by one on each call. A test can therefore tell that a
            // checkpoint request reached the server once nextCheckpoint exceeds 40.
            const uint32_t id = nextCheckpoint++;
            server.changed.notify_all();
            // Copies the script under the lock and publishes only after releasing it, so no
            // publishing happens under mutex.
            const auto before = beforeCheckpoint;
            const bool publish = publishCheckpoints;
            ZelmProtocolMessage::CheckpointResponse response;
            response.set_result(checkpointResult);
            response.set_checkpoint_id(id);
            lock.unlock();
            // The messages in beforeCheckpoint leave on the same socket ahead of the checkpoint
            // notification, so the client receives them first. The checkpoint tests rely on this
            // order.
            for (const auto& message : before)
                server.Publish(message);
            if (publish)
            {
                ServerPublishMessage message;
                message.set_object_id(1);
                message.mutable_checkpoint()->set_checkpoint_id(id);
                server.Publish(message);
            }
            // Relocks to store the held reply. The notify lets a test wait until the checkpoint
            // notification is out and its answer is held.
            lock.lock();
            if (!answerCheckpoint)
            {
                heldCheckpoint.emplace_back(reply, response);
                server.changed.notify_all();
                return;
            }
            lock.unlock();
            reply.send(response);
        }

        /** Answers the calls it held, so that none is left without its answer. */
        void AnswerHeld()
        {
            // Turns answering back on as well, so calls that arrive afterwards are answered
            // directly. The destructor also calls it, so no held reply outlives the server.
            std::lock_guard lock(server.mutex);
            answerIdentify = true;
            answerRemove = true;
            answerCheckpoint = true;
            for (auto& reply : heldIdentify)
                reply.send(identity);
            for (auto& reply : heldRemove)
                reply.send({});
            for (auto& [reply, response] : heldCheckpoint)
                reply.send(response);
            heldIdentify.clear();
            heldRemove.clear();
            heldCheckpoint.clear();
        }

        // Under the server's mutex.
        ZelmProtocolMessage::ClientIdentifyServerResponse identity;
        // A positive id admits the client. Tests set it to 0 or below, or set a failing result, to
        // make registration fail.
        ZelmProtocolMessage::ClientAddResponse admission;
        bool answerIdentify = true;
        bool addFails = false;
        bool answerRemove = true;
        bool publishCheckpoints = true;
        bool answerCheckpoint = true;
        ZelmProtocolMessage::QueryResult checkpointResult = ZelmProtocolMessage::RESULT_OK;
        std::vector<ServerPublishMessage> beforeCheckpoint;
        // The first checkpoint id handed out; see the check that it has risen past 40.
        uint32_t nextCheckpoint = 40;
        int32_t identifications = 0;
        int32_t quits = 0;
        std::vector<ZelmProtocolMessage::ClientAddRequest> added;
        std::vector<int32_t> removed;
        std::vector<ZelmProtocolMessage::SetDateTimeRequest> dates;
        // Replies kept while answering is off, later sent by AnswerHeld.
        std::vector<zmqrpc::reply<ZelmProtocolMessage::ClientIdentifyServerResponse>> heldIdentify;
        std::vector<zmqrpc::reply<ZelmProtocolMessage::ClientRemoveResponse>> heldRemove;
        // Each held checkpoint reply keeps the response built for it, so the id it answers with
        // matches the id already published.
        std::vector<std::pair<zmqrpc::reply<ZelmProtocolMessage::CheckpointResponse>,
                              ZelmProtocolMessage::CheckpointResponse>>
            heldCheckpoint;

    private:
        ScriptedServer& server;
    };

    class EventService : public ZelmProtocolMessage::EventService
    {
    public:
        explicit EventService(ScriptedServer& owner)
            : server(owner)
        {
        }

        void NoteOn(const ZelmProtocolMessage::NoteOnRequest& request,
                    zmqrpc::reply<ZelmProtocolMessage::NoteOnResponse> reply) override
        {
            // The note fields are formatted by Record, so a test compares the whole sequence of
            // notes as one vector of strings.
            Record("on", request.channel(), request.note(), request.velocity(), request.is_internal());
            reply.send({});
        }

        void NoteOff(const ZelmProtocolMessage::NoteOffRequest& request,
                     zmqrpc::reply<ZelmProtocolMessage::NoteOffResponse> reply) override
        {
            Record("off", request.channel(), request.note(), request.velocity(), request.is_internal());
            reply.send({});
        }

        void RawMidiMessage(const ZelmProtocolMessage::RawMidiMessageRequest& request,
                            zmqrpc::reply<ZelmProtocolMessage::RawMidiMessageResponse> reply) override
        {
            {
                std::lock_guard lock(server.mutex);
                // The MIDI bytes are kept as a string, so a test compares them byte for byte.
                raw.push_back(request.midi_message());
            }
            reply.send({});
        }

        std::vector<std::string> notes; // "on 1 60 127", under the server's mutex
        std::vector<std::string> raw;

    private:
        // Formats a note as kind, channel, note and velocity separated by spaces, and appends "
        // internal" when the request is flagged internal.
        void Record(const char* kind, int32_t channel, int32_t note, int32_t velocity, bool internal)
        {
            std::lock_guard lock(server.mutex);
            notes.push_back(std::string(kind) + " " + std::to_string(channel) + " " + std::to_string(note) +
                            " " + std::to_string(velocity) + (internal ? " internal" : ""));
        }

        ScriptedServer& server;
    };

    class FileSystemService : public ZelmProtocolMessage::FileSystemService
    {
    public:
        explicit FileSystemService(ScriptedServer& owner)
            : server(owner)
        {
        }

        void
        WriteGlobalSettings(const ZelmProtocolMessage::WriteGlobalSettingsRequest&,
                            zmqrpc::reply<ZelmProtocolMessage::WriteGlobalSettingsResponse> reply) override
        {
            // Counts every write, failing ones included. The client gets back whatever result the
            // test has set.
            ZelmProtocolMessage::WriteGlobalSettingsResponse response;
            {
                std::lock_guard lock(server.mutex);
                ++settingsWrites;
                response.set_result(settingsResult);
            }
            reply.send(response);
        }

        ZelmProtocolMessage::QueryResult settingsResult = ZelmProtocolMessage::RESULT_OK;
        int32_t settingsWrites = 0;

    private:
        ScriptedServer& server;
    };

    /** UndoService: records each call as "method id [argument]" and answers with commandResult,
        or holds the calls while holdCalls is set.
    */
    class UndoService : public ZelmProtocolMessage::UndoService
    {
    public:
        explicit UndoService(ScriptedServer& owner)
            : server(owner)
        {
        }

        void ClearUndoHistory(const ZelmProtocolMessage::ClearUndoHistoryRequest& request,
                              zmqrpc::reply<ZelmProtocolMessage::ClearUndoHistoryResponse> reply) override
        {
            Answer("ClearUndoHistory " + std::to_string(request.undo_manager_id()), reply);
        }

        void GetStatus(const ZelmProtocolMessage::GetStatusRequest& request,
                       zmqrpc::reply<ZelmProtocolMessage::GetStatusResponse> reply) override
        {
            // The status is copied under the lock and passed to Answer as the response, so
            // GetStatus is the only undo call whose answer carries data beyond its result.
            ZelmProtocolMessage::GetStatusResponse response;
            {
                std::lock_guard lock(server.mutex);
                *response.mutable_status() = status;
            }
            Answer("GetStatus " + std::to_string(request.undo_manager_id()), reply, response);
        }

        void
        BeginNewTransaction(const ZelmProtocolMessage::BeginNewTransactionRequest& request,
                            zmqrpc::reply<ZelmProtocolMessage::BeginNewTransactionResponse> reply) override
        {
            Answer("BeginNewTransaction " + std::to_string(request.undo_manager_id()) + " " +
                       request.action_name(),
                   reply);
        }

        void Undo(const ZelmProtocolMessage::UndoRequest& request,
                  zmqrpc::reply<ZelmProtocolMessage::UndoResponse> reply) override
        {
            Answer("Undo " + std::to_string(request.undo_manager_id()) +
                       (request.current_transaction_only() ? " current" : ""),
                   reply);
        }

        void Redo(const ZelmProtocolMessage::RedoRequest& request,
                  zmqrpc::reply<ZelmProtocolMessage::RedoResponse> reply) override
        {
            Answer("Redo " + std::to_string(request.undo_manager_id()), reply);
        }

        void ClearFutureTransactions(
            const ZelmProtocolMessage::ClearFutureTransactionsRequest& request,
            zmqrpc::reply<ZelmProtocolMessage::ClearFutureTransactionsResponse> reply) override
        {
            Answer("ClearFutureTransactions " + std::to_string(request.undo_manager_id()), reply);
        }

        void SetDirty(const ZelmProtocolMessage::SetDirtyRequest& request,
                      zmqrpc::reply<ZelmProtocolMessage::SetDirtyResponse> reply) override
        {
            Answer("SetDirty " + std::to_string(request.undo_manager_id()), reply);
        }

        // Under the server's mutex.
        ZelmProtocolMessage::UndoStatus status;
        // Used as the result of every answered undo call whose response still has RESULT_OK.
        ZelmProtocolMessage::QueryResult commandResult = ZelmProtocolMessage::RESULT_OK;
        bool holdCalls = false;
        std::vector<std::string> calls;

    private:
        // Records the call and wakes waiters before the hold check, so a test sees calls even
        // while they are held. A held call stores a closure with its own copy of the reply; that
        // closure later sends a default response, not commandResult. commandResult replaces the
        // response's result only while that result is RESULT_OK.
        template <typename Response>
        void Answer(const std::string& call, zmqrpc::reply<Response>& reply, Response response = {})
        {
            std::unique_lock lock(server.mutex);
            calls.push_back(call);
            server.changed.notify_all();
            if (holdCalls)
            {
                // Answered when the server goes, long after the client gave up.
                held.push_back([reply]() mutable { reply.send({}); });
                return;
            }
            if (response.result() == ZelmProtocolMessage::RESULT_OK)
                response.set_result(commandResult);
            lock.unlock();
            reply.send(response);
        }

    public:
        // Public so the destructor can move the closures out under the mutex and run them after
        // releasing it.
        std::vector<std::function<void()>> held;

    private:
        ScriptedServer& server;
    };

    // The server uses the client library's shared ZeroMQ context. Linger 0 lets the publisher
    // close without waiting on unsent messages. The publisher binds at the RPC port plus one, the
    // same rule the endpoint tests expect from the client.
    ScriptedServer()
        : publisher(*Corvane::API::ZmqContext::GetInstance(), zmq::socket_type::xpub)
    {
        zmqrpc::application_options options;
        options.context = Corvane::API::ZmqContext::GetInstance();
        application = std::make_unique<zmqrpc::application>(options);
        rpc = std::make_unique<zmqrpc::server>(*application);
        rpc->register_service(&clientService);
        rpc->register_service(&eventService);
        rpc->register_service(&fileSystemService);
        rpc->register_service(&undoService);
        publisher.set(zmq::sockopt::linger, 0);
        publisher.bind("tcp://127.0.0.1:" + std::to_string(ports.Port() + 1));
        rpc->bind("tcp://127.0.0.1:" + std::to_string(ports.Port()));
    }

    ~ScriptedServer()
    {
        // Sends every held reply before anything is torn down, so no client call is left waiting.
        // The undo closures are moved out under the lock and run after it is released. Teardown
        // then goes application, rpc server, publisher.
        clientService.AnswerHeld();
        std::vector<std::function<void()>> held;
        {
            std::lock_guard lock(mutex);
            undoService.holdCalls = false;
            held = std::move(undoService.held);
        }
        for (auto& answer : held)
            answer();
        application.reset(); // its workers end before the services go
        rpc.reset();
        publisher.close();
    }

    /** Registers a further service before the client connects; the caller keeps it. */
    void Register(zmqrpc::service& service) { rpc->register_service(&service); }

    // The RPC port; the publisher is bound at Port() + 1.
    int32_t Port() const { return ports.Port(); }

    void Publish(const ServerPublishMessage& message) { PublishBytes(message.SerializeAsString()); }

    // publishMutex serialises sends from the test thread and from Checkpoint, which runs on a
    // server worker. A ZeroMQ socket must not be used from two threads at once.
    void PublishBytes(const std::string& bytes)
    {
        std::lock_guard lock(publishMutex);
        zmq::message_t frame(bytes.data(), bytes.size());
        zmqrpc::send_frame(publisher, frame, 0);
    }

    /** Waits until a client's subscription has reached the publish socket. */
    bool WaitForSubscriber()
    {
        // Drains the XPUB socket's incoming subscription frames without blocking. In XPUB, a first
        // byte of 1 marks a subscribe and 0 an unsubscribe. The count is never decremented, so
        // once one subscribe has been seen the wait succeeds.
        return WaitUntil(
            [&]
            {
                std::lock_guard lock(publishMutex);
                zmq::message_t frame;
                while (zmqrpc::receive_frame(publisher, frame, ZMQ_DONTWAIT))
                {
                    if (frame.size() >= 1 && static_cast<const char*>(frame.data())[0] == 1)
                        ++subscriptions;
                }
                return subscriptions > 0;
            });
    }

    /** Waits until the condition on the recorded calls holds, under the mutex. */
    template <typename Condition> bool WaitFor(Condition condition)
    {
        // The services wake waiters with notify_all. The condition is checked under mutex, so it
        // can read the recorded fields directly.
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, hang_guard, condition);
    }

    // Runs the reader under mutex and returns its result. Tests use it both to set script fields
    // and to copy recorded ones.
    template <typename Reader> auto Read(Reader read)
    {
        std::lock_guard lock(mutex);
        return read();
    }

    std::mutex mutex;
    std::condition_variable changed;
    ClientService clientService{*this};
    EventService eventService{*this};
    FileSystemService fileSystemService{*this};
    UndoService undoService{*this};

private:
    // Supplies the RPC port; the publisher uses the next port.
    PortPair ports;
    std::mutex publishMutex;
    zmq::socket_t publisher; // under publishMutex
    // Touched only inside WaitForSubscriber, under publishMutex.
    int32_t subscriptions = 0;
    std::unique_ptr<zmqrpc::application> application;
    std::unique_ptr<zmqrpc::server> rpc;
};

/** A client of a scripted server that polls for as long as the hang guard, so that only the
    heartbeat tests see empty polls.
*/
class ScriptedClientTest : public ::testing::Test
{
protected:
    // Poll timeout and call deadline are both set to the hang guard, so ordinary tests see no
    // empty polls and no short deadlines. The heartbeat tests lower pollTimeoutMs themselves.
    ScriptedClientTest()
    {
        client = std::make_unique<Corvane::Client>();
        client->pollTimeoutMs = static_cast<int32_t>(hang_guard.count());
        client->callDeadlineMs = static_cast<int32_t>(hang_guard.count());
        client->AddListener(&clientListener);
    }

    // Destroys the client first, while the server and clientListener it talks to during
    // destruction still exist.
    ~ScriptedClientTest() override { client.reset(); }

    /** Connects and waits until notifications reach the client. */
    void ConnectAndSubscribe()
    {
        // An ASSERT in a void function returns only from that function; the calling test carries
        // on after a failure here.
        ASSERT_EQ(client->Connect("Editor", "2.1", "127.0.0.1", server.Port(), ""), 0);
        ASSERT_TRUE(server.WaitForSubscriber());
    }

    ScriptedServer server;
    RecordingClientListener clientListener;
    std::unique_ptr<Corvane::Client> client;
};

} // namespace ClientTesting
