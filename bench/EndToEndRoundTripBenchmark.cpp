// Round trips between two processes over loopback TCP, with 1 and 4 callers, each a connection of its
// own:
// - stack: a client of the framework (Corvane::Client and its object service stub) against the
//   end-to-end tests' server program, an engine root whose current performance sounds: each call
//   sets or reads the performance's "Transpose" under the edit lock, and an edit is undoable and
//   published to the clients that follow it (every caller follows it, as the lookup by path marks it
//   published);
// - plain: a DEALER per caller against one ROUTER thread in a process of its own (this program, run
//   with --plain-server), carrying the same four frames and serialising and parsing the same headers
//   and messages, keeping the value it is given, publishing its change and answering it back.
// Each call is timed on its own for the 99th percentile. The closing lines give calls per second and
// the 99th percentile of both, and their ratios, from the medians of the repetitions and from the best
// ones; then the calls that failed or missed their deadline, and the server's resident memory before
// and after the run.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <zmq.hpp>

#include "API/Message/ObjectMessages.zmqrpc.h"
#include "EndToEndBenchmarking.h"
#include "RatioReporter.h"
#include "zmqrpc/rpc_error.h"

namespace
{
using EndToEndBenchmarking::BenchmarkClient;
using EndToEndBenchmarking::callDeadlineMs;
using EndToEndBenchmarking::MakeGetRequest;
using EndToEndBenchmarking::MakeSetRequest;
using EndToEndBenchmarking::PlainCall;
using EndToEndBenchmarking::ResidentKiB;
using EndToEndBenchmarking::Servers;
using ZelmProtocolMessage::GetValueRequest;
using ZelmProtocolMessage::GetValueResponse;
using ZelmProtocolMessage::SetValueRequest;
using ZelmProtocolMessage::SetValueResponse;

const std::string transposePath = "Current Performance|Object|Transpose";

enum class Method
{
    setValue,
    getValue
};

const char* MethodName(Method method)
{
    return method == Method::setValue ? "SetValue" : "GetValue";
}

//==============================================================================
// Both servers, started once for all benchmarks of the run.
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
    const GetValueRequest get = MakeGetRequest(transposePath);
    GetValueResponse got;
    SetValueResponse set;
    std::vector<double> microseconds;
    microseconds.reserve(1 << 16);
    int32_t value = 0;
    for (auto _ : state)
    {
        const SetValueRequest edit = MakeSetRequest(transposePath, 1 + (value++ & 1));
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
    socket.connect("tcp://127.0.0.1:" + std::to_string(servers->plainPorts.port()));
    const GetValueRequest get = MakeGetRequest(transposePath);
    GetValueResponse got;
    SetValueResponse set;
    std::vector<double> microseconds;
    microseconds.reserve(1 << 16);
    std::uint64_t eventId = 0;
    int32_t value = 0;
    for (auto _ : state)
    {
        const SetValueRequest edit = MakeSetRequest(transposePath, 1 + (value++ & 1));
        bool answered = true;
        microseconds.push_back(Timed(
            [&]
            {
                if (method == Method::setValue)
                    answered =
                        PlainCall(socket, ++eventId, "ObjectService", "SetValue", edit, set, callDeadlineMs);
                else
                    answered =
                        PlainCall(socket, ++eventId, "ObjectService", "GetValue", get, got, callDeadlineMs);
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

} // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::string(argv[1]) == "--plain-server")
        return EndToEndBenchmarking::RunPlainServer(std::atoi(argv[2]));

    Servers running;
    if (!running.Start(argv[0]))
    {
        std::printf("the servers did not start\n");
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
    return status;
}
