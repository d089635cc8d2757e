// Round trips between two processes over loopback TCP, with 1 and 4 callers, each a connection of its
// own:
// - stack: a client of the framework (Corvane::Client and its object service stub) against the
//   end-to-end tests' server program, an engine root whose current performance sounds: each call
//   sets or reads the performance's "Transpose" under the edit lock, and an edit is undoable and
//   published to the clients that follow it (every caller follows it, as the lookup by path marks it
//   published);
// - plain: a DEALER per caller against one ROUTER thread in a process of its own (this program, run
//   with --plain-server), carrying the same four frames and serialising and parsing the same headers
//   and messages, keeping the value it is given and answering it back.
// Each call is timed on its own for the 99th percentile. The closing lines give calls per second and
// the 99th percentile of both, and their ratios, from the medians of the repetitions and from the best
// ones; then the calls that failed or missed their deadline, and the server's resident memory before
// and after the run.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <zmq.hpp>

#include "API/Client/Client.h"
#include "API/Message/ObjectMessages.zmqrpc.h"
#include "FreeTcpEndpoint.h"
#include "RatioReporter.h"
#include "ServerProcess.h"
#include "ZmqFrames.h"
#include "zmqrpc/proto/zmqrpc.pb.h"
#include "zmqrpc/rpc_error.h"

namespace
{
using EndToEndTesting::ServerProcess;
using ZelmProtocolMessage::GetValueRequest;
using ZelmProtocolMessage::GetValueResponse;
using ZelmProtocolMessage::SetValueRequest;
using ZelmProtocolMessage::SetValueResponse;

const std::string transposePath = "Current Performance|Object|Transpose";

// The client's usual deadline.
constexpr int32_t callDeadlineMs = 5000;

enum class Method
{
    setValue,
    getValue
};

const char* MethodName(Method method)
{
    return method == Method::setValue ? "SetValue" : "GetValue";
}

SetValueRequest MakeSetRequest(int32_t value)
{
    SetValueRequest request;
    request.mutable_object_path()->set_path(transposePath);
    request.mutable_value()->set_int_value(value);
    return request;
}

GetValueRequest MakeGetRequest()
{
    GetValueRequest request;
    request.mutable_object_path()->set_path(transposePath);
    return request;
}

//==============================================================================
zmq::message_t Serialised(const google::protobuf::Message& message)
{
    zmq::message_t frame(message.ByteSizeLong());
    message.SerializeToArray(frame.data(), static_cast<int>(frame.size()));
    return frame;
}

/** The plain server: one ROUTER thread that parses the header and the request, keeps the values it is
    given by path and answers each call with its response message. It listens until its standard input
    closes.
*/
int RunPlainServer(int port)
{
    zmq::context_t context(1);
    zmq::socket_t router(context, zmq::socket_type::router);
    router.set(zmq::sockopt::linger, 0);
    router.bind("tcp://127.0.0.1:" + std::to_string(port));
    std::printf("ready %d\n", port);
    std::fflush(stdout);
    std::map<std::string, ZelmProtocolMessage::Value> values;
    for (;;)
    {
        zmq::pollitem_t items[] = {{router.handle(), 0, ZMQ_POLLIN, 0}, {nullptr, 0, ZMQ_POLLIN, 0}};
        zmq::poll(items, 2, std::chrono::milliseconds(-1));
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
        if (frames.size() != 5 ||
            !header.ParseFromArray(frames[3].data(), static_cast<int>(frames[3].size())))
            continue;
        zmq::message_t answer;
        if (header.method() == "SetValue")
        {
            SetValueRequest request;
            if (!request.ParseFromArray(frames[4].data(), static_cast<int>(frames[4].size())))
                continue;
            values[request.object_path().path()] = request.value();
            answer = Serialised(SetValueResponse());
        }
        else
        {
            GetValueRequest request;
            if (!request.ParseFromArray(frames[4].data(), static_cast<int>(frames[4].size())))
                continue;
            GetValueResponse response;
            const auto found = values.find(request.object_path().path());
            if (found != values.end())
                *response.mutable_value() = found->second;
            answer = Serialised(response);
        }
        frames[3] = Serialised(zmqrpc::rpc_response_header()); // a success header is empty
        frames[4] = std::move(answer);
        SendFrames(router, frames);
    }
}

//==============================================================================
/** A client of the API that the test server's root speaks. */
class BenchmarkClient : public Corvane::Client
{
public:
    const char* GetApiName() override { return "Corvane Development"; }
    int32_t GetApiVersion() override { return 1; }
};

/** Both servers, each in a process of its own, started once for all benchmarks of the run. */
struct Servers
{
    zmqrpc::test::reserved_tcp_port_pair stackPorts;
    zmqrpc::test::reserved_tcp_endpoint plainPort;
    std::filesystem::path folder;
    std::unique_ptr<ServerProcess> stack;
    std::unique_ptr<ServerProcess> plain;
};

Servers* servers = nullptr;
std::atomic<long> failedCalls{0};
std::atomic<long> disconnectedCallers{0};
std::atomic<long> totalCalls{0};

/** The 99th percentile of the call times, in microseconds. */
double Percentile99(std::vector<double>& microseconds)
{
    if (microseconds.empty())
        return 0.0;
    const std::size_t index = (microseconds.size() * 99) / 100;
    std::nth_element(microseconds.begin(), microseconds.begin() + static_cast<long>(index),
                     microseconds.end());
    return microseconds[index];
}

void Report(benchmark::State& state, std::vector<double>& microseconds)
{
    state.SetItemsProcessed(state.iterations());
    // Each caller's percentile; the run shows their mean.
    state.counters["p99_us"] =
        benchmark::Counter(Percentile99(microseconds), benchmark::Counter::kAvgThreads);
    totalCalls += static_cast<long>(state.iterations());
}

/** Times one call. */
template <typename Call> double Timed(Call call)
{
    const auto start = std::chrono::steady_clock::now();
    call();
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
}

void Stack(benchmark::State& state, Method method)
{
    BenchmarkClient client;
    client.callDeadlineMs = callDeadlineMs;
    if (client.Connect("Benchmark", "1", "127.0.0.1", servers->stackPorts.port(), "Test Product") !=
        Corvane::Client::connected)
    {
        state.SkipWithError("cannot connect");
        return;
    }
    const auto stubs = client.GetStubs();
    const GetValueRequest get = MakeGetRequest();
    GetValueResponse got;
    SetValueResponse set;
    std::vector<double> microseconds;
    microseconds.reserve(1 << 16);
    int32_t value = 0;
    for (auto _ : state)
    {
        const SetValueRequest edit = MakeSetRequest(1 + (value++ & 1));
        try
        {
            microseconds.push_back(Timed(
                [&]
                {
                    if (method == Method::setValue)
                        stubs->objectService->SetValue(edit, &set, callDeadlineMs);
                    else
                        stubs->objectService->GetValue(get, &got, callDeadlineMs);
                }));
        }
        catch (const zmqrpc::rpc_error&)
        {
            ++failedCalls;
        }
        benchmark::DoNotOptimize(got.value().int_value());
    }
    if (client.IsDisconnected())
        ++disconnectedCallers;
    Report(state, microseconds);
}

void Plain(benchmark::State& state, Method method)
{
    static zmq::context_t context(1);
    zmq::socket_t socket(context, zmq::socket_type::dealer);
    socket.set(zmq::sockopt::linger, 0);
    socket.connect(servers->plainPort.get());
    const GetValueRequest get = MakeGetRequest();
    GetValueResponse got;
    SetValueResponse set;
    std::vector<double> microseconds;
    microseconds.reserve(1 << 16);
    std::uint64_t eventId = 0;
    int32_t value = 0;
    for (auto _ : state)
    {
        const SetValueRequest edit = MakeSetRequest(1 + (value++ & 1));
        bool answered = true;
        microseconds.push_back(Timed(
            [&]
            {
                zmqrpc::rpc_request_header header;
                header.set_service("ObjectService");
                header.set_method(MethodName(method));
                ++eventId;
                Frames frames;
                frames.emplace_back();
                frames.emplace_back(&eventId, sizeof eventId);
                frames.push_back(Serialised(header));
                frames.push_back(method == Method::setValue ? Serialised(edit) : Serialised(get));
                SendFrames(socket, frames);
                Frames answer = ReceiveFrames(socket);
                zmqrpc::rpc_response_header responseHeader;
                google::protobuf::Message& response =
                    method == Method::setValue ? static_cast<google::protobuf::Message&>(set) : got;
                answered =
                    answer.size() == 4 &&
                    responseHeader.ParseFromArray(answer[2].data(), static_cast<int>(answer[2].size())) &&
                    response.ParseFromArray(answer[3].data(), static_cast<int>(answer[3].size()));
            }));
        if (!answered)
            ++failedCalls;
        benchmark::DoNotOptimize(got.value().int_value());
    }
    Report(state, microseconds);
}

// 1 and 4 callers. Loopback latency varies with what else the machine does: the ratios use the median
// of repetitions, run interleaved with the other benchmarks', and the best ones.
void Callers(benchmark::internal::Benchmark* benchmark)
{
    benchmark->Threads(1)->Threads(4)->UseRealTime()->MinTime(1.0);
}

/** The resident memory of a process in KiB, from its status; 0 when it cannot be read. */
long ResidentKiB(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::atol(line.c_str() + 6);
    return 0;
}

bool StartServers(Servers& running, const char* self)
{
    char folder[] = "/tmp/corvane-bench-XXXXXX";
    if (::mkdtemp(folder) == nullptr)
        return false;
    running.folder = folder;
    running.stack = std::make_unique<ServerProcess>(
        ZELM_END_TO_END_SERVER,
        std::vector<std::string>{std::to_string(running.stackPorts.port()), running.folder.string()});
    running.plain = std::make_unique<ServerProcess>(
        self, std::vector<std::string>{"--plain-server", std::to_string(running.plainPort.port())});
    return running.stack->ReadLine() == "ready " + std::to_string(running.stackPorts.port()) &&
           running.plain->ReadLine() == "ready " + std::to_string(running.plainPort.port());
}

void StopServers(Servers& running)
{
    for (auto [name, process] :
         {std::pair{"stack", running.stack.get()}, std::pair{"plain", running.plain.get()}})
        if (process != nullptr)
        {
            process->CloseInput();
            const std::optional<int> status = process->WaitForExit();
            if (!EndToEndTesting::EndedCleanly(status))
                std::printf("the %s server did not end cleanly (wait status %d)\n", name,
                            status.value_or(-1));
        }
    running.stack.reset();
    running.plain.reset();
    std::error_code ignored;
    std::filesystem::remove_all(running.folder, ignored);
}
} // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::string(argv[1]) == "--plain-server")
        return RunPlainServer(std::atoi(argv[2]));

    Servers running;
    if (!StartServers(running, argv[0]))
    {
        std::printf("the servers did not start\n");
        StopServers(running);
        return 1;
    }
    servers = &running;
    for (Method method : {Method::setValue, Method::getValue})
    {
        const std::string name = MethodName(method);
        benchmark::RegisterBenchmark(("stack/" + name).c_str(), Stack, method)->Apply(Callers);
        benchmark::RegisterBenchmark(("plain/" + name).c_str(), Plain, method)->Apply(Callers);
    }
    using Measured = RatioReporter::Measured;
    const auto byCallers = [](const benchmark::BenchmarkReporter::Run& run) -> std::optional<std::string>
    { return std::to_string(run.threads); };
    RatioReporter reporter;
    for (Method method : {Method::setValue, Method::getValue})
    {
        const std::string name = MethodName(method);
        reporter.Compare(
            "items_per_second", "stack/" + name, "plain/" + name,
            [name](const std::string& callers, const Measured& ours, const Measured& plain)
            {
                std::printf("%s, %s caller(s): stack %.0f calls/s, plain DEALER/ROUTER %.0f calls/s, time "
                            "ratio %s\n",
                            name.c_str(), callers.c_str(), ours.median, plain.median,
                            RatioReporter::Ratio(plain, ours).c_str());
            },
            byCallers);
        reporter.Compare(
            "p99_us", "stack/" + name, "plain/" + name,
            [name](const std::string& callers, const Measured& ours, const Measured& plain)
            {
                std::printf("%s, %s caller(s): 99th percentile stack %.0f us, plain %.0f us, ratio %s\n",
                            name.c_str(), callers.c_str(), ours.median, plain.median,
                            RatioReporter::Ratio(ours, plain).c_str());
            },
            byCallers);
    }
    const long before = ResidentKiB(running.stack->GetPid());
    const int status = reporter.RunBenchmarks(argc, argv);
    const long after = ResidentKiB(running.stack->GetPid());
    std::printf("%ld calls, %ld failed or missed their deadline of %d ms, %ld stack callers lost their "
                "connection; server resident memory %ld KiB before, %ld KiB after the run\n",
                totalCalls.load(), failedCalls.load(), callDeadlineMs, disconnectedCallers.load(), before,
                after);
    servers = nullptr;
    StopServers(running);
    return status;
}
