/*
 * Tests the connection manager directly. Bound endpoints hand each well-formed request to a
 * handler, together with a client_connection that can reply from any thread. Outgoing connections
 * each get their own socket, their own ids and callbacks bounded by deadlines. Workers run posted
 * closures and a start hook, peer watches fire when connections end, and peers that announce
 * oversized frames are cut off. Each test owns a context and then a manager of three workers, so
 * the manager is destroyed before the Served record and the context that its handler and sockets
 * use.
 */
#include "zmqrpc/connection_manager.h"

#include <atomic>
#include <memory>
#include <set>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "RawPeer.h"
#include "ZmtpPeer.h"

namespace zmqrpc
{
namespace
{
using test::frames;
using test::hang_guard;
using test::RawPeer;
using test::resident_bytes;
using test::ZmtpPeer;

/** The requests that a bound handler saw, and a way to wait for them. */
struct Served
{
    // One request as the handler saw it: the connection to answer on, and the frames after the
    // event id.
    struct request
    {
        client_connection from;
        frames body;
    };

    // Drains the iterator outside the lock, then appends the request under the lock and wakes
    // every waiter. It runs on whatever thread the manager calls the handler from.
    void add(const client_connection& from, message_iterator& iter)
    {
        frames body;
        while (iter.has_more())
            body.push_back(message_to_string(iter.next()));
        std::lock_guard lock(mutex);
        requests.push_back({from, body});
        condition.notify_all();
    }

    // Returns the count-th request, counting from one: wait_for(2) returns requests[1]. On a
    // timeout it records a failure and returns an empty request with a null connection, so the
    // test can go on to its checks.
    request wait_for(std::size_t count)
    {
        std::unique_lock lock(mutex);
        EXPECT_TRUE(condition.wait_for(lock, hang_guard, [&] { return requests.size() >= count; }));
        return requests.size() >= count ? requests[count - 1] : request{{nullptr, 0, 0, "", ""}, {}};
    }

    std::size_t size()
    {
        std::lock_guard lock(mutex);
        return requests.size();
    }

    std::mutex mutex;
    std::condition_variable condition;
    std::vector<request> requests;
};

frame_list make_frames(const frames& texts)
{
    frame_list list;
    for (const auto& text : texts)
        list.emplace_back(text.data(), text.size());
    return list;
}

class ConnectionManagerTest : public ::testing::Test
{
protected:
    // May be called more than once on the same manager; every bound endpoint records into the same
    // Served.
    void bind(const std::string& endpoint)
    {
        manager->bind(endpoint, [this](const client_connection& from, message_iterator& iter)
                      { served.add(from, iter); });
    }

    // Declared before the manager, so it is destroyed after it.
    zmq::context_t context{1, 1023};
    Served served;
    std::unique_ptr<connection_manager> manager = std::make_unique<connection_manager>(&context, 3, nullptr);
};

TEST_F(ConnectionManagerTest, ServesRequestsAndCarriesRepliesSentLaterFromAnotherThread)
{
    const test::reserved_tcp_endpoint tcp;
    // The same checks run over inproc and over TCP.
    const std::string endpoints[] = {"inproc://served", tcp.get()};
    // Served keeps the requests from every endpoint, so the count carries over: on the TCP pass,
    // wait_for(2) is needed.
    std::size_t count = 0;
    for (const std::string& endpoint : endpoints)
    {
        SCOPED_TRACE(endpoint);
        bind(endpoint);
        RawPeer client(context, zmq::socket_type::dealer);
        client.socket.connect(endpoint);
        const std::string event_id("\x01\x00\xff", 3); // echoed as it is, whatever its length
        // The dealer supplies the empty delimiter itself; the handler must see only the last two
        // frames as the body.
        client.send({"", event_id, "header", "payload"});
        const Served::request request = served.wait_for(++count);
        EXPECT_EQ(request.from.get_event_id(), event_id);
        EXPECT_EQ(request.body, (frames{"header", "payload"}));

        // The reply goes out from a new thread after the handler has returned, through a copy of
        // the connection.
        std::thread later(
            [from = request.from]
            {
                frame_list reply = make_frames({"answer header", "answer"});
                from.reply(reply);
            });
        later.join();
        // The client gets back the delimiter and the same event id, ahead of the reply frames.
        EXPECT_EQ(client.receive(), (frames{"", event_id, "answer header", "answer"}));
    }
}

TEST_F(ConnectionManagerTest, MalformedRequestsAreDroppedAndTheBrokerGoesOn)
{
    bind("inproc://served");
    RawPeer client(context, zmq::socket_type::dealer);
    client.socket.connect("inproc://served");
    // A first frame that is not empty: this message must be dropped.
    client.send({"not empty", "id", "h", "p"});
    client.send({""}); // ends before its event id
    client.send({"", "id", "h", "p"});
    // Only the third message may be the first request that the handler sees.
    const Served::request request = served.wait_for(1);
    EXPECT_EQ(request.from.get_event_id(), "id");
    EXPECT_EQ(request.body, (frames{"h", "p"}));
    // A round trip behind them: nothing else reached the handler.
    client.send({"", "id2"});
    // If either malformed message had reached the handler, the second request would not carry
    // "id2". The size check then rules out anything beyond the two requests.
    EXPECT_EQ(served.wait_for(2).from.get_event_id(), "id2");
    EXPECT_EQ(served.size(), 2u);
}

TEST_F(ConnectionManagerTest, BusyPortIsReportedToTheCallerAndUsesNoSocketId)
{
    // The router holds the port, so the manager's bind on the same endpoint must fail.
    RawPeer holder(context, zmq::socket_type::router);
    holder.socket.bind("tcp://127.0.0.1:*");
    const std::string endpoint = holder.socket.get(zmq::sockopt::last_endpoint);
    try
    {
        bind(endpoint);
        FAIL() << "bind succeeded on a busy port";
    }
    catch (const zmq::error_t& error)
    {
        // The failure reaches the caller as the ZeroMQ error itself.
        EXPECT_EQ(error.num(), EADDRINUSE);
    }

    bind("inproc://served");
    RawPeer client(context, zmq::socket_type::dealer);
    client.socket.connect("inproc://served");
    client.send({"", "id", "h", "p"});
    // The first successful bind still gets socket id 0, so the failed bind used up no id.
    EXPECT_EQ(served.wait_for(1).from.get_socket_id(), 0u);
}

TEST_F(ConnectionManagerTest, ConnectionsGetTheirOwnSocketsAndIdsInOrder)
{
    // The failed connect uses up no connection id either: the first real connection below gets 0.
    EXPECT_THROW(manager->connect("no endpoint at all"), zmq::error_t);
    RawPeer server(context, zmq::socket_type::router);
    server.socket.bind("inproc://server");
    const connection first = manager->connect("inproc://server");
    const connection second = manager->connect("inproc://server");
    EXPECT_EQ(first.get_connection_id(), 0u);
    EXPECT_EQ(second.get_connection_id(), 1u);

    std::set<std::string> identities;
    for (const connection& each : {first, second})
    {
        frame_list request = make_frames({"h", "p"});
        each.send_request(request, -1, [](connection_manager::status, message_iterator&) {});
        const frames received = server.receive();
        // The router sees identity, empty delimiter, an 8-byte event id, header and payload.
        ASSERT_EQ(received.size(), 5u);
        EXPECT_EQ(received[1], "");
        EXPECT_EQ(received[2].size(), 8u);
        identities.insert(received[0]);
    }
    // Two different routing identities mean two different sockets.
    EXPECT_EQ(identities.size(), 2u);
}

TEST_F(ConnectionManagerTest, EventIdsAreDistinct)
{
    RawPeer server(context, zmq::socket_type::router);
    server.socket.bind("inproc://server");
    const connection link = manager->connect("inproc://server");
    std::set<std::string> ids;
    for (int i = 0; i < 200; ++i)
    {
        frame_list request = make_frames({"h", "p"});
        link.send_request(request, -1, [](connection_manager::status, message_iterator&) {});
        // Frame 2 is the event id; the set has 200 entries only if none repeats.
        ids.insert(server.receive().at(2));
    }
    EXPECT_EQ(ids.size(), 200u);
}

TEST_F(ConnectionManagerTest, StartHookRunsOnceOnEveryWorkerAndClosuresRunOnWorkers)
{
    std::mutex mutex;
    std::set<std::thread::id> hooked;
    std::atomic<int> hook_runs{0};
    // Assigning the new manager destroys the default one from the fixture first.
    manager = std::make_unique<connection_manager>(&context, 3,
                                                   [&]
                                                   {
                                                       ++hook_runs;
                                                       std::lock_guard lock(mutex);
                                                       hooked.insert(std::this_thread::get_id());
                                                   });
    // Checked right after construction without waiting, so every hook must already have run by the
    // time the constructor returns.
    EXPECT_EQ(hook_runs, 3);

    struct Run
    {
        std::thread::id thread;
        sync_event done;
    } run;
    // A captureless lambda, turned into a function pointer by the unary plus, is bound to its
    // argument by new_callback.
    manager->post_closure(new_callback(
        +[](Run* where)
        {
            where->thread = std::this_thread::get_id();
            where->done.signal();
        },
        &run));
    ASSERT_TRUE(run.done.wait_for(hang_guard));
    std::lock_guard lock(mutex);
    // Three hooks on three distinct threads, and the closure ran on one of them rather than on the
    // test's thread.
    EXPECT_EQ(hooked.size(), 3u);
    EXPECT_TRUE(hooked.count(run.thread));
    EXPECT_NE(run.thread, std::this_thread::get_id());
}

TEST_F(ConnectionManagerTest, APeersWatchRunsOnceItsConnectionEndsAndInprocPeersEndWithTheManager)
{
    const test::reserved_tcp_endpoint tcp;
    bind(tcp.get());
    bind("inproc://served");
    auto first = std::make_unique<RawPeer>(context, zmq::socket_type::dealer);
    first->socket.connect(tcp.get());
    RawPeer second(context, zmq::socket_type::dealer);
    second.socket.connect(tcp.get());
    RawPeer local(context, zmq::socket_type::dealer);
    local.socket.connect("inproc://served");
    first->send({"", "1", "h", "p"});
    first->send({"", "2", "h", "p"});
    // Waiting for the second request also guarantees that the first one is there.
    const std::uint64_t firstPeer = served.wait_for(2).from.get_peer();
    EXPECT_EQ(served.wait_for(1).from.get_peer(), firstPeer) << "one connection, one peer";
    second.send({"", "3", "h", "p"});
    const std::uint64_t secondPeer = served.wait_for(3).from.get_peer();
    local.send({"", "4", "h", "p"});
    const std::uint64_t localPeer = served.wait_for(4).from.get_peer();
    // A peer id of zero does not occur for a real connection.
    EXPECT_NE(firstPeer, 0u);
    EXPECT_NE(secondPeer, firstPeer);
    EXPECT_NE(localPeer, secondPeer);

    struct Watch
    {
        std::atomic<int> runs{0};
        sync_event done;
    };
    // Registers a watch that counts its runs and signals the test.
    auto watch = [&](std::uint64_t peer, Watch& into)
    {
        manager->watch_peer(peer, new_callback(
                                      +[](Watch* ended)
                                      {
                                          ended->runs.fetch_add(1);
                                          ended->done.signal();
                                      },
                                      &into));
    };
    Watch firstEnded, secondEnded, localEnded, afterEnd;
    watch(firstPeer, firstEnded);
    watch(secondPeer, secondEnded);
    watch(localPeer, localEnded);
    // Destroying the dealer closes its TCP connection; only the first peer's watch may fire.
    first.reset(); // its connection closes
    ASSERT_TRUE(firstEnded.done.wait_for(hang_guard));
    watch(firstPeer, afterEnd);
    ASSERT_TRUE(afterEnd.done.wait_for(hang_guard)) << "a peer already gone runs its watch at once";
    EXPECT_EQ(secondEnded.runs.load(), 0) << "still connected";
    EXPECT_EQ(localEnded.runs.load(), 0) << "still connected";

    // Destroying the manager ends the peers that are still connected, both TCP and inproc. The
    // counts of one also show that the first peer's watch did not run a second time.
    manager.reset();
    EXPECT_EQ(firstEnded.runs.load(), 1);
    EXPECT_EQ(secondEnded.runs.load(), 1);
    EXPECT_EQ(localEnded.runs.load(), 1);
}

TEST_F(ConnectionManagerTest, WithoutIdleWorkersWorkGoesRoundRobin)
{
    // Two workers, so that two gated closures occupy every worker.
    manager = std::make_unique<connection_manager>(&context, 2, nullptr);
    struct Slot
    {
        std::thread::id thread;
        sync_event started;
        sync_event* gate = nullptr;
    };
    sync_event gate;
    Slot slots[6];
    auto body = +[](Slot* slot)
    {
        sync_event* slot_gate = slot->gate; // the slot may be gone once it has signalled
        slot->thread = std::this_thread::get_id();
        slot->started.signal();
        if (slot_gate != nullptr)
            slot_gate->wait_for(hang_guard);
    };
    // Occupy both workers, then queue four more.
    slots[0].gate = slots[1].gate = &gate;
    // Each closure is posted only after the previous one has started, so the two end up on
    // different, busy workers.
    for (int i = 0; i < 2; ++i)
    {
        manager->post_closure(new_callback(body, &slots[i]));
        ASSERT_TRUE(slots[i].started.wait_for(hang_guard));
    }
    EXPECT_NE(slots[0].thread, slots[1].thread);
    for (int i = 2; i < 6; ++i)
        manager->post_closure(new_callback(body, &slots[i]));
    // The broker handles one thread's commands in order: once it answers this, all four are out.
    manager->connect("inproc://nowhere");
    // Releasing the gate frees both workers. The four queued closures were handed out while
    // neither worker was idle.
    gate.signal();
    for (int i = 2; i < 6; ++i)
        ASSERT_TRUE(slots[i].started.wait_for(hang_guard));
    // Round robin: closures 2 and 3 land on different workers, 4 follows 2 and 5 follows 3.
    EXPECT_NE(slots[2].thread, slots[3].thread);
    EXPECT_EQ(slots[2].thread, slots[4].thread);
    EXPECT_EQ(slots[3].thread, slots[5].thread);
}

TEST_F(ConnectionManagerTest, RunReturnsOnceTerminated)
{
    sync_event returned;
    std::thread runner(
        [&]
        {
            manager->run();
            returned.signal();
        });
    // May come before the runner has entered run; the test expects run to return in either order.
    manager->terminate();
    EXPECT_TRUE(returned.wait_for(hang_guard));
    runner.join();
    // A run after terminate must return straight away, or the test hangs here.
    manager->run(); // latched
}

TEST_F(ConnectionManagerTest, CallbackRunsOnceWithTheResponseOrTheDeadline)
{
    RawPeer server(context, zmq::socket_type::router);
    server.socket.bind("inproc://server");
    const connection link = manager->connect("inproc://server");
    struct Outcome
    {
        std::atomic<int> runs{0};
        std::atomic<connection_manager::status> status{};
        sync_event done;
    };
    Outcome answered;
    frame_list request = make_frames({"h", "p"});
    // A deadline of 60 s, far beyond the time the reply takes.
    link.send_request(request, 60000,
                      [&answered](connection_manager::status status, message_iterator& iter)
                      {
                          answered.status = status;
                          // Consumes the response frames it does not read.
                          iter.skip_rest();
                          ++answered.runs;
                          answered.done.signal();
                      });
    const frames received = server.receive();
    // The reply carries the request's event id in frame 2, which is how it is matched to this
    // call.
    server.send({received[0], "", received[2], "h", "p"});
    ASSERT_TRUE(answered.done.wait_for(hang_guard));
    EXPECT_EQ(answered.status, connection_manager::status::RESPONSE_RECEIVED);

    Outcome expired;
    frame_list second = make_frames({"h", "p"});
    // A deadline of 0 makes the call expire without any response.
    link.send_request(second, 0,
                      [&expired](connection_manager::status status, message_iterator& iter)
                      {
                          expired.status = status;
                          // The condition is true only when there are at least two frames, so on
                          // expiry the iterator may yield one frame at most.
                          EXPECT_FALSE(iter.has_more() && (iter.next(), true) && iter.has_more());
                          ++expired.runs;
                          expired.done.signal();
                      });
    ASSERT_TRUE(expired.done.wait_for(hang_guard));
    EXPECT_EQ(expired.status, connection_manager::status::DEADLINE_REACHED);
    // Destroying the manager must not run either callback again.
    manager.reset();
    EXPECT_EQ(answered.runs, 1);
    EXPECT_EQ(expired.runs, 1);
}
TEST_F(ConnectionManagerTest, AnsweredCallsLeaveNoDeadlineTimerBehind)
{
    RawPeer server(context, zmq::socket_type::router);
    server.socket.bind("inproc://server");
    const connection link = manager->connect("inproc://server");
    constexpr int calls = 50;
    std::atomic<int> answered{0};
    sync_event all_answered;
    for (int i = 0; i < calls; ++i)
    {
        frame_list request = make_frames({"h", "p"});
        // A 600 s deadline, so that no call expires; each call is answered at once.
        link.send_request(request, 600000,
                          [&](connection_manager::status, message_iterator&)
                          {
                              if (++answered == calls)
                                  all_answered.signal();
                          });
        const frames received = server.receive();
        server.send({received[0], "", received[2], "h", "p"});
    }
    ASSERT_TRUE(all_answered.wait_for(hang_guard));
    // Once every call is answered, neither a call nor its deadline timer is left.
    const connection_manager::statistics after = manager->get_statistics();
    EXPECT_EQ(after.pending_calls, 0u);
    EXPECT_EQ(after.pending_timers, 0u);

    // A call left unanswered shows that the counters do count: one pending call and one timer.
    frame_list unanswered = make_frames({"h", "p"});
    link.send_request(unanswered, 600000, [](connection_manager::status, message_iterator&) {});
    // Receiving the request first makes sure it has been sent before the statistics are read.
    server.receive();
    const connection_manager::statistics waiting = manager->get_statistics();
    EXPECT_EQ(waiting.pending_calls, 1u);
    EXPECT_EQ(waiting.pending_timers, 1u);
}
TEST_F(ConnectionManagerTest, PeersAnnouncingFramesOverTheLimitAreDisconnectedAndNothingIsKept)
{
    const test::reserved_tcp_endpoint tcp;
    const std::string& endpoint = tcp.get();
    bind(endpoint);
    // Stay connected while memory is measured: a dropped connection would give its buffer back.
    constexpr std::size_t body_limit = 32u << 20;
    // The peers stay alive until memory has been measured.
    std::vector<std::unique_ptr<ZmtpPeer>> peers;
    const std::size_t before = resident_bytes();
    // The claims range from one byte over max_message_size up to the largest 64-bit size.
    const std::uint64_t claims[] = {static_cast<std::uint64_t>(max_message_size) + 1, 1ull << 30, 1ull << 40,
                                    ~0ull};
    for (const std::uint64_t claim : claims)
    {
        SCOPED_TRACE(claim);
        peers.push_back(std::make_unique<ZmtpPeer>(ZmtpPeer::connect_to(endpoint)));
        peers.back()->handshake("DEALER");
        peers.back()->announce_frame(claim);
        // Each peer must be cut off before it has sent 32 MiB of body.
        EXPECT_TRUE(peers.back()->closed_before_taking(body_limit));
    }
    // The resident memory of all four announcements together must stay under that same 32 MiB.
    EXPECT_LT(resident_bytes(), before + body_limit);
    peers.clear();

    // The server socket goes on serving.
    RawPeer client(context, zmq::socket_type::dealer);
    client.socket.connect(endpoint);
    client.send({"", "id", "h", "p"});
    // The first request served is this one; the size check confirms that nothing from the hostile
    // peers reached the handler.
    EXPECT_EQ(served.wait_for(1).body, (frames{"h", "p"}));
    EXPECT_EQ(served.size(), 1u);
}

TEST_F(ConnectionManagerTest, AServerAnnouncingAFrameOverTheLimitIsDisconnected)
{
    // A plain listener; the zeroed port lets the system choose one.
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), length), 0);
    ASSERT_EQ(::listen(listener, 4), 0);
    // Reads back the port that bind assigned.
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
    manager->connect("tcp://127.0.0.1:" + std::to_string(ntohs(address.sin_port)));
    pollfd item{listener, POLLIN, 0};
    // Waits until the manager's outgoing connection is pending on the listener.
    ASSERT_EQ(::poll(&item, 1, static_cast<int>(hang_guard.count())), 1);
    ZmtpPeer server(::accept(listener, nullptr, nullptr));
    // Plays a ROUTER server and announces a 1 TiB frame (1 << 40 bytes).
    server.handshake("ROUTER");
    server.announce_frame(1ull << 40);
    // The manager, as the client here, must drop the connection within 32 MiB of body.
    EXPECT_TRUE(server.closed_before_taking(32u << 20));
    ::close(listener);
}
} // namespace
} // namespace zmqrpc
