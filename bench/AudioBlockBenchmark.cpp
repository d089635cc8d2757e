// The fixed cost of an audio block: the driver's block call with no voices, spread over three
// synthesis threads and one mixer thread that meet the caller at five barriers, beside a plain loop of
// five threads that cross the same five barriers with no work between them. Both run with the engine's
// barrier, which spins before it blocks, and with a barrier whose waiters always sleep, all four in the
// same run. Each run times 10,000 blocks one by one; the counters are per-block figures in
// microseconds and the median's share of the block period.

#include "Bank/Mixer/MixerDsp.h"
#include "Bank/ModelServices.h"
#include "Engine/EngineContext.h"
#include "Engine/Threads/AudioThreadManager.h"
#include "NoTrackZqjManager.h"
#include "RatioReporter.h"
#include "TestSystemCost.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

using namespace Corvane;

namespace
{

constexpr int blocks = 10000;
constexpr double blockPeriodMicroseconds = 64.0 * 1e6 / 48000.0;

/** Times each block and reports the median, the slowest and the median's share of the period. */
template <typename Block> void TimeBlocks(benchmark::State& state, Block block)
{
    std::vector<double> times(blocks);
    for (auto _ : state)
    {
        for (double& time : times)
        {
            const auto start = std::chrono::steady_clock::now();
            block();
            time =
                std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
        }
    }
    std::sort(times.begin(), times.end());
    const double median = times[times.size() / 2];
    state.counters["median_us"] = median;
    state.counters["max_us"] = times.back();
    state.counters["period_share_pct"] = 100.0 * median / blockPeriodMicroseconds;
    state.counters["blocks_over_half_period"] = static_cast<double>(
        times.end() - std::upper_bound(times.begin(), times.end(), blockPeriodMicroseconds / 2));
}

/** Four threads that cross the audio threads' barriers as they do in a block, with no work. */
class PlainBarrierLoop
{
public:
    explicit PlainBarrierLoop(AudioThreadManager::BarrierFactory makeBarrier)
        : start(makeBarrier(5))
        , work(makeBarrier(4))
        , synthesisA(makeBarrier(3))
        , synthesisB(makeBarrier(3))
        , end(makeBarrier(5))
    {
        for (int thread = 0; thread < 4; ++thread)
            threads.emplace_back(
                [this, thread]
                {
                    for (;;)
                    {
                        start->Wait();
                        if (stopping.load())
                            return;
                        work->Wait();
                        if (thread < 3)
                        {
                            synthesisA->Wait();
                            synthesisB->Wait();
                        }
                        end->Wait();
                    }
                });
    }

    ~PlainBarrierLoop()
    {
        stopping.store(true);
        start->Wait();
        for (std::thread& thread : threads)
            thread.join();
    }

    void Block()
    {
        start->Wait();
        end->Wait();
    }

private:
    std::unique_ptr<AudioBarrier> start;
    std::unique_ptr<AudioBarrier> work;
    std::unique_ptr<AudioBarrier> synthesisA;
    std::unique_ptr<AudioBarrier> synthesisB;
    std::unique_ptr<AudioBarrier> end;
    std::atomic<bool> stopping{false};
    std::vector<std::thread> threads;
};

/** Blocks of an engine root with no voices, on a threaded manager made as the root makes its own but
    for the barriers; the benchmark's thread is the driver's callback thread.
*/
void ProcessBlocks(benchmark::State& state, AudioThreadManager::BarrierFactory makeBarrier)
{
    EngineTesting::NoTrackZqjManager zqj;
    EngineTesting::TestSystemCost cost(1 << 30, 1 << 30);
    EngineContext context(0, "", 0, 0, 0.0, 0, false, true);
    context.SetZqjManager(&zqj);
    context.SetSystemCost(&cost);
    AudioThreadManager audio(&context, true, makeBarrier);
    audio.SetMixer(MixerDspOf(&context));
    audio.Start();
    AudioInputSet input;
    AudioOutputSet output;
    audio.RegisterCallbackThread();
    TimeBlocks(state, [&] { audio.ProcessBlock(&input, &output, 0.0f, 3.0f); });
    audio.Stop();
    audio.SetMixer(nullptr);
}

void BM_ProcessBlockEngineBarrier(benchmark::State& state)
{
    ProcessBlocks(state, AudioThreadManager::MakeSpinThenBlockBarrier);
}

void BM_ProcessBlockBlockingBarrier(benchmark::State& state)
{
    ProcessBlocks(state, AudioThreadManager::MakeBlockingBarrier);
}

void BM_PlainLoopEngineBarrier(benchmark::State& state)
{
    PlainBarrierLoop loop(AudioThreadManager::MakeSpinThenBlockBarrier);
    TimeBlocks(state, [&] { loop.Block(); });
}

void BM_PlainLoopBlockingBarrier(benchmark::State& state)
{
    PlainBarrierLoop loop(AudioThreadManager::MakeBlockingBarrier);
    TimeBlocks(state, [&] { loop.Block(); });
}

/** Each benchmark's aggregates also list the highest figure of all its repetitions: for max_us, the
    slowest block of the whole run.
*/
void Register(benchmark::internal::Benchmark* benchmark)
{
    benchmark->Iterations(1)->UseRealTime()->ComputeStatistics(
        "max",
        [](const std::vector<double>& values) { return *std::max_element(values.begin(), values.end()); });
}

} // namespace

BENCHMARK(BM_ProcessBlockEngineBarrier)->Apply(Register);
BENCHMARK(BM_ProcessBlockBlockingBarrier)->Apply(Register);
BENCHMARK(BM_PlainLoopEngineBarrier)->Apply(Register);
BENCHMARK(BM_PlainLoopBlockingBarrier)->Apply(Register);

int main(int argc, char** argv)
{
    RatioReporter reporter;
    const auto ratio = [](const char* what)
    {
        return [what](const std::string&, const RatioReporter::Measured& ours,
                      const RatioReporter::Measured& theirs)
        {
            std::printf("%s: median block %s us against %s us, ratio %s\n", what,
                        RatioReporter::Text(ours, 2).c_str(), RatioReporter::Text(theirs, 2).c_str(),
                        RatioReporter::Ratio(ours, theirs, 2).c_str());
        };
    };
    const auto byBarrier = [](const char* what, const char* unit, int decimals)
    {
        return [what, unit, decimals](const std::string&, const RatioReporter::Measured& engine,
                                      const RatioReporter::Measured& blocking)
        {
            std::printf("%s: engine (spin-then-block) barrier %s%s, blocking barrier %s%s\n", what,
                        RatioReporter::Text(engine, decimals).c_str(), unit,
                        RatioReporter::Text(blocking, decimals).c_str(), unit);
        };
    };
    reporter.Compare(
        "median_us", "BM_ProcessBlockEngineBarrier", "BM_PlainLoopEngineBarrier",
        ratio("block call over the plain loop, engine (spin-then-block) barrier (target at most 1.5)"));
    reporter.Compare("median_us", "BM_ProcessBlockBlockingBarrier", "BM_PlainLoopBlockingBarrier",
                     ratio("block call over the plain loop, blocking barrier (target at most 1.5)"));
    reporter.Compare("median_us", "BM_ProcessBlockEngineBarrier", "BM_ProcessBlockBlockingBarrier",
                     ratio("block call, engine barrier over the blocking barrier"));
    reporter.Compare("median_us", "BM_PlainLoopEngineBarrier", "BM_PlainLoopBlockingBarrier",
                     ratio("plain loop, engine barrier over the blocking barrier"));
    reporter.Compare(
        "period_share_pct", "BM_ProcessBlockEngineBarrier", "BM_ProcessBlockBlockingBarrier",
        byBarrier("block call's share of the 1333 us block period (target at most 5 %)", " %", 3));
    reporter.Compare("max_us", "BM_ProcessBlockEngineBarrier", "BM_ProcessBlockBlockingBarrier",
                     byBarrier("slowest block call of a repetition (half the period: 667 us)", " us", 1));
    reporter.Compare("blocks_over_half_period", "BM_ProcessBlockEngineBarrier",
                     "BM_ProcessBlockBlockingBarrier",
                     byBarrier("block calls above half the period (target none)", "", 0));
    return reporter.RunBenchmarks(argc, argv);
}
