#include "zmqrpc/rpc_channel.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

#include "ProtocolLogCapture.h"
#include "RawPeer.h"
#include "ServiceDoubles.h"
#include "zmqrpc/application.h"

namespace zmqrpc
{
namespace
{
using test::Completion;
using test::frames;
using test::RawPeer;

std::string serialized(const google::protobuf::Message& message)
{
    return message.SerializeAsString();
}

// The status arrives as a plain int and is cast, so a case can send a status outside the enum,
// such as 42.
std::string error_header(int status, int application_error, const std::string& text)
{
    rpc_response_header header;
    header.set_status(static_cast<rpc_response_header::status_code>(status));
    header.set_application_error(application_error);
    header.set_error(text);
    return serialized(header);
}

class RpcChannelTest : public ::testing::Test
{
protected:
    RpcChannelTest()
    {
        // The peer binds before the application exists, so the channel's connect finds the
        // endpoint already there.
        peer.socket.bind("inproc://server");
        application_options options;
        options.context = &context;
        app = std::make_unique<application>(options);
        // create_rpc_channel hands back the base type; release moves ownership into the fixture's
        // pointer to the implementation type.
        channel.reset(static_cast<rpc_channel_impl*>(app->create_rpc_channel("inproc://server").release()));
    }

    ~RpcChannelTest() override
    {
        // The channel goes before the application it was made from.
        channel.reset();
        app.reset();
    }

    /** Sends a bytes call and returns the request as the peer received it. */
    frames send(rpc& call, const std::string& request, std::string* response, closure* done = nullptr)
    {
        channel->call_method_bytes("ObjectService", "SetValue", request, response, &call, done);
        return peer.receive();
    }

    /** Answers a received request with the given frames after the event id. */
    void answer(const frames& request, const frames& tail)
    {
        // Frame 0 is the identity the ROUTER needs to route the reply and frame 2 the event id the
        // channel matches a pending call by.
        frames reply{request.at(0), "", request.at(2)};
        reply.insert(reply.end(), tail.begin(), tail.end());
        peer.send(reply);
    }

    zmq::context_t context{1, 1023};
    RawPeer peer{context, zmq::socket_type::router};
    std::unique_ptr<application> app;
    std::unique_ptr<rpc_channel_impl> channel;
};

TEST_F(RpcChannelTest, RequestTravelsAsFourFramesAndOkResponseFillsTheMessage)
{
    rpc call;
    call.set_deadline_ms(60000);
    rpc_request_header request; // any message serves as a payload
    request.set_method("payload");
    rpc_response_header response;
    channel->call_method_full("ObjectService", "SetValue", &request, std::string(), &response, nullptr, &call,
                              nullptr);
    EXPECT_EQ(call.get_status(), rpc::status::ACTIVE);
    const frames received = peer.receive();
    ASSERT_EQ(received.size(), 5u); // identity, then the four frames
    EXPECT_EQ(received[1], "");
    EXPECT_EQ(received[2].size(), 8u);
    rpc_request_header expected_header;
    expected_header.set_service("ObjectService");
    expected_header.set_method("SetValue");
    // Expected header carries only service and method, so any other field the channel wrote would
    // make the bytes differ.
    EXPECT_EQ(received[3], serialized(expected_header)); // only service and method are written
    EXPECT_EQ(received[4], serialized(request));

    rpc_response_header payload;
    payload.set_error("pong");
    // The empty first tail frame is the header; the second frame is parsed into the response
    // message, so its error field arrives as "pong".
    answer(received, {"", serialized(payload)}); // a success header is zero bytes long
    call.wait();
    EXPECT_EQ(call.get_status(), rpc::status::OK);
    EXPECT_EQ(call.get_application_error_code(), 0);
    EXPECT_EQ(response.error(), "pong");
    EXPECT_EQ(call.to_string(), "status: OK");
    call.wait(); // a completed call's event stays signalled
}

TEST_F(RpcChannelTest, BytesCallsCarryRawPayloadsAndEmptyRequestsAnEmptyFrame)
{
    rpc call;
    std::string response = "stale";
    const frames received = send(call, "", &response);
    ASSERT_EQ(received.size(), 5u);
    EXPECT_EQ(received[4], "");
    // Built with an explicit length of 5 so the leading NUL and the 0xff byte stay in the string
    // and show that bytes pass through unchanged.
    answer(received, {"", std::string("\0raw\xff", 5)});
    call.wait();
    EXPECT_EQ(call.get_status(), rpc::status::OK);
    EXPECT_EQ(response, std::string("\0raw\xff", 5));
}

TEST_F(RpcChannelTest, ResponseOutcomes)
{
    rpc_response_header valid_payload;
    valid_payload.set_error("x");
    struct Case
    {
        const char* name;
        frames tail; // frames after the event id
        int status;
        int application_error;
        std::string text;
        std::string description;
    };
    // Status 4 is the one printed as APPLICATION_ERROR. A peer claiming status 5 or 42 still ends
    // as status 4 with the peer's own code; an error header without payload keeps its code -3; any
    // header or payload that fails to parse, including text that is not valid UTF-8 and an OK
    // header with no payload after it, yields -4.
    const Case cases[] = {
        {"no such service", {error_header(4, -2, ""), ""}, 4, -2, "", "status: APPLICATION_ERROR(-2)"},
        {"not implemented",
         {error_header(4, -5, "Method Ping() not implemented."), ""},
         4,
         -5,
         "Method Ping() not implemented.",
         "status: APPLICATION_ERROR(-5): Method Ping() not implemented."},
        {"service's own code",
         {error_header(4, 17, "busy"), ""},
         4,
         17,
         "busy",
         "status: APPLICATION_ERROR(17): busy"},
        {"peer claims a deadline", {error_header(5, -1, ""), ""}, 4, -1, "", "status: APPLICATION_ERROR(-1)"},
        {"status outside the enum", {error_header(42, 3, ""), ""}, 4, 3, "", "status: APPLICATION_ERROR(3)"},
        {"error header without payload",
         {error_header(4, -3, "")},
         4,
         -3,
         "",
         "status: APPLICATION_ERROR(-3)"},
        {"unparsable header",
         {"\xff\xff\xff", serialized(valid_payload)},
         4,
         -4,
         "",
         "status: APPLICATION_ERROR(-4)"},
        {"header text not UTF-8",
         {error_header(4, 1, "\xc3\x28"), ""},
         4,
         -4,
         "",
         "status: APPLICATION_ERROR(-4)"},
        {"ok header without payload", {""}, 4, -4, "", "status: APPLICATION_ERROR(-4)"},
        {"unparsable payload", {"", "\xff\xff\xff"}, 4, -4, "", "status: APPLICATION_ERROR(-4)"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        rpc call;
        call.set_deadline_ms(60000);
        rpc_response_header response;
        // A null request message with an empty byte string sends an empty payload frame.
        channel->call_method_full("S", "M", nullptr, "", &response, nullptr, &call, nullptr);
        answer(peer.receive(), c.tail);
        call.wait();
        EXPECT_EQ(call.get_status(), c.status);
        EXPECT_EQ(call.get_application_error_code(), c.application_error);
        EXPECT_EQ(call.get_error_message(), c.text);
        EXPECT_EQ(call.to_string(), c.description);
    }
}

TEST_F(RpcChannelTest, SynchronousCallsCompleteWhileEveryWorkerWaitsForOne)
{
    // Each worker makes a call and waits for it: its answer must not need a worker.
    struct Caller
    {
        rpc_channel_impl* channel;
        std::string response;
        int status = -1;
        sync_event done;
    };
    // Three callers, each posted to the connection manager's workers, where each blocks in wait
    // until its answer comes.
    Caller callers[3];
    for (Caller& caller : callers)
    {
        caller.channel = channel.get();
        app->get_connection_manager().post_closure(new_callback(
            +[](Caller* self)
            {
                rpc call;
                // A deadline of the hang guard turns a lost answer into a failed status instead of
                // a hung test.
                call.set_deadline_ms(test::hang_guard.count());
                self->channel->call_method_bytes("S", "M", "", &self->response, &call, nullptr);
                call.wait();
                self->status = call.get_status();
                self->done.signal();
            },
            &caller));
    }
    // All three requests must reach the peer while their callers block; answering them in arrival
    // order completes each.
    for (int i = 0; i < 3; ++i)
        answer(peer.receive(), {"", "answer"});
    for (Caller& caller : callers)
    {
        ASSERT_TRUE(caller.done.wait_for(test::hang_guard));
        EXPECT_EQ(caller.status, rpc::status::OK);
        EXPECT_EQ(caller.response, "answer");
    }
}

TEST_F(RpcChannelTest, RefusedAnswersAreCountedNotLogged)
{
    // Made before the capture: serialising text that is not UTF-8 logs here too.
    const std::string bad_header = error_header(4, 1, "\xc3\x28");
    rpc_response_header payload_type;
    // A string field holding 0xff is not valid UTF-8, so this payload fails to parse just as the
    // header case above does.
    payload_type.set_error("\xff");
    const std::string bad_payload = serialized(payload_type);

    test::ProtocolLogCapture log;
    // The three tails are a bad header, a bad payload and an OK header with no payload; each ends
    // its call with INVALID_MESSAGE.
    const frames tails[] = {{bad_header, ""}, {"", bad_payload}, {""}};
    for (const frames& tail : tails)
    {
        rpc call;
        call.set_deadline_ms(60000);
        rpc_response_header response;
        channel->call_method_full("S", "M", nullptr, "", &response, nullptr, &call, nullptr);
        answer(peer.receive(), tail);
        call.wait();
        EXPECT_EQ(call.get_application_error_code(), rpc_response_header::INVALID_MESSAGE);
    }
    // A stray answer with an event id that is not 8 bytes long.
    rpc call;
    std::string response;
    const frames request = send(call, "x", &response);
    // The stray reply comes on the same connection before the real one and must be dropped without
    // taking the real answer's place.
    peer.send({request[0], "", "short", "", ""});
    answer(request, {"", "fine"});
    call.wait();
    EXPECT_EQ(response, "fine");
    EXPECT_EQ(log.messages(), std::vector<std::string>());
    // Three refused answers and the stray with the short event id make the count of 4, while the
    // capture shows none of them logged.
    EXPECT_EQ(app->get_connection_manager().get_statistics().refused_frames, 4u);
}

TEST_F(RpcChannelTest, MalformedResponsesAreDroppedWithoutReadingIntoTheNextMessage)
{
    rpc call;
    call.set_deadline_ms(60000);
    std::string response;
    Completion completion;
    const frames request = send(call, "req", &response, &completion);
    const std::string& identity = request[0];
    const std::string& event_id = request[2];
    // In order: a non-empty delimiter, a short event id, a message ending after the delimiter, one
    // ending after the event id, and an unknown event id; only the last message matches, and its
    // two extra frames must be skipped.
    peer.send({identity, "not empty", event_id, "", "bad"});
    peer.send({identity, "", "short", "", "bad"});
    peer.send({identity, ""});
    peer.send({identity, "", event_id});                       // ends right after its event id
    peer.send({identity, "", test::le64(12345), "", "stray"}); // not pending
    peer.send({identity, "", event_id, "", "good", "extra", "extra"});
    // Completion runs once for the matching answer, and the response holds "good" rather than any
    // earlier payload.
    ASSERT_TRUE(completion.wait());
    EXPECT_EQ(call.get_status(), rpc::status::OK);
    EXPECT_EQ(response, "good");

    // The broker is still there and starts the next message at its boundary.
    rpc next;
    std::string next_response;
    answer(send(next, "again", &next_response), {"", "second"});
    next.wait();
    EXPECT_EQ(next.get_status(), rpc::status::OK);
    EXPECT_EQ(next_response, "second");
    EXPECT_EQ(completion.runs, 1);
}

TEST_F(RpcChannelTest, ZeroAndNegativeDeadlinesExpireBeforeAnyResponse)
{
    // A zero or negative deadline is already past when the call is sent, so it expires before the
    // answer can arrive.
    for (const std::int64_t deadline : {std::int64_t(0), std::int64_t(-5), std::int64_t(-100000)})
    {
        SCOPED_TRACE(deadline);
        rpc call;
        call.set_deadline_ms(deadline);
        std::string response;
        Completion completion;
        const frames request = send(call, "x", &response, &completion);
        answer(request, {"", "too late"});
        ASSERT_TRUE(completion.wait());
        EXPECT_EQ(call.get_status(), rpc::status::DEADLINE_EXCEEDED);
        EXPECT_EQ(call.get_application_error_code(), 0);
        EXPECT_EQ(call.to_string(), "status: DEADLINE_EXCEEDED");
        // The late answer never reaches the response string, which stays empty.
        EXPECT_EQ(response, "");

        // A round trip behind the late answer proves that it was dropped.
        rpc next;
        std::string next_response;
        answer(send(next, "y", &next_response), {"", "fine"});
        next.wait();
        EXPECT_EQ(next_response, "fine");
        // The next call's answer arriving and completion still at one run show the late answer was
        // dropped, not delivered twice.
        EXPECT_EQ(completion.runs, 1);
    }
}

TEST_F(RpcChannelTest, ResponseAfterTheDeadlineFiredIsDropped)
{
    rpc call;
    call.set_deadline_ms(1);
    std::string response;
    Completion completion;
    const frames request = send(call, "x", &response, &completion);
    // Waiting on the completion before answering makes the 1 ms deadline fire first.
    ASSERT_TRUE(completion.wait());
    EXPECT_EQ(call.get_status(), rpc::status::DEADLINE_EXCEEDED);
    answer(request, {"", "late"});

    rpc next;
    std::string next_response;
    answer(send(next, "y", &next_response), {"", "fine"});
    next.wait();
    EXPECT_EQ(completion.runs, 1);
    EXPECT_EQ(call.get_status(), rpc::status::DEADLINE_EXCEEDED);
    EXPECT_EQ(response, "");
}

TEST_F(RpcChannelTest, DeadlineAfterTheResponseDoesNothing)
{
    // Long enough for the answer to come first on a loaded machine under the thread sanitizer.
    constexpr std::int64_t deadline_ms = 1000;
    rpc call;
    call.set_deadline_ms(deadline_ms);
    std::string response;
    Completion completion;
    answer(send(call, "x", &response, &completion), {"", "in time"});
    ASSERT_TRUE(completion.wait());
    // No pending timer once the answer has come means the first call's deadline timer was removed
    // with it.
    EXPECT_EQ(app->get_connection_manager().get_statistics().pending_timers, 0u);

    // A later unanswered call whose deadline lies beyond the first one's.
    rpc later;
    later.set_deadline_ms(deadline_ms);
    std::string later_response;
    send(later, "y", &later_response);
    // The later call waits its full second and expires; by then the first call's deadline has
    // passed too, and the run count of 1 shows it did nothing.
    later.wait();
    EXPECT_EQ(later.get_status(), rpc::status::DEADLINE_EXCEEDED);
    EXPECT_EQ(completion.runs, 1);
    EXPECT_EQ(call.get_status(), rpc::status::OK);
    EXPECT_EQ(response, "in time");
}

TEST_F(RpcChannelTest, PendingCallsCompleteAsTerminatedWhenTheApplicationEnds)
{
    // Without set_deadline_ms the deadline stays -1, so only shutdown can end this call.
    rpc waited; // no deadline, no answer: pending for good until shutdown
    std::string waited_response;
    send(waited, "x", &waited_response);
    rpc asynchronous;
    asynchronous.set_deadline_ms(60000);
    std::string async_response;
    Completion completion;
    send(asynchronous, "y", &async_response, &completion);

    rpc expired; // behind both on the same broker: once it expires the others are surely pending
    expired.set_deadline_ms(0);
    std::string expired_response;
    send(expired, "z", &expired_response);
    expired.wait();
    EXPECT_EQ(waited.get_status(), rpc::status::ACTIVE);
    EXPECT_EQ(completion.runs, 0);

    sync_event released;
    // The waiter blocks in wait on another thread; the application's end must release it rather
    // than leave it waiting forever.
    std::thread waiter(
        [&]
        {
            waited.wait();
            released.signal();
        });
    channel.reset();
    app.reset();
    EXPECT_TRUE(released.wait_for(test::hang_guard));
    waiter.join();
    EXPECT_EQ(waited.get_status(), rpc::status::TERMINATED);
    EXPECT_EQ(waited.to_string(), "status: TERMINATED");
    EXPECT_EQ(asynchronous.get_status(), rpc::status::TERMINATED);
    EXPECT_EQ(completion.runs, 1);
}

TEST_F(RpcChannelTest, CallsAfterTheApplicationEndedCompleteAsTerminatedAtOnce)
{
    // Only the application goes; every later call on the surviving channel must finish as
    // TERMINATED without reaching the peer.
    app.reset(); // the channel outlives it

    rpc waited;
    std::string waited_response;
    channel->call_method_bytes("ObjectService", "SetValue", "x", &waited_response, &waited, nullptr);
    waited.wait();
    EXPECT_EQ(waited.get_status(), rpc::status::TERMINATED);

    // The message form, with a closure: it runs once, before the call returns.
    rpc asynchronous;
    asynchronous.set_deadline_ms(60000);
    ZelmProtocolMessage::GetIDRequest request;
    ZelmProtocolMessage::GetIDResponse response;
    Completion completion;
    // The method descriptor comes from the generated pool by its full name, so call_method is
    // tested with a real protobuf method.
    const auto* method = google::protobuf::DescriptorPool::generated_pool()->FindMethodByName(
        "ZelmProtocolMessage.ObjectService.GetID");
    ASSERT_NE(method, nullptr);
    channel->call_method("ObjectService", method, request, &response, &asynchronous, &completion);
    EXPECT_EQ(completion.runs, 1);
    EXPECT_EQ(asynchronous.get_status(), rpc::status::TERMINATED);
    EXPECT_EQ(asynchronous.to_string(), "status: TERMINATED");
    channel.reset();
}

TEST_F(RpcChannelTest, CallsRacingTheApplicationsEndEachCompleteOnce)
{
    std::atomic<bool> ended{false};
    std::atomic<int> completed{0};
    // Each call with deadline 0 ends either expired or terminated; the flag is read before each
    // call, so the call made after reading true began after the application ended and must be
    // TERMINATED.
    std::thread caller(
        [&]
        {
            // Calls one after another while the application ends, until one begun after its end.
            for (bool last = false; !last;)
            {
                last = ended.load();
                rpc call;
                call.set_deadline_ms(0);
                std::string response;
                channel->call_method_bytes("ObjectService", "SetValue", "x", &response, &call, nullptr);
                call.wait();
                EXPECT_TRUE(call.get_status() == rpc::status::DEADLINE_EXCEEDED ||
                            call.get_status() == rpc::status::TERMINATED)
                    << call.to_string();
                EXPECT_TRUE(!last || call.get_status() == rpc::status::TERMINATED);
                completed.fetch_add(1);
            }
        });
    // At least ten calls complete before the application ends, unless the hang guard runs out
    // first, so the race covers calls in flight.
    const auto give_up = std::chrono::steady_clock::now() + test::hang_guard;
    while (completed.load() < 10 && std::chrono::steady_clock::now() < give_up)
        std::this_thread::yield();
    app.reset();
    ended = true;
    caller.join();
}

TEST_F(RpcChannelTest, DestroyingAChannelClosesItsSocketAndEndsItsCalls)
{
    rpc call;
    std::string response;
    Completion completion;
    send(call, "x", &response, &completion);
    channel.reset();
    // Resetting the channel alone ends its pending call with TERMINATED and runs its completion.
    ASSERT_TRUE(completion.wait());
    EXPECT_EQ(call.get_status(), rpc::status::TERMINATED);

    // Far more channels than the context has sockets: each one's socket is gone with it. ZeroMQ frees a
    // closed socket (its slot and its file descriptor) in the background, on its own thread and at its own
    // pace, once the peer has seen the disconnect; so a channel that finds none left waits for them to
    // come back, while the peer's socket processes its commands as a serving socket does all the time.
    // Sockets that are never freed end in the hang guard.
    auto open_channel = [this]
    {
        const auto give_up = std::chrono::steady_clock::now() + test::hang_guard;
        for (;;)
        {
            (void)peer.socket.get(zmq::sockopt::events);
            try
            {
                // The context allows 1023 sockets, so 1500 channels run out of them; EMFILE then
                // means freed sockets have not come back yet, and the loop retries every
                // millisecond until the hang guard.
                return app->create_rpc_channel("inproc://server");
            }
            catch (const zmq::error_t& error)
            {
                if (error.num() != EMFILE || std::chrono::steady_clock::now() > give_up)
                    throw;
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
    };
    for (int i = 0; i < 1500; ++i)
        (void)open_channel();

    channel.reset(static_cast<rpc_channel_impl*>(open_channel().release()));
    rpc after;
    std::string after_response;
    // A channel opened after all that churn must still carry a full round trip.
    answer(send(after, "y", &after_response), {"", "still works"});
    after.wait();
    EXPECT_EQ(after_response, "still works");
}

TEST_F(RpcChannelTest, NamesThatAreNotUtf8AreStillSentButDoNotParse)
{
    rpc call;
    call.set_deadline_ms(60000);
    std::string response;
    channel->call_method_bytes("\xff\xfe", "M", "", &response, &call, nullptr);
    const frames received = peer.receive();
    ASSERT_EQ(received.size(), 5u);
    rpc_request_header header;
    // The request header cannot parse because its service name is not valid UTF-8, yet the channel
    // still sent it.
    EXPECT_FALSE(header.ParseFromString(received[3]));
    answer(received, {error_header(4, -1, ""), ""});
    call.wait();
    // The peer answers with code -1, and the channel reports it as INVALID_HEADER.
    EXPECT_EQ(call.get_application_error_code(), rpc_response_header::INVALID_HEADER);
}

TEST_F(RpcChannelTest, ReusingACompletedRpcFailsItsCheck)
{
    rpc call;
    call.set_deadline_ms(0);
    std::string response;
    send(call, "x", &response);
    call.wait();
    // The call has already completed by deadline, so starting it again must fail the channel's
    // check with a FatalException.
    EXPECT_THROW(channel->call_method_bytes("S", "M", "", &response, &call, nullptr),
                 google::protobuf::FatalException);
}

TEST_F(RpcChannelTest, OneShotFunctionClosuresRunOnceAndDeleteThemselves)
{
    struct Outcome
    {
        int status = -1;
        sync_event done;
    };
    Outcome outcome;
    auto* call = new rpc;
    auto* response = new std::string;
    call->set_deadline_ms(60000);
    // The closure takes ownership of the heap call and response and deletes them itself, so
    // nothing after it may touch either.
    closure* done = new_callback(
        +[](rpc* finished, std::string* payload, Outcome* out)
        {
            out->status = finished->get_status() == rpc::status::OK && *payload == "p" ? 1 : 0;
            delete finished;
            delete payload;
            out->done.signal();
        },
        call, response, &outcome);
    answer(send(*call, "x", response, done), {"", "p"});
    ASSERT_TRUE(outcome.done.wait_for(test::hang_guard));
    EXPECT_EQ(outcome.status, 1); // the sanitizers catch a leak or a double deletion
}
} // namespace
} // namespace zmqrpc
