// Round trips of a small request through a generated stub and our RPC server over loopback TCP,
// beside a plain ZeroMQ REQ/REP echo of the same bytes, with 1 and 8 callers. The last lines print
// how much longer our round trip takes (target: at most 1.5 times the plain one).

#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include <benchmark/benchmark.h>
#include <zmq.hpp>

#include "API/Message/ObjectMessages.zmqrpc.h"
#include "FreeTcpEndpoint.h"
#include "RatioReporter.h"
#include "zmqrpc/application.h"
#include "zmqrpc/server.h"

namespace
{
using ZelmProtocolMessage::GetIDRequest;
using ZelmProtocolMessage::GetIDResponse;

class EchoService : public ZelmProtocolMessage::ObjectService
{
public:
    void GetID(const GetIDRequest& request, zmqrpc::reply<GetIDResponse> answer) override
    {
        GetIDResponse response;
        response.set_object_id(static_cast<std::int64_t>(request.object_path().size()));
        answer.send(response);
    }
};

GetIDRequest SmallRequest()
{
    GetIDRequest request;
    request.set_object_path("/Performance/Track 1/Program/Filter 1/Cutoff");
    return request;
}

/** Both servers, started once for every benchmark of the run. */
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
        const std::string endpoint = zmqrpc::test::free_tcp_endpoint(rpcContext);
        zmqrpc::test::bind_retrying(endpoint, [this](const std::string& free) { server->bind(free); });
        clientApp = std::make_unique<zmqrpc::application>(options);
        stub = std::make_unique<ZelmProtocolMessage::ObjectService_Stub>(
            clientApp->create_rpc_channel(endpoint).release(), true);

        echo.set(zmq::sockopt::linger, 0);
        echo.bind("tcp://127.0.0.1:*");
        plainEndpoint = echo.get(zmq::sockopt::last_endpoint);
        echoThread = std::thread([this] { Echo(); });
    }

    ~Servers()
    {
        stub.reset();
        clientApp.reset();
        serverApp.reset();
        server.reset();
        plainContext.shutdown(); // ends the echo's receive
        echoThread.join();
    }

    ZelmProtocolMessage::ObjectService_Stub& Stub() { return *stub; }
    zmq::context_t& PlainContext() { return plainContext; }
    const std::string& PlainEndpoint() const { return plainEndpoint; }

private:
    void Echo()
    {
        try
        {
            for (;;)
            {
                zmq::message_t request;
                (void)echo.recv(request);
                echo.send(request, zmq::send_flags::none);
            }
        }
        catch (const zmq::error_t&)
        {
            echo.close(); // the context is shutting down
        }
    }

    zmq::context_t rpcContext{1, 1023};
    EchoService service;
    std::unique_ptr<zmqrpc::application> serverApp;
    std::unique_ptr<zmqrpc::server> server;
    std::unique_ptr<zmqrpc::application> clientApp;
    std::unique_ptr<ZelmProtocolMessage::ObjectService_Stub> stub;

    zmq::context_t plainContext{1, 1023};
    zmq::socket_t echo{plainContext, zmq::socket_type::rep};
    std::string plainEndpoint;
    std::thread echoThread;
};

Servers* servers = nullptr;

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
}

void Plain(benchmark::State& state)
{
    const std::string bytes = SmallRequest().SerializeAsString();
    zmq::socket_t socket(servers->PlainContext(), zmq::socket_type::req);
    socket.set(zmq::sockopt::linger, 0);
    socket.connect(servers->PlainEndpoint());
    zmq::message_t reply;
    for (auto _ : state)
    {
        socket.send(zmq::buffer(bytes), zmq::send_flags::none);
        (void)socket.recv(reply);
        benchmark::DoNotOptimize(reply.data());
    }
    state.SetItemsProcessed(state.iterations());
}

// 1 and 8 callers. Loopback latency varies with what else the machine does: the ratios use the
// median of repetitions.
void Callers(benchmark::internal::Benchmark* benchmark)
{
    benchmark->Threads(1)->Threads(8)->UseRealTime()->MinTime(1.0)->Repetitions(5)->ReportAggregatesOnly(
        true);
}

BENCHMARK(Stub)->Name("RoundTrip/stub")->Apply(Callers);
BENCHMARK(Plain)->Name("RoundTrip/plain")->Apply(Callers);
} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    Servers running;
    servers = &running;
    RatioReporter reporter(
        "items_per_second", "RoundTrip/stub", "RoundTrip/plain",
        [](const benchmark::BenchmarkReporter::Run& run) -> std::optional<std::string>
        {
            if (run.aggregate_name != "median")
                return std::nullopt;
            return std::to_string(run.threads);
        },
        [](const std::string& callers, double ours, double plain)
        {
            std::printf("%s caller(s): stub %.0f round trips/s, plain REQ/REP %.0f round trips/s, "
                        "time ratio %.3f (target <= 1.5)\n",
                        callers.c_str(), ours, plain, plain / ours);
        });
    benchmark::RunSpecifiedBenchmarks(&reporter);
    servers = nullptr;
    benchmark::Shutdown();
    return 0;
}
