#include "API/Server/Server.h"
#include "API/ZmqContext.h"
#include "EngineStyleThread.h"
#include "ServerTesting.h"

#include <gtest/gtest.h>
#include <zmq.h>
#include <zmq.hpp>
#include <zmqrpc/frames.h>

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using namespace Corvane;
using namespace ServerTesting;
using ZelmProtocolMessage::ServerPublishMessage;

namespace
{

/** A notification of the object with the id whose info carries a note of the size. */
ServerPublishMessage Note(int64_t id, size_t size)
{
    ServerPublishMessage message;
    message.set_object_id(id);
    message.mutable_object_info_changed()->mutable_info()->set_note(std::string(size, 'n'));
    return message;
}

/** A subscriber over TCP loopback that reads on a thread of its own, as a client does, keeping the
    ids of the notes it hears in order (id 0, which shows the subscription, left out).
*/
class ReadingSubscriber
{
public:
    explicit ReadingSubscriber(int32_t serverPort)
        : socket(*API::ZmqContext::GetInstance(), zmq::socket_type::sub)
    {
        socket.set(zmq::sockopt::linger, 0);
        socket.set(zmq::sockopt::subscribe, "");
        socket.connect("tcp://127.0.0.1:" + std::to_string(serverPort + 1));
        reader = std::jthread(
            [this](const std::stop_token& done)
            {
                zmq::pollitem_t item{socket.handle(), 0, ZMQ_POLLIN, 0};
                while (!done.stop_requested())
                {
                    zmq::message_t frame;
                    if (zmq::poll(&item, 1, std::chrono::milliseconds(50)) != 1 || !socket.recv(frame))
                        continue;
                    ServerPublishMessage message;
                    if (!message.ParseFromArray(frame.data(), static_cast<int>(frame.size())) ||
                        !message.has_object_info_changed())
                        continue;
                    heardAny.store(true);
                    if (message.object_id() == 0)
                        continue;
                    std::lock_guard lock(mutex);
                    heard.push_back(message.object_id());
                    arrived.notify_all();
                }
            });
    }

    /** False when the note with the id did not come within the hang guard. */
    bool WaitFor(int64_t id)
    {
        std::unique_lock lock(mutex);
        return arrived.wait_for(lock, hang_guard, [&] { return !heard.empty() && heard.back() >= id; });
    }

    std::vector<int64_t> Heard()
    {
        std::lock_guard lock(mutex);
        return heard;
    }

    bool HeardAny() const { return heardAny.load(); }

private:
    zmq::socket_t socket;
    std::mutex mutex;
    std::condition_variable arrived;
    std::vector<int64_t> heard; // under mutex
    std::atomic<bool> heardAny{false};
    std::jthread reader; // last: stopped and joined first
};

/** A subscriber over TCP loopback with small buffers that never reconnects: it reads what the test
    lets it, and it tells when its connection ended, as its ZeroMQ sees it and as its kernel does.
*/
class StalledSubscriber
{
public:
    explicit StalledSubscriber(int32_t serverPort)
        : socket(*API::ZmqContext::GetInstance(), zmq::socket_type::sub)
        , events(*API::ZmqContext::GetInstance(), zmq::socket_type::pair)
    {
        static std::atomic<int32_t> made{0};
        const std::string endpoint = "inproc://stalled-subscriber-" + std::to_string(made.fetch_add(1));
        socket.set(zmq::sockopt::linger, 0);
        socket.set(zmq::sockopt::rcvhwm, 1);
        socket.set(zmq::sockopt::rcvbuf, 4096);
        socket.set(zmq::sockopt::reconnect_ivl, -1);
        socket.set(zmq::sockopt::subscribe, "");
        EXPECT_EQ(zmq_socket_monitor(socket.handle(), endpoint.c_str(),
                                     ZMQ_EVENT_CONNECTED | ZMQ_EVENT_DISCONNECTED),
                  0);
        events.set(zmq::sockopt::linger, 0);
        events.connect(endpoint);
        socket.connect("tcp://127.0.0.1:" + std::to_string(serverPort + 1));
    }

    /** Reads whatever came within the time; true when something did. */
    bool ReadOne(std::chrono::milliseconds within)
    {
        zmq::pollitem_t item{socket.handle(), 0, ZMQ_POLLIN, 0};
        zmq::message_t frame;
        return zmq::poll(&item, 1, within) == 1 && socket.recv(frame).has_value();
    }

    /** Waits, reading nothing, until its kernel knows that the connection ended; false when it did not
        within the hang guard. A peer that stops reading learns it only so: anything that the server
        sends after its backlog, a closing handshake included, waits for it to read.
    */
    bool WaitUntilItsKernelSeesTheEnd()
    {
        const auto giveUp = std::chrono::steady_clock::now() + hang_guard;
        while (std::chrono::steady_clock::now() < giveUp)
        {
            zmq::pollitem_t item{events.handle(), 0, ZMQ_POLLIN, 0};
            if (zmq::poll(&item, 1, std::chrono::milliseconds(20)) == 1)
                TakeEvent();
            if (fd < 0)
                continue;
            // A descriptor of its own: ZeroMQ closes its number once it has seen the end.
            const int held = fcntl(fd, F_DUPFD_CLOEXEC, 0);
            if (held < 0)
                return true;
            tcp_info info{};
            socklen_t length = sizeof(info);
            const bool established = getsockopt(held, IPPROTO_TCP, TCP_INFO, &info, &length) == 0 &&
                                     info.tcpi_state == TCP_ESTABLISHED;
            close(held);
            if (!established)
                return true;
        }
        return false;
    }

    /** Reads everything until its connection has ended and nothing more comes: the notes read, those
        of id 0 left out; none when the connection did not end within the hang guard.
    */
    std::optional<int64_t> ReadUntilTheConnectionEnds()
    {
        const auto giveUp = std::chrono::steady_clock::now() + hang_guard;
        int64_t notes = 0;
        while (std::chrono::steady_clock::now() < giveUp)
        {
            zmq::pollitem_t items[] = {{socket.handle(), 0, ZMQ_POLLIN, 0},
                                       {events.handle(), 0, ZMQ_POLLIN, 0}};
            if (zmq::poll(items, 2, std::chrono::milliseconds(200)) == 0)
            {
                if (ended)
                    return notes;
                continue;
            }
            zmq::message_t frame;
            if ((items[0].revents & ZMQ_POLLIN) != 0 && socket.recv(frame))
            {
                ServerPublishMessage message;
                if (message.ParseFromArray(frame.data(), static_cast<int>(frame.size())) &&
                    message.has_object_info_changed() && message.object_id() != 0)
                    ++notes;
            }
            if ((items[1].revents & ZMQ_POLLIN) != 0)
                TakeEvent();
        }
        return std::nullopt;
    }

private:
    /** Takes one event of the socket: its connection's descriptor, or its end. */
    void TakeEvent()
    {
        // Each event is two frames: the number and value, then the endpoint.
        zmq::message_t frame;
        zmq::message_t endpoint;
        zmqrpc::monitor_event event;
        if (!events.recv(frame) || !events.recv(endpoint) || !zmqrpc::monitor_event_from_frame(frame, event))
            return;
        if (event.number == ZMQ_EVENT_CONNECTED)
            fd = event.value;
        else
            ended = true;
    }

    zmq::socket_t socket;
    zmq::socket_t events;
    int fd = -1;        // the connection's descriptor in its ZeroMQ, once connected
    bool ended = false; // its ZeroMQ has seen the end
};

class PublishBacklogWatchTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        context = ObjectTesting::MakeEngineContext();
        server = MakeServer(context.get(), std::string());
        server->SetHeartbeatWait(heartbeat.Wait());
        ASSERT_TRUE(server->Start(ports.Port(), "Test", false));
    }

    void TearDown() override
    {
        server.reset();
        context.reset();
    }

    /** Publishes a note of id 0 until both have heard one, which shows that their subscriptions are in place.
     */
    bool WaitForSubscriptions(ReadingSubscriber& reading, StalledSubscriber& stalled)
    {
        bool stalledHeard = false;
        const auto giveUp = std::chrono::steady_clock::now() + hang_guard;
        while (std::chrono::steady_clock::now() < giveUp)
        {
            server->Publish(Note(0, 16));
            stalledHeard = stalledHeard || stalled.ReadOne(std::chrono::milliseconds(20));
            if (stalledHeard && reading.HeardAny())
                return true;
        }
        return false;
    }

    PortPair ports;
    DrivenHeartbeat heartbeat;
    std::unique_ptr<EngineContext> context;
    std::unique_ptr<Server> server;
};

// A subscriber that stops reading holds what is published for it until it holds a few MiB besides the
// note being sent to it, whatever the notes' sizes; then its connection ends, and with it what the
// server kept for it. It learns so without reading what came before the end, however long it stalls
// after it: the server's kernel keeps no backlog for it. One that reads hears every note, a first
// note larger than that bound included.
// The server publishes as fast as the reading subscriber takes the notes, well past the kernel's
// buffers of the stalled connection and the bound together; 1 KiB notes stay far below the count
// mark there.
TEST_F(PublishBacklogWatchTest, AStalledSubscriberIsCutWhileAReadingOneHearsEveryNote)
{
    struct Case
    {
        const char* what;
        size_t firstNote;
        size_t laterNotes;
    };
    const Case cases[] = {
        {"notes of 64 KiB", 64 << 10, 64 << 10},
        {"a first note of 12 MiB, then notes of 64 KiB", 12 << 20, 64 << 10},
        {"a first note of 12 MiB, then notes of 1 KiB", 12 << 20, 1 << 10},
    };
    int64_t id = 0;
    for (const Case& entry : cases)
    {
        SCOPED_TRACE(entry.what);
        ReadingSubscriber reading(ports.Port());
        StalledSubscriber stalled(ports.Port());
        ASSERT_TRUE(WaitForSubscriptions(reading, stalled));

        std::vector<int64_t> sent;
        const auto published = static_cast<int64_t>(entry.firstNote) + (20 << 20);
        for (int64_t bytes = 0; bytes < published;)
        {
            const size_t size = sent.empty() ? entry.firstNote : entry.laterNotes;
            sent.push_back(++id);
            server->Publish(Note(id, size));
            bytes += static_cast<int64_t>(size);
            ASSERT_TRUE(reading.WaitFor(id)) << "note " << sent.size() << " of " << size << " bytes";
        }
        EXPECT_EQ(reading.Heard(), sent) << "the reading subscriber heard every note, in order";

        ASSERT_TRUE(stalled.WaitUntilItsKernelSeesTheEnd())
            << "the stalled subscriber's kernel saw the end before it read";
        const std::optional<int64_t> held = stalled.ReadUntilTheConnectionEnds();
        ASSERT_TRUE(held.has_value()) << "the stalled subscriber's connection ended";
        EXPECT_LT(*held, static_cast<int64_t>(sent.size())) << "it lost what came after its end";
    }
}

} // namespace
