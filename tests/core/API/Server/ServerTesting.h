#pragma once

// What the server's tests share: two adjacent free ports, a heartbeat the test drives, a subscriber
// on the publish channel, a raw DEALER peer that speaks the request frames and a log of what
// services ran.

#include "API/Message/ServerMessages.pb.h"
#include "API/Server/Server.h"
#include "API/ZmqContext.h"
#include "FreeTcpEndpoint.h"

#include <zmqrpc/proto/zmqrpc.pb.h>

#include <gtest/gtest.h>
#include <zmq.hpp>

#include <Poco/Event.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace ServerTesting
{

using zmqrpc::test::hang_guard;

/** Threads that ask the same question over and over until stopped, counting the answers that were
    not whole.
*/
class ReaderThreads
{
public:
    ReaderThreads(int count, const std::function<bool()>& whole)
    {
        for (int i = 0; i < count; ++i)
            readers.emplace_back(
                [this, whole]
                {
                    while (!stop.load())
                        if (!whole())
                            wrong.fetch_add(1);
                });
    }

    ~ReaderThreads() { Stop(); }

    /** Joins the readers and answers how often they read something that was not whole. */
    int Stop()
    {
        stop.store(true);
        for (std::thread& reader : readers)
            if (reader.joinable())
                reader.join();
        return wrong.load();
    }

private:
    std::atomic<bool> stop{false};
    std::atomic<int> wrong{0};
    std::vector<std::thread> readers;
};

/** A server for a test. Its legacy sample server takes a free port: the fixed one may be held by another
    program on the machine, or by another run of these tests. */
template <typename ServerType = Corvane::Server, typename... Arguments>
std::unique_ptr<ServerType> MakeServer(Arguments&&... arguments)
{
    auto server = std::make_unique<ServerType>(std::forward<Arguments>(arguments)...);
    server->SetLegacySampleServerPort(0);
    return server;
}

/** A free port whose successor is free too (the server takes both), reserved while the object lives. */
class PortPair
{
public:
    int32_t Port() const { return ports.port(); }

private:
    zmqrpc::test::reserved_tcp_port_pair ports;
};

/** The heartbeat's wait as the test drives it: each Tick lets one more ping go; Stop's wake ends
    the wait as the real one does.
*/
class DrivenHeartbeat
{
public:
    Corvane::Server::HeartbeatWait Wait()
    {
        return [this](Poco::Event& wake)
        {
            waits.fetch_add(1);
            for (;;)
            {
                if (wake.tryWait(1))
                    return;
                if (ticks.load() > 0)
                {
                    ticks.fetch_sub(1);
                    return;
                }
            }
        };
    }

    void Tick() { ticks.fetch_add(1); }

    std::atomic<int32_t> waits{0};

private:
    std::atomic<int32_t> ticks{0};
};

/** A subscriber to everything on the publish channel of a server on the port. It connects in
    process, before the server binds, so that the first message is not lost to the subscription
    still under way.
*/
class Subscriber
{
public:
    explicit Subscriber(int32_t serverPort)
        : socket(*Corvane::API::ZmqContext::GetInstance(), zmq::socket_type::sub)
    {
        socket.set(zmq::sockopt::linger, 0);
        socket.set(zmq::sockopt::subscribe, "");
        socket.connect("inproc://" + std::to_string(serverPort + 1));
    }

    /** The next notification; fails the test when none arrives before the hang guard. */
    ZelmProtocolMessage::ServerPublishMessage Receive()
    {
        ZelmProtocolMessage::ServerPublishMessage message;
        auto bytes = ReceiveBytes(hang_guard);
        if (!bytes)
        {
            ADD_FAILURE() << "no notification arrived";
            return message;
        }
        EXPECT_TRUE(message.ParseFromString(*bytes));
        return message;
    }

    /** Whatever arrives within the time; for checks that nothing more comes. */
    std::optional<std::string> ReceiveBytes(std::chrono::milliseconds within)
    {
        zmq::pollitem_t item{socket.handle(), 0, ZMQ_POLLIN, 0};
        if (zmq::poll(&item, 1, within) == 0)
            return std::nullopt;
        zmq::message_t frame;
        if (!socket.recv(frame))
            return std::nullopt;
        EXPECT_FALSE(frame.more()) << "a notification is one frame";
        return frame.to_string();
    }

    zmq::socket_t socket;
};

/** A client that speaks the request frames itself: empty, event id, header, payload. */
class RawClient
{
public:
    explicit RawClient(const std::string& endpoint)
        : socket(*Corvane::API::ZmqContext::GetInstance(), zmq::socket_type::dealer)
    {
        socket.set(zmq::sockopt::linger, 0);
        socket.connect(endpoint);
    }

    void Send(const std::vector<std::string>& frames)
    {
        for (size_t i = 0; i < frames.size(); ++i)
            socket.send(zmq::buffer(frames[i]),
                        i + 1 < frames.size() ? zmq::send_flags::sndmore : zmq::send_flags::none);
    }

    void Call(uint64_t eventId, const std::string& service, const std::string& method,
              const std::string& payload)
    {
        Send({"", EventId(eventId), Header(service, method), payload});
    }

    /** One whole answer; empty when none arrives within the time. */
    std::vector<std::string> Receive(std::chrono::milliseconds within = hang_guard)
    {
        std::vector<std::string> frames;
        zmq::pollitem_t item{socket.handle(), 0, ZMQ_POLLIN, 0};
        if (zmq::poll(&item, 1, within) == 0)
            return frames;
        for (;;)
        {
            zmq::message_t frame;
            if (!socket.recv(frame))
                break;
            frames.push_back(frame.to_string());
            if (!frame.more())
                break;
        }
        return frames;
    }

    static std::string EventId(uint64_t value)
    {
        std::string bytes(8, '\0');
        for (int i = 0; i < 8; ++i)
            bytes[static_cast<size_t>(i)] = static_cast<char>(value >> (8 * i));
        return bytes;
    }

    static std::string Header(const std::string& service, const std::string& method)
    {
        zmqrpc::rpc_request_header header;
        header.set_service(service);
        header.set_method(method);
        return header.SerializeAsString();
    }

    zmq::socket_t socket;
};

/** What a recording service saw, kept apart from it: the service goes with its server. */
class EventLog
{
public:
    void Record(const std::string& event)
    {
        std::lock_guard lock(mutex);
        events.push_back(event);
    }

    std::vector<std::string> Events()
    {
        std::lock_guard lock(mutex);
        return events;
    }

    bool Saw(const std::string& event)
    {
        std::lock_guard lock(mutex);
        return std::find(events.begin(), events.end(), event) != events.end();
    }

    /** Holds a call until the test lets it go; kept here, as the test lets it go while the server
        that owns the service may be destroying it.
    */
    void WaitUntilLetGo()
    {
        std::unique_lock lock(mutex);
        released.wait(lock, [this] { return letGo; });
    }

    void LetGo()
    {
        {
            std::lock_guard lock(mutex);
            letGo = true;
        }
        released.notify_all();
    }

private:
    std::mutex mutex;
    std::condition_variable released;
    bool letGo = false;
    std::vector<std::string> events;
};

/** Makes one call of a service through its stub and answers the server's response, whose result a
    test reads as .result(). The deadline only guards against a hang.
*/
template <typename Stub, typename Request, typename Response>
Response Call(Stub& stub, void (Stub::*method)(const Request&, Response*, int32_t), const Request& request,
              int32_t deadlineMs)
{
    Response response;
    (stub.*method)(request, &response, deadlineMs);
    return response;
}

/** Waits without sleeping until a condition holds; false when the hang guard passed first. */
template <typename Condition> bool WaitUntil(Condition condition)
{
    const auto deadline = std::chrono::steady_clock::now() + hang_guard;
    while (!condition())
    {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::yield();
    }
    return true;
}

} // namespace ServerTesting
