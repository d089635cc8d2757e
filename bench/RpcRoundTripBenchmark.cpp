// Round trips of a small request over loopback TCP with 1 and 8 callers:
// - stub: a generated stub calling our RPC server, through both brokers and a server worker;
// - plain: what a user would write on the same ZeroMQ: a DEALER per caller and one ROUTER thread,
//   carrying the same four frames and doing the same serialising and parsing;
// - floor: the thread hops of our design and nothing else (caller, client broker, server broker,
//   server worker, and back, and the worker's report to its broker that it is idle again), with raw
//   frames: the least any implementation of this design can take.
// The closing lines print how much longer our round trip takes than the plain one (target: at most
// 1.5 times) and than the floor, from the medians of the repetitions and from the best ones, and how
// many deadline timers the client's broker held at most.

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <zmq.hpp>

#include "API/Message/ObjectMessages.zmqrpc.h"
#include "FreeTcpEndpoint.h"
#include "RatioReporter.h"
#include "ZmqFrames.h"
#include "zmqrpc/application.h"
#include "zmqrpc/server.h"

namespace
{
using ZelmProtocolMessage::GetIDRequest;
using ZelmProtocolMessage::GetIDResponse;

GetIDResponse Answer(const GetIDRequest& request)
{
    GetIDResponse response;
    response.set_object_id(static_cast<std::int64_t>(request.object_path().size()));
    return response;
}

class EchoService : public ZelmProtocolMessage::ObjectService
{
public:
    void GetID(const GetIDRequest& request, zmqrpc::reply<GetIDResponse> answer) override
    {
        answer.send(Answer(request));
    }
};

GetIDRequest SmallRequest()
{
    GetIDRequest request;
    request.set_object_path("/Performance/Track 1/Program/Filter 1/Cutoff");
    return request;
}

std::string RequestHeader()
{
    zmqrpc::rpc_request_header header;
    header.set_service("ObjectService");
    header.set_method("GetID");
    return header.SerializeAsString();
}

/** The next message if one is waiting, else none. */
Frames ReceiveWaiting(zmq::socket_t& socket)
{
    Frames frames(1);
    if (!socket.recv(frames[0], zmq::recv_flags::dontwait))
        return {};
    while (frames.back().more())
    {
        frames.emplace_back();
        (void)socket.recv(frames.back());
    }
    return frames;
}

/** Runs a loop on its own thread until the context shuts down. */
template <typename Loop> std::thread LoopThread(Loop loop)
{
    return std::thread(
        [loop]() mutable
        {
            try
            {
                for (;;)
                    loop();
            }
            catch (const zmq::error_t&)
            {
                // The context is shutting down.
            }
        });
}

/** The plain server: one ROUTER thread that parses the header and the request and answers. */
class PlainServer
{
public:
    PlainServer()
    {
        router.set(zmq::sockopt::linger, 0);
        router.bind("tcp://127.0.0.1:*");
        endpoint = router.get(zmq::sockopt::last_endpoint);
        thread = LoopThread(
            [this]
            {
                Frames frames = ReceiveFrames(router); // identity, empty, event id, header, request
                zmqrpc::rpc_request_header header;
                GetIDRequest request;
                if (frames.size() != 5 || !header.ParseFromArray(frames[3].data(), int(frames[3].size())) ||
                    !request.ParseFromArray(frames[4].data(), int(frames[4].size())))
                    return;
                const std::string response = Answer(request).SerializeAsString();
                frames[3].rebuild(); // a success header is empty
                frames[4].rebuild(response.data(), response.size());
                SendFrames(router, frames);
            });
    }

    ~PlainServer()
    {
        context.shutdown();
        thread.join();
        router.close();
    }

    zmq::context_t context{1, 1023};
    zmq::socket_t router{context, zmq::socket_type::router};
    std::string endpoint;
    std::thread thread;
};

/** Wakes one waiting caller; reused call after call. */
struct Handoff
{
    void Signal()
    {
        std::lock_guard lock(mutex);
        ready = true;
        condition.notify_one();
    }
    void Wait()
    {
        std::unique_lock lock(mutex);
        condition.wait(lock, [this] { return ready; });
        ready = false;
    }

    std::mutex mutex;
    std::condition_variable condition;
    bool ready = false;
    Frames answer;
};

/** The design's hops with raw frames: a caller hands its frames to the client broker on its own inproc
    socket; the broker sends them to the server broker over TCP, which hands them to a worker; the worker
    answers through the server broker, and the client broker wakes the caller. After every message the
    worker reports to the server broker that it is idle again, and the broker hands the next request to
    the most recently idle worker, or to the next in turn when none is. */
class DesignFloor
{
public:
    static constexpr int workerCount = 3; // as the server has

    DesignFloor()
    {
        for (zmq::socket_t* socket : {&clientFront, &clientNet, &serverNet, &serverBack})
            socket->set(zmq::sockopt::linger, 0);
        clientFront.bind("inproc://floor.client");
        serverBack.bind("inproc://floor.workers");
        serverNet.bind("tcp://127.0.0.1:*");
        clientNet.connect(serverNet.get(zmq::sockopt::last_endpoint));
        for (int i = 0; i < workerCount; ++i)
        {
            auto socket = std::make_shared<zmq::socket_t>(context, zmq::socket_type::dealer);
            socket->set(zmq::sockopt::linger, 0);
            socket->connect("inproc://floor.workers");
            socket->send(zmq::message_t(), zmq::send_flags::none); // hello: the broker learns its identity
            workers.push_back({ReceiveFrames(serverBack).at(0).to_string(), 0});
            idleWorkers.push_back(workers.size() - 1);
            threads.push_back(LoopThread(
                [socket]
                {
                    Frames frames = ReceiveFrames(*socket); // peer, event id, header, request
                    SendFrames(*socket, frames);
                    socket->send(zmq::message_t(&idleReport, 1), zmq::send_flags::none);
                }));
            workerSockets.push_back(socket);
        }
        threads.push_back(LoopThread([this] { ClientBroker(); }));
        threads.push_back(LoopThread([this] { ServerBroker(); }));
    }

    ~DesignFloor()
    {
        context.shutdown();
        for (std::thread& thread : threads)
            thread.join();
        for (zmq::socket_t* socket : {&clientFront, &clientNet, &serverNet, &serverBack})
            socket->close();
        for (auto& socket : workerSockets)
            socket->close();
    }

    zmq::context_t& Context() { return context; }

private:
    // Each broker takes every message waiting on a socket before it polls again.
    void ClientBroker()
    {
        zmq::pollitem_t items[] = {{clientFront.handle(), 0, ZMQ_POLLIN, 0},
                                   {clientNet.handle(), 0, ZMQ_POLLIN, 0}};
        zmq::poll(items, 2, std::chrono::milliseconds(-1));
        // caller, handoff, header, request: the caller's identity becomes the delimiter
        for (Frames frames = ReceiveWaiting(clientFront); !frames.empty();
             frames = ReceiveWaiting(clientFront))
        {
            frames[0].rebuild();
            SendFrames(clientNet, frames);
        }
        // empty, handoff, header, response
        for (Frames frames = ReceiveWaiting(clientNet); !frames.empty(); frames = ReceiveWaiting(clientNet))
        {
            Handoff* handoff = nullptr;
            std::memcpy(&handoff, frames[1].data(), sizeof handoff);
            handoff->answer = std::move(frames);
            handoff->Signal();
        }
    }

    void ServerBroker()
    {
        zmq::pollitem_t items[] = {{serverNet.handle(), 0, ZMQ_POLLIN, 0},
                                   {serverBack.handle(), 0, ZMQ_POLLIN, 0}};
        zmq::poll(items, 2, std::chrono::milliseconds(-1));
        // peer, empty, event id, header, request, to a worker
        for (Frames frames = ReceiveWaiting(serverNet); !frames.empty(); frames = ReceiveWaiting(serverNet))
        {
            const std::string& worker = workers[ChooseWorker()].identity;
            frames[1].rebuild(worker.data(), worker.size());
            std::swap(frames[0], frames[1]);
            SendFrames(serverBack, frames);
        }
        // worker, peer, event id, header, response: back to the peer; or worker, idle report
        for (Frames frames = ReceiveWaiting(serverBack); !frames.empty(); frames = ReceiveWaiting(serverBack))
        {
            if (frames.size() == 2)
            {
                WorkerIdle(frames[0].to_string_view());
                continue;
            }
            frames[0].rebuild();
            std::swap(frames[0], frames[1]);
            SendFrames(serverNet, frames);
        }
    }

    std::size_t ChooseWorker()
    {
        std::size_t index = nextWorker;
        if (!idleWorkers.empty())
        {
            index = idleWorkers.back();
            idleWorkers.pop_back();
        }
        else
            nextWorker = (nextWorker + 1) % workers.size();
        ++workers[index].queued;
        return index;
    }

    // A worker given several requests while busy reports several times: it is idle after the last.
    void WorkerIdle(std::string_view identity)
    {
        for (std::size_t i = 0; i < workers.size(); ++i)
            if (workers[i].identity == identity && workers[i].queued > 0 && --workers[i].queued == 0)
                idleWorkers.push_back(i);
    }

    static constexpr char idleReport = 0x23;

    zmq::context_t context{1, 1023};
    zmq::socket_t clientFront{context, zmq::socket_type::router};
    zmq::socket_t clientNet{context, zmq::socket_type::dealer};
    zmq::socket_t serverNet{context, zmq::socket_type::router};
    zmq::socket_t serverBack{context, zmq::socket_type::router};
    struct Worker
    {
        std::string identity;
        int queued; // requests handed to it and not yet reported done
    };
    std::vector<Worker> workers;
    std::vector<std::size_t> idleWorkers; // the most recently idle last
    std::size_t nextWorker = 0;           // in turn when none is idle
    std::vector<std::shared_ptr<zmq::socket_t>> workerSockets;
    std::vector<std::thread> threads;
};

/** Every server, started once for all benchmarks of the run. */
class Servers
{
public:
    Servers()
    {
        zmqrpc::application_options options;
        options.context = &rpcContext;
        serverApp = std::make_unique<zmqrpc::application>(options);
        server = std::make_unique<zmqrpc::server>(*serverApp);
        server->register_service(&service);
        const std::string& endpoint = rpcEndpoint.get();
        server->bind(endpoint);
        clientApp = std::make_unique<zmqrpc::application>(options);
        stub = std::make_unique<ZelmProtocolMessage::ObjectService_Stub>(
            clientApp->create_rpc_channel(endpoint).release(), true);
    }

    ~Servers()
    {
        stub.reset();
        clientApp.reset();
        serverApp.reset();
        server.reset();
    }

    ZelmProtocolMessage::ObjectService_Stub& Stub() { return *stub; }
    zmqrpc::connection_manager::statistics ClientStatistics()
    {
        return clientApp->get_connection_manager().get_statistics();
    }

    PlainServer plain;
    DesignFloor floor;

private:
    zmq::context_t rpcContext{1, 1023};
    zmqrpc::test::reserved_tcp_endpoint rpcEndpoint;
    EchoService service;
    std::unique_ptr<zmqrpc::application> serverApp;
    std::unique_ptr<zmqrpc::server> server;
    std::unique_ptr<zmqrpc::application> clientApp;
    std::unique_ptr<ZelmProtocolMessage::ObjectService_Stub> stub;
};

Servers* servers = nullptr;
std::atomic<long> stubCalls{0};

void Stub(benchmark::State& state)
{
    const GetIDRequest request = SmallRequest();
    GetIDResponse response;
    for (auto _ : state)
    {
        servers->Stub().GetID(request, &response, 5000); // the client's usual deadline
        benchmark::DoNotOptimize(response.object_id());
    }
    state.SetItemsProcessed(state.iterations());
    stubCalls += static_cast<long>(state.iterations());
}

void Plain(benchmark::State& state)
{
    const GetIDRequest request = SmallRequest();
    zmq::socket_t socket(servers->plain.context, zmq::socket_type::dealer);
    socket.set(zmq::sockopt::linger, 0);
    socket.connect(servers->plain.endpoint);
    std::uint64_t eventId = 0;
    GetIDResponse response;
    for (auto _ : state)
    {
        const std::string header = RequestHeader();
        const std::string payload = request.SerializeAsString();
        ++eventId;
        Frames frames;
        frames.emplace_back();
        frames.emplace_back(&eventId, sizeof eventId);
        frames.emplace_back(header.data(), header.size());
        frames.emplace_back(payload.data(), payload.size());
        SendFrames(socket, frames);
        Frames answer = ReceiveFrames(socket);
        zmqrpc::rpc_response_header responseHeader;
        if (answer.size() != 4 ||
            !responseHeader.ParseFromArray(answer[2].data(), static_cast<int>(answer[2].size())) ||
            !response.ParseFromArray(answer[3].data(), static_cast<int>(answer[3].size())))
            state.SkipWithError("bad answer");
        benchmark::DoNotOptimize(response.object_id());
    }
    state.SetItemsProcessed(state.iterations());
}

void Floor(benchmark::State& state)
{
    zmq::socket_t socket(servers->floor.Context(), zmq::socket_type::dealer);
    socket.set(zmq::sockopt::linger, 0);
    socket.connect("inproc://floor.client");
    const std::string header = RequestHeader();
    const std::string payload = SmallRequest().SerializeAsString();
    Handoff handoff;
    Handoff* address = &handoff;
    for (auto _ : state)
    {
        Frames frames;
        frames.emplace_back(&address, sizeof address);
        frames.emplace_back(header.data(), header.size());
        frames.emplace_back(payload.data(), payload.size());
        SendFrames(socket, frames);
        handoff.Wait();
        benchmark::DoNotOptimize(handoff.answer.back().data());
    }
    state.SetItemsProcessed(state.iterations());
}

// 1 and 8 callers. Loopback latency varies with what else the machine does: the ratios use the
// median of repetitions, run interleaved with the other benchmarks', and the best ones.
void Callers(benchmark::internal::Benchmark* benchmark)
{
    benchmark->Threads(1)->Threads(8)->UseRealTime()->MinTime(1.0);
}

BENCHMARK(Stub)->Name("RoundTrip/stub")->Apply(Callers);
BENCHMARK(Plain)->Name("RoundTrip/plain")->Apply(Callers);
BENCHMARK(Floor)->Name("RoundTrip/floor")->Apply(Callers);
} // namespace

int main(int argc, char** argv)
{
    Servers running;
    servers = &running;
    using Measured = RatioReporter::Measured;
    const auto byCallers = [](const benchmark::BenchmarkReporter::Run& run) -> std::optional<std::string>
    { return std::to_string(run.threads); };
    RatioReporter reporter;
    reporter.Compare(
        "items_per_second", "RoundTrip/stub", "RoundTrip/plain",
        [](const std::string& callers, const Measured& ours, const Measured& plain)
        {
            std::printf("%s caller(s): stub %.0f round trips/s, plain DEALER/ROUTER %.0f round trips/s, "
                        "time ratio %s (target <= 1.5)\n",
                        callers.c_str(), ours.median, plain.median,
                        RatioReporter::Ratio(plain, ours).c_str());
        },
        byCallers);
    reporter.Compare(
        "items_per_second", "RoundTrip/floor", "RoundTrip/plain",
        [](const std::string& callers, const Measured& floor, const Measured& plain)
        {
            std::printf("%s caller(s): design floor %.0f round trips/s, %s times the plain one\n",
                        callers.c_str(), floor.median, RatioReporter::Ratio(plain, floor).c_str());
        },
        byCallers);
    reporter.Compare(
        "items_per_second", "RoundTrip/stub", "RoundTrip/floor",
        [](const std::string& callers, const Measured& ours, const Measured& floor)
        {
            std::printf("%s caller(s): stub %s times the design floor\n", callers.c_str(),
                        RatioReporter::Ratio(floor, ours).c_str());
        },
        byCallers);
    const int status = reporter.RunBenchmarks(argc, argv);
    const zmqrpc::connection_manager::statistics statistics = running.ClientStatistics();
    std::printf("client broker: at most %llu deadline timers pending at once over %ld calls (%llu still "
                "pending at the end, at most 8 calls in flight)\n",
                static_cast<unsigned long long>(statistics.peak_pending_timers), stubCalls.load(),
                static_cast<unsigned long long>(statistics.pending_timers));
    servers = nullptr;
    return status;
}
