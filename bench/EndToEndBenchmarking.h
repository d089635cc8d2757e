// What the end-to-end benchmarks share: a client of the test server's API, the resident memory of a
// process, and the plain DEALER/ROUTER side that they measure the stack against.

#pragma once

#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <zmq.hpp>

#include "API/Client/Client.h"
#include "API/Message/ClientMessages.pb.h"
#include "API/Message/ObjectMessages.pb.h"
#include "API/Message/ServerMessages.pb.h"
#include "BlockClock.h"
#include "FreeTcpEndpoint.h"
#include "ServerProcess.h"
#include "ZmqFrames.h"
#include "zmqrpc/proto/zmqrpc.pb.h"

namespace EndToEndBenchmarking
{

// The client's usual deadline.
constexpr int32_t callDeadlineMs = 5000;

/** A client of the API that the test server's root speaks. */
class BenchmarkClient : public Corvane::Client
{
public:
    const char* GetApiName() override { return "Corvane Development"; }
    int32_t GetApiVersion() override { return 1; }
};

/** The resident memory of a process in KiB, from its status; 0 when it cannot be read. */
inline long ResidentKiB(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::atol(line.c_str() + 6);
    return 0;
}

inline zmq::message_t Serialised(const google::protobuf::Message& message)
{
    zmq::message_t frame(message.ByteSizeLong());
    message.SerializeToArray(frame.data(), static_cast<int>(frame.size()));
    return frame;
}

inline bool Parse(google::protobuf::Message& message, const zmq::message_t& frame)
{
    return message.ParseFromArray(frame.data(), static_cast<int>(frame.size()));
}

/** One call of a plain DEALER in the frames the stack's channel sends: false when no answer with the
    call's event id came before the deadline or it could not be read. Answers of earlier calls that
    came too late are passed over.
*/
inline bool PlainCall(zmq::socket_t& dealer, std::uint64_t eventId, const char* service, const char* method,
                      const google::protobuf::Message& request, google::protobuf::Message& response,
                      int32_t deadlineMs)
{
    zmqrpc::rpc_request_header header;
    header.set_service(service);
    header.set_method(method);
    Frames frames;
    frames.emplace_back();
    frames.emplace_back(&eventId, sizeof eventId);
    frames.push_back(Serialised(header));
    frames.push_back(Serialised(request));
    SendFrames(dealer, frames);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(deadlineMs);
    for (;;)
    {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        zmq::pollitem_t item{dealer.handle(), 0, ZMQ_POLLIN, 0};
        if (left.count() < 0 || zmq::poll(&item, 1, left) != 1)
            return false;
        Frames answer = ReceiveFrames(dealer); // empty, event id, header, response
        if (answer.size() != 4 || answer[1].size() != sizeof eventId ||
            *static_cast<const std::uint64_t*>(answer[1].data()) != eventId)
            continue;
        zmqrpc::rpc_response_header responseHeader;
        return Parse(responseHeader, answer[2]) &&
               responseHeader.status() == zmqrpc::rpc_response_header::OK && Parse(response, answer[3]);
    }
}

inline ZelmProtocolMessage::SetValueRequest MakeSetRequest(const std::string& path, int32_t value)
{
    ZelmProtocolMessage::SetValueRequest request;
    request.mutable_object_path()->set_path(path);
    request.mutable_value()->set_int_value(value);
    return request;
}

inline ZelmProtocolMessage::GetValueRequest MakeGetRequest(const std::string& path)
{
    ZelmProtocolMessage::GetValueRequest request;
    request.mutable_object_path()->set_path(path);
    return request;
}

/** The plain server: one ROUTER thread that parses the header and the request and answers each call
    with its response message, as the object service would. It keeps the values it is given by path,
    publishes each change to its object's followers and a checkpoint before answering one, and pings
    every second, on a PUB socket on the port after its own, as the stack's server does. It listens
    until its standard input closes.

    With the engine's waits, it also waits where the stack must: an edit is stored at the next tick of
    a device's block clock, as the engine's call queue stores a value that needs the engine, and the
    one thread holds every other call meanwhile, as the edit lock holds the reads behind an edit.
*/
inline int RunPlainServer(int port, bool engineWaits = false)
{
    using namespace ZelmProtocolMessage;
    zmq::context_t context(1);
    zmq::socket_t router(context, zmq::socket_type::router);
    router.set(zmq::sockopt::linger, 0);
    router.bind("tcp://127.0.0.1:" + std::to_string(port));
    zmq::socket_t publisher(context, zmq::socket_type::pub);
    publisher.set(zmq::sockopt::linger, 0);
    publisher.set(zmq::sockopt::sndhwm, 0);
    publisher.bind("tcp://127.0.0.1:" + std::to_string(port + 1));
    std::printf("ready %d\n", port);
    std::fflush(stdout);

    struct Entry
    {
        int64_t objectId;
        Value value;
    };
    std::map<std::string, Entry> entries;
    const auto entryOf = [&](const std::string& path) -> Entry&
    {
        const auto found = entries.find(path);
        if (found != entries.end())
            return found->second;
        return entries.emplace(path, Entry{static_cast<int64_t>(entries.size()) + 2, Value()}).first->second;
    };
    const auto publish = [&](const ServerPublishMessage& message)
    {
        zmq::message_t frame = Serialised(message);
        (void)publisher.send(frame, zmq::send_flags::none);
    };
    ServerPublishMessage ping;
    ping.set_object_id(1);
    ping.mutable_server_ping();
    uint32_t nextCheckpoint = 0;
    const EndToEndTesting::BlockClock blockClock;
    auto nextPing = std::chrono::steady_clock::now();
    for (;;)
    {
        const auto now = std::chrono::steady_clock::now();
        if (now >= nextPing)
        {
            publish(ping);
            nextPing = now + std::chrono::milliseconds(1000);
        }
        zmq::pollitem_t items[] = {{router.handle(), 0, ZMQ_POLLIN, 0}, {nullptr, 0, ZMQ_POLLIN, 0}};
        zmq::poll(items, 2, std::chrono::duration_cast<std::chrono::milliseconds>(nextPing - now));
        // A closed pipe reports a hang-up, which reaches ZeroMQ's poll as an error.
        if (items[1].revents != 0)
        {
            char byte = 0;
            if (::read(0, &byte, 1) <= 0)
                return 0;
        }
        if ((items[0].revents & ZMQ_POLLIN) == 0)
            continue;
        Frames frames = ReceiveFrames(router); // peer, empty, event id, header, request
        zmqrpc::rpc_request_header header;
        if (frames.size() != 5 || !Parse(header, frames[3]))
            continue;
        zmq::message_t answer;
        if (header.method() == "SetValue")
        {
            SetValueRequest request;
            if (!Parse(request, frames[4]))
                continue;
            Entry& entry = entryOf(request.object_path().path());
            if (engineWaits)
                blockClock.WaitForNextTick();
            entry.value = request.value();
            ServerPublishMessage changed;
            changed.set_object_id(entry.objectId);
            *changed.mutable_object_value_changed()->mutable_value() = entry.value;
            changed.mutable_object_value_changed()->set_value_as_text(
                std::to_string(entry.value.int_value()));
            publish(changed);
            answer = Serialised(SetValueResponse());
        }
        else if (header.method() == "GetValue")
        {
            GetValueRequest request;
            if (!Parse(request, frames[4]))
                continue;
            GetValueResponse response;
            *response.mutable_value() = entryOf(request.object_path().path()).value;
            answer = Serialised(response);
        }
        else if (header.method() == "GetDigest")
        {
            GetDigestRequest request;
            if (!Parse(request, frames[4]))
                continue;
            GetDigestResponse response;
            const Entry& entry = entryOf(request.object_path().path());
            response.set_object_id(entry.objectId);
            *response.mutable_value() = entry.value;
            answer = Serialised(response);
        }
        else if (header.method() == "Checkpoint")
        {
            CheckpointResponse response;
            response.set_checkpoint_id(nextCheckpoint++);
            ServerPublishMessage checkpoint;
            checkpoint.set_object_id(1);
            checkpoint.mutable_checkpoint()->set_checkpoint_id(response.checkpoint_id());
            publish(checkpoint);
            answer = Serialised(response);
        }
        else
            continue;
        frames[3] = Serialised(zmqrpc::rpc_response_header()); // a success header is empty
        frames[4] = std::move(answer);
        SendFrames(router, frames);
    }
}

/** The stack's server (the end-to-end tests' program) and the plain server (the benchmark itself, run
    with --plain-server), each in a process of its own, and when asked for a second plain server that
    does the engine's waits (--plain-server <port> --engine-waits); they end with this.
*/
struct Servers
{
    zmqrpc::test::reserved_tcp_port_pair stackPorts;
    zmqrpc::test::reserved_tcp_port_pair plainPorts;
    zmqrpc::test::reserved_tcp_port_pair waitingPorts;
    std::filesystem::path folder;
    std::unique_ptr<EndToEndTesting::ServerProcess> stack;
    std::unique_ptr<EndToEndTesting::ServerProcess> plain;
    std::unique_ptr<EndToEndTesting::ServerProcess> waiting; // the plain server with the engine's waits

    bool Start(const char* self, bool withWaitingPlain = false)
    {
        char made[] = "/tmp/corvane-bench-XXXXXX";
        if (::mkdtemp(made) == nullptr)
            return false;
        folder = made;
        stack = std::make_unique<EndToEndTesting::ServerProcess>(
            ZELM_END_TO_END_SERVER,
            std::vector<std::string>{std::to_string(stackPorts.port()), folder.string()});
        plain = std::make_unique<EndToEndTesting::ServerProcess>(
            self, std::vector<std::string>{"--plain-server", std::to_string(plainPorts.port())});
        if (withWaitingPlain)
            waiting = std::make_unique<EndToEndTesting::ServerProcess>(
                self, std::vector<std::string>{"--plain-server", std::to_string(waitingPorts.port()),
                                               "--engine-waits"});
        return stack->ReadLine() == "ready " + std::to_string(stackPorts.port()) &&
               plain->ReadLine() == "ready " + std::to_string(plainPorts.port()) &&
               (waiting == nullptr || waiting->ReadLine() == "ready " + std::to_string(waitingPorts.port()));
    }

    ~Servers()
    {
        for (auto [name, process] : {std::pair{"stack", stack.get()}, std::pair{"plain", plain.get()},
                                     std::pair{"waiting plain", waiting.get()}})
            if (process != nullptr)
            {
                process->CloseInput();
                const std::optional<int> status = process->WaitForExit();
                if (!EndToEndTesting::EndedCleanly(status))
                    std::printf("the %s server did not end cleanly (wait status %d)\n", name,
                                status.value_or(-1));
            }
        stack.reset();
        plain.reset();
        waiting.reset();
        std::error_code ignored;
        if (!folder.empty())
            std::filesystem::remove_all(folder, ignored);
    }
};

} // namespace EndToEndBenchmarking
