/*
 * Drives the RPC server from raw dealer peers over in-process and loopback TCP sockets, sending
 * hand-built frames and checking each answer frame by frame. A request is an empty delimiter, the
 * event id as le64 encodes it, a serialised rpc_request_header and one payload frame; an answer
 * repeats the delimiter and id, then carries a response header and a payload. The fixture builds
 * an application on the test's own context with one worker, registers an ObjectServiceDouble on a
 * server and binds it before the peer connects. After a request, a probe GetID that is answered at
 * once shows whether an earlier answer was sent, without waiting on a timeout. The last test swaps
 * in a gated service on three workers to check that a quick call is not held behind a slow
 * handler.
 */
#include "zmqrpc/server.h"

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "ProtocolLogCapture.h"
#include "RawPeer.h"
#include "ServiceDoubles.h"

namespace zmqrpc
{
namespace
{
using test::frames;
using test::le64;
using test::ObjectServiceDouble;
using test::RawPeer;
using ZelmProtocolMessage::GetIDRequest;
using ZelmProtocolMessage::GetIDResponse;

// Sets only service and method, so every other header field keeps its protobuf default.
std::string request_header(const std::string& service, const std::string& method)
{
    rpc_request_header header;
    header.set_service(service);
    header.set_method(method);
    return header.SerializeAsString();
}

// The tests expect the double to answer GetID with the path's length plus its offset: "a/b/c"
// gives 5, "xy" gives 2, and "abc" on a double built with 1000 gives 1003.
std::string get_id(const std::string& path)
{
    GetIDRequest request;
    request.set_object_path(path);
    return request.SerializeAsString();
}

// status stays -1 when the message cannot be read, the same value the dispatch table uses for "no
// answer".
struct Answer
{
    int status = -1;
    int application_error = 0;
    std::string error;
    std::string payload;
};

/** Reads an answer from its header and payload frames after the delimiter and the event id. */
Answer parse_answer(const frames& message)
{
    Answer answer;
    // The early return also guards the indexing below, since message[2] and message[3] would be
    // out of range on a shorter message.
    EXPECT_EQ(message.size(), 4u);
    if (message.size() != 4)
        return answer;
    // Only the delimiter is checked here; callers compare message[1] with the id they sent.
    EXPECT_EQ(message[0], "");
    rpc_response_header header;
    // An empty header frame parses as all defaults, which is how a zero-byte success header reads
    // back as status OK.
    EXPECT_TRUE(header.ParseFromString(message[2]));
    answer.status = header.status();
    answer.application_error = header.application_error();
    answer.error = header.error();
    answer.payload = message[3];
    return answer;
}

class ServerTest : public ::testing::Test
{
protected:
    ServerTest()
    {
        // One worker handles requests in the order they came, so an answer that was never sent is
        // seen to be missing once the next request's answer arrives.
        application_options options;
        options.context = &context;
        options.worker_threads = 1;
        app = std::make_unique<application>(options);
        rpc_server = std::make_unique<server>(*app);
        rpc_server->register_service(&objects);
        rpc_server->bind("inproc://server");
        peer.socket.connect("inproc://server");
    }

    // Left to declaration order, rpc_server would be destroyed before app; the explicit resets
    // make the application go first.
    ~ServerTest() override
    {
        app.reset(); // no request is handled after this
        rpc_server.reset();
    }

    /** Sends a GetID request that is answered at once, and checks that its answer comes next. */
    void expect_next_answer_is_probe(RawPeer& client, std::uint64_t id)
    {
        // The "probe" path is answered at once by the double, so its answer arrives without any
        // gate or kept reply.
        client.send({"", le64(id), request_header("ObjectService", "GetID"), get_id("probe")});
        const frames message = client.receive();
        ASSERT_EQ(message.size(), 4u);
        // With one worker handling requests in arrival order, any other id here means an earlier
        // request got an answer that should not exist, or got it late.
        EXPECT_EQ(message[1], le64(id)) << "an answer came before the probe's";
    }

    // One I/O thread and a limit of 1023 sockets; app and peers share this context, as inproc
    // endpoints require.
    zmq::context_t context{1, 1023};
    // Declared before app and rpc_server, so the registered service outlives both.
    ObjectServiceDouble objects;
    std::unique_ptr<application> app;
    std::unique_ptr<server> rpc_server;
    // The socket is created during member initialisation, before the constructor body binds; it
    // connects only after the bind.
    RawPeer peer{context, zmq::socket_type::dealer};
};

TEST_F(ServerTest, DispatchOutcomes)
{
    // The header carries its own event id and deadline; the answer must still echo the id from the
    // frame, and the deadline must not stop the call.
    rpc_request_header with_ignored_fields;
    with_ignored_fields.set_event_id(77);
    with_ignored_fields.set_deadline(5);
    with_ignored_fields.set_service("ObjectService");
    with_ignored_fields.set_method("GetID");

    constexpr int none = -1; // no answer at all
    // Each row is a request tail and the answer expected for it; a status of none means the server
    // sends nothing, and only the probe that follows is answered.
    struct Case
    {
        const char* name;
        frames tail; // the frames after the event id
        int status;
        int application_error;
        std::string error;
        std::string payload;
    };
    const std::string get_id_header = request_header("ObjectService", "GetID");
    // "a/b/c" has five characters, hence object id 5.
    GetIDResponse length_five;
    length_five.set_object_id(5);
    // The "bytes" and "unserialisable" rows check the double's own answers for those paths, -9 and
    // "could not answer" included; the last three rows have the wrong number of frames and expect
    // silence.
    const Case cases[] = {
        {"valid request",
         {get_id_header, get_id("a/b/c")},
         rpc::status::OK,
         0,
         "",
         length_five.SerializeAsString()},
        {"empty payload is a default request", {get_id_header, ""}, rpc::status::OK, 0, "", ""},
        {"event id and deadline in the header are ignored",
         {with_ignored_fields.SerializeAsString(), get_id("a/b/c")},
         rpc::status::OK,
         0,
         "",
         length_five.SerializeAsString()},
        {"unparsable header",
         {"\xff\xff", ""},
         rpc::status::APPLICATION_ERROR,
         rpc_response_header::INVALID_HEADER,
         "",
         ""},
        {"header names not UTF-8",
         {request_header("Object\xffService", "GetID"), ""},
         rpc::status::APPLICATION_ERROR,
         rpc_response_header::INVALID_HEADER,
         "",
         ""},
        {"header string longer than the frame",
         {std::string("\x1a\xff\xff\xff\xff\x07"
                      "ObjectService",
                      19),
          ""},
         rpc::status::APPLICATION_ERROR,
         rpc_response_header::INVALID_HEADER,
         "",
         ""},
        {"raw bytes answered through the channel",
         {get_id_header, get_id("bytes")},
         rpc::status::OK,
         0,
         "",
         std::string("\0raw", 4)},
        {"service differs only in case",
         {request_header("objectservice", "GetID"), ""},
         rpc::status::APPLICATION_ERROR,
         rpc_response_header::NO_SUCH_SERVICE,
         "",
         ""},
        {"package-qualified service name",
         {request_header("ZelmProtocolMessage.ObjectService", "GetID"), ""},
         rpc::status::APPLICATION_ERROR,
         rpc_response_header::NO_SUCH_SERVICE,
         "",
         ""},
        {"unknown method",
         {request_header("ObjectService", "GetId"), ""},
         rpc::status::APPLICATION_ERROR,
         rpc_response_header::NO_SUCH_METHOD,
         "",
         ""},
        {"payload is not a request",
         {get_id_header, "\xff\xff\xff"},
         rpc::status::APPLICATION_ERROR,
         rpc_response_header::INVALID_MESSAGE,
         "",
         ""},
        {"payload string is not UTF-8",
         {get_id_header, std::string("\x0a\x02\xff\xfe", 4)},
         rpc::status::APPLICATION_ERROR,
         rpc_response_header::INVALID_MESSAGE,
         "",
         ""},
        {"payload string longer than the frame",
         {get_id_header, std::string("\x0a\x05"
                                     "ab",
                                     4)},
         rpc::status::APPLICATION_ERROR,
         rpc_response_header::INVALID_MESSAGE,
         "",
         ""},
        {"payload string with a negative length",
         {get_id_header, std::string("\x0a\xff\xff\xff\xff\x0f", 6)},
         rpc::status::APPLICATION_ERROR,
         rpc_response_header::INVALID_MESSAGE,
         "",
         ""},
        {"rpc not overridden",
         {request_header("ObjectService", "HasValue"), ""},
         rpc::status::APPLICATION_ERROR,
         rpc_response_header::METHOD_NOT_IMPLEMENTED,
         "Method HasValue() not implemented.",
         ""},
        {"response that cannot be serialised, then an error answer",
         {get_id_header, get_id("unserialisable")},
         rpc::status::APPLICATION_ERROR,
         -9,
         "could not answer",
         ""},
        {"nothing after the event id", {}, none, 0, "", ""},
        {"header without payload", {get_id_header}, none, 0, "", ""},
        {"two payload frames", {get_id_header, get_id("a"), get_id("b")}, none, 0, "", ""},
    };
    // Ids run from 1 to 19 across the cases, so each answer can be matched to its own request.
    std::uint64_t id = 1;
    for (const Case& each : cases)
    {
        SCOPED_TRACE(each.name);
        const std::uint64_t case_id = id++;
        // Every request starts with the empty delimiter and the case's id; the tail then supplies
        // zero or more frames.
        frames request{"", le64(case_id)};
        request.insert(request.end(), each.tail.begin(), each.tail.end());
        peer.send(request);
        // For silent cases nothing is read here; the probe below must then be the very next
        // answer, which proves nothing was sent for the case.
        if (each.status != none)
        {
            const frames message = peer.receive();
            ASSERT_EQ(message.size(), 4u);
            EXPECT_EQ(message[1], le64(case_id)); // echoed unchanged
            const Answer answer = parse_answer(message);
            EXPECT_EQ(answer.status, each.status);
            EXPECT_EQ(answer.application_error, each.application_error);
            EXPECT_EQ(answer.error, each.error);
            EXPECT_EQ(answer.payload, each.payload); // present and empty on errors
            if (each.status == rpc::status::OK)
            {
                EXPECT_EQ(message[2], ""); // a success header is zero bytes long
            }
        }
        // Probe ids start at 1001 and can never collide with a case id.
        expect_next_answer_is_probe(peer, 1000 + case_id);
    }
}

TEST_F(ServerTest, AnswersSentLaterFromAnotherThreadReachTheirOwnPeers)
{
    // A second peer on the same endpoint, so each answer must be routed back to the peer that
    // asked.
    RawPeer other(context, zmq::socket_type::dealer);
    other.socket.connect("inproc://server");
    const std::string header = request_header("ObjectService", "GetID");
    // One after the other: the server socket takes turns between its peers.
    peer.send({"", le64(1), header, get_id("later")});
    // The double keeps the reply for "later" instead of answering; take_kept hands it over, so
    // peer's reply is kept[0].
    std::vector<reply<GetIDResponse>> kept = objects.take_kept(1);
    other.send({"", le64(2), header, get_id("later")});
    // other's reply is appended as kept[1].
    kept.push_back(objects.take_kept(1).at(0));

    // The worker is free while the replies wait.
    expect_next_answer_is_probe(peer, 3);

    // The replies are answered from a thread that is not a worker, in reverse order: other's
    // success first, then peer's error.
    std::thread answering(
        [&kept]
        {
            GetIDResponse response;
            response.set_object_id(42);
            kept[1].send(response);
            kept[0].Error(-17, "own failure");
        });
    // Joining before the checks makes the replied flags, set by send and Error, visible here.
    answering.join();
    EXPECT_TRUE(kept[0].replied);
    EXPECT_TRUE(kept[1].replied);

    // other gets only its own answer, id 2 with object id 42; peer's probe answer was already read
    // above.
    const frames second = other.receive();
    ASSERT_EQ(second.size(), 4u);
    EXPECT_EQ(second[1], le64(2));
    GetIDResponse parsed;
    ASSERT_TRUE(parsed.ParseFromString(parse_answer(second).payload));
    EXPECT_EQ(parsed.object_id(), 42);

    // peer's next answer is the error, with the code and text given to Error.
    const frames first = peer.receive();
    ASSERT_EQ(first.size(), 4u);
    EXPECT_EQ(first[1], le64(1));
    const Answer failure = parse_answer(first);
    EXPECT_EQ(failure.status, rpc::status::APPLICATION_ERROR);
    EXPECT_EQ(failure.application_error, -17);
    EXPECT_EQ(failure.error, "own failure");
}

TEST_F(ServerTest, ASecondServiceOfTheSameNameReplacesTheFirst)
{
    // This double answers with the path length plus 1000.
    ObjectServiceDouble replacement(1000);
    app.reset(); // registration happens before binding: start again
    rpc_server.reset();
    // worker_threads is left at its default here.
    application_options options;
    options.context = &context;
    app = std::make_unique<application>(options);
    rpc_server = std::make_unique<server>(*app);
    // Both doubles register under the same service name; the later one wins, so "abc" answers 3 +
    // 1000 = 1003.
    rpc_server->register_service(&objects);
    rpc_server->register_service(&replacement);
    rpc_server->bind("inproc://second");

    RawPeer client(context, zmq::socket_type::dealer);
    client.socket.connect("inproc://second");
    client.send({"", le64(1), request_header("ObjectService", "GetID"), get_id("abc")});
    GetIDResponse parsed;
    ASSERT_TRUE(parsed.ParseFromString(parse_answer(client.receive()).payload));
    EXPECT_EQ(parsed.object_id(), 1003);
    app.reset(); // before the replacement goes
}

TEST_F(ServerTest, ServesOnLoopbackTcpAndReportsABusyPort)
{
    const test::reserved_tcp_endpoint tcp;
    const std::string& endpoint = tcp.get();
    // The first bind on the reserved endpoint succeeds.
    rpc_server->bind(endpoint);
    try
    {
        // A second bind on the same endpoint must throw zmq::error_t with EADDRINUSE; FAIL runs
        // only if it does not throw.
        rpc_server->bind(endpoint);
        FAIL() << "bound a busy port";
    }
    catch (const zmq::error_t& error)
    {
        EXPECT_EQ(error.num(), EADDRINUSE);
    }

    // Over TCP the frames are the same as over inproc; "xy" answers 2.
    RawPeer client(context, zmq::socket_type::dealer);
    client.socket.connect(endpoint);
    client.send({"", le64(9), request_header("ObjectService", "GetID"), get_id("xy")});
    const frames message = client.receive();
    ASSERT_EQ(message.size(), 4u);
    EXPECT_EQ(message[1], le64(9));
    GetIDResponse parsed;
    ASSERT_TRUE(parsed.ParseFromString(parse_answer(message).payload));
    EXPECT_EQ(parsed.object_id(), 2);
}
TEST_F(ServerTest, RefusedFramesAreCountedNotLogged)
{
    // Made before the capture: serialising text that is not UTF-8 logs here too.
    const std::string bad_header = request_header("Object\xffService", "GetID");
    // Its path string is not UTF-8 either, so it is serialised before the capture for the same
    // reason as bad_header.
    ZelmProtocolMessage::GetMultipleDigestsRequest nested;
    nested.add_object_path()->set_path("\xc3\x28");
    const std::string bad_nested = nested.SerializeAsString();
    const std::string digests = request_header("ObjectService", "GetMultipleDigests");

    // Only log lines written from here on are collected.
    test::ProtocolLogCapture log;
    constexpr int rounds = 20;
    std::uint64_t id = 0;
    // Each round sends three requests the server refuses: a bad header, a bad nested payload and a
    // request with no payload, so 20 rounds must count 60 refused frames.
    for (int i = 0; i < rounds; ++i)
    {
        peer.send({"", le64(++id), bad_header, get_id("x")});
        EXPECT_EQ(parse_answer(peer.receive()).application_error, rpc_response_header::INVALID_HEADER);
        peer.send({"", le64(++id), digests, bad_nested});
        EXPECT_EQ(parse_answer(peer.receive()).application_error, rpc_response_header::INVALID_MESSAGE);
        peer.send({"", le64(++id), digests}); // no payload: no answer either
    }
    // The probe's answer shows that the last payload-less request got no reply and that every
    // request was handled before the statistics are read.
    expect_next_answer_is_probe(peer, ++id);
    EXPECT_EQ(log.messages(), std::vector<std::string>());
    EXPECT_EQ(app->get_connection_manager().get_statistics().refused_frames, 3u * rounds);
}

/** GetID that runs as its path says: "hold" and "slow" wait for their gates, "pair" until two pair calls
    run at once, anything else answers at once. The answer is 1 when the wait ended as meant, 0 when it
    gave up. */
class GatedService : public ZelmProtocolMessage::ObjectService
{
public:
    // Counts the call under its path, then waits under the lock with a hang_guard limit; wait_for
    // returns false on timeout, which becomes object id 0. The answer is sent after the lock is
    // released.
    void GetID(const GetIDRequest& request, reply<GetIDResponse> answer) override
    {
        const std::string& path = request.object_path();
        bool met = true;
        {
            std::unique_lock lock(mutex_);
            // running_ counts calls that have started on a path; it is never lowered.
            ++running_[path];
            // Wakes wait_running and any "pair" call waiting for its partner.
            changed_.notify_all();
            if (path == "hold" || path == "slow")
                met = changed_.wait_for(lock, test::hang_guard, [&] { return open_.count(path) != 0; });
            else if (path == "pair")
                met = changed_.wait_for(lock, test::hang_guard, [&] { return running_["pair"] >= 2; });
        }
        GetIDResponse response;
        response.set_object_id(met ? 1 : 0);
        answer.send(response);
    }

    // Fails the expectation, naming the path, if count calls have not started within hang_guard.
    void wait_running(const std::string& path, int count)
    {
        std::unique_lock lock(mutex_);
        EXPECT_TRUE(changed_.wait_for(lock, test::hang_guard, [&] { return running_[path] >= count; }))
            << path;
    }

    // A gate stays open once set, so later calls on that path pass straight through.
    void open(const std::string& gate)
    {
        std::lock_guard lock(mutex_);
        open_.insert(gate);
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    // operator[] creates missing entries at 0, so reading a path that never ran counts as no
    // calls.
    std::map<std::string, int> running_;
    std::set<std::string> open_;
};

// 1 means the handler's wait ended as meant, 0 that it timed out.
std::int64_t answered_id(const frames& message)
{
    GetIDResponse response;
    EXPECT_TRUE(response.ParseFromString(parse_answer(message).payload));
    return response.object_id();
}

TEST(ServerSchedulingTest, AFastCallBesideASlowHandlerAfterABurstDoesNotWaitForIt)
{
    zmq::context_t context{1, 1023};
    GatedService service;
    application_options options;
    options.context = &context;
    // Three workers, so three "hold" calls occupy all of them.
    options.worker_threads = 3;
    auto app = std::make_unique<application>(options);
    server rpc_server(*app);
    rpc_server.register_service(&service);
    rpc_server.bind("inproc://gated");
    RawPeer peer(context, zmq::socket_type::dealer);
    peer.socket.connect("inproc://gated");
    std::uint64_t id = 0;
    // Ids rise from 1 with each call.
    const auto call = [&](const std::string& path) {
        peer.send({"", le64(++id), request_header("ObjectService", "GetID"), get_id(path)});
    };
    // Polls the connection manager's statistics every millisecond; a failing ASSERT_LT returns
    // from the lambda, which ends the poll once hang_guard has passed.
    const auto wait_for_broker = [&](auto condition)
    {
        const auto give_up = std::chrono::steady_clock::now() + test::hang_guard;
        while (!condition(app->get_connection_manager().get_statistics()))
        {
            ASSERT_LT(std::chrono::steady_clock::now(), give_up);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    };

    // The burst: every worker busy, and two more calls queued to each of them in turn.
    for (int i = 0; i < 3; ++i)
        call("hold");
    // Until all three holds run, the quick calls below could still reach an idle worker.
    service.wait_running("hold", 3);
    for (int i = 0; i < 6; ++i)
        call("quick");
    // Nine is the three running holds plus the six quick calls.
    wait_for_broker([](const connection_manager::statistics& now) { return now.queued_commands == 9; });
    // Opening the gate lets every hold answer 1; the quick calls answer at once after them.
    service.open("hold");
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(answered_id(peer.receive()), 1);
    // Each worker reported three commands done, and counts as idle once.
    wait_for_broker([](const connection_manager::statistics& now)
                    { return now.queued_commands == 0 && now.idle_workers == 3; });

    // "slow" takes one worker, which it keeps until its gate opens.
    call("slow");
    service.wait_running("slow", 1);
    // Each pair call answers 1 only if both run at once, so they must land on the two free
    // workers; had one queued behind "slow", the other would time out and answer 0.
    call("pair");
    call("pair");
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(answered_id(peer.receive()), 1) << "a fast call waited behind the slow handler";
    // Only now can "slow" finish, and it answers last.
    service.open("slow");
    EXPECT_EQ(answered_id(peer.receive()), 1);
    // Resetting app here makes it go before rpc_server, which as a later-declared local would
    // otherwise be destroyed first.
    app.reset();
}
} // namespace
} // namespace zmqrpc
