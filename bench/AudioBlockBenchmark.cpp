// The fixed cost of an audio block: the driver's block call with no voices, spread over three
// synthesis threads and one mixer thread that meet the caller at five barriers, beside a plain loop of
// five threads that cross the same five barriers with no work between them. The plain loop runs with
// the engine's barrier and with a barrier that spins before it blocks. Each run times 10,000 blocks
// one by one; the counters are per-block figures in microseconds and the median's share of the block
// period.

#include "Engine/AudioThreadManager.h"
#include "Engine/EngineContext.h"
#include "NoTrackZqjManager.h"
#include "RatioReporter.h"
#include "TestSystemCost.h"

#include <boost/thread/barrier.hpp>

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

/** Waits by spinning a while, then by blocking on the generation number. */
class SpinThenBlockBarrier
{
public:
    explicit SpinThenBlockBarrier(unsigned int parties)
        : parties(parties)
        , waiting(parties)
    {
    }

    void wait()
    {
        const unsigned int generationAtArrival = generation.load(std::memory_order_acquire);
        if (waiting.fetch_sub(1, std::memory_order_acq_rel) == 1)
        {
            waiting.store(parties, std::memory_order_relaxed);
            generation.fetch_add(1, std::memory_order_release);
            generation.notify_all();
            return;
        }
        for (int spin = 0; spin < 4000; ++spin)
            if (generation.load(std::memory_order_acquire) != generationAtArrival)
                return;
        while (generation.load(std::memory_order_acquire) == generationAtArrival)
            generation.wait(generationAtArrival, std::memory_order_acquire);
    }

private:
    const unsigned int parties;
    std::atomic<unsigned int> waiting;
    std::atomic<unsigned int> generation{0};
};

/** Four threads that cross the audio threads' barriers as they do in a block, with no work. */
template <typename Barrier> class PlainBarrierLoop
{
public:
    PlainBarrierLoop()
    {
        for (int thread = 0; thread < 4; ++thread)
            threads.emplace_back(
                [this, thread]
                {
                    for (;;)
                    {
                        start.wait();
                        if (stopping.load())
                            return;
                        work.wait();
                        if (thread < 3)
                        {
                            synthesisA.wait();
                            synthesisB.wait();
                        }
                        end.wait();
                    }
                });
    }

    ~PlainBarrierLoop()
    {
        stopping.store(true);
        start.wait();
        for (std::thread& thread : threads)
            thread.join();
    }

    void Block()
    {
        start.wait();
        end.wait();
    }

private:
    Barrier start{5};
    Barrier work{4};
    Barrier synthesisA{3};
    Barrier synthesisB{3};
    Barrier end{5};
    std::atomic<bool> stopping{false};
    std::vector<std::thread> threads;
};

void BM_ProcessBlock(benchmark::State& state)
{
    EngineTesting::NoTrackZqjManager zqj;
    EngineTesting::TestSystemCost cost(1 << 30, 1 << 30);
    EngineContext context(0, "", 0, 0, 0.0, 0, false, true);
    context.SetZqjManager(&zqj);
    context.SetSystemCost(&cost);
    AudioThreadManager& audio = *context.GetAudioThreadManager();
    audio.Start();
    std::array<float, 128> input{};
    std::array<float, 128> output{};
    audio.RegisterCallbackThread();
    TimeBlocks(state, [&] { audio.ProcessBlock(input.data(), output.data(), 0.0f, 3.0f); });
    audio.Stop();
}

void BM_PlainLoopBoostBarrier(benchmark::State& state)
{
    PlainBarrierLoop<boost::barrier> loop;
    TimeBlocks(state, [&] { loop.Block(); });
}

void BM_PlainLoopSpinThenBlockBarrier(benchmark::State& state)
{
    PlainBarrierLoop<SpinThenBlockBarrier> loop;
    TimeBlocks(state, [&] { loop.Block(); });
}

} // namespace

BENCHMARK(BM_ProcessBlock)->Iterations(1)->UseRealTime();
BENCHMARK(BM_PlainLoopBoostBarrier)->Iterations(1)->UseRealTime();
BENCHMARK(BM_PlainLoopSpinThenBlockBarrier)->Iterations(1)->UseRealTime();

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
    reporter.Compare("median_us", "BM_ProcessBlock", "BM_PlainLoopBoostBarrier",
                     ratio("block call over the plain loop, engine barrier"));
    reporter.Compare("median_us", "BM_PlainLoopSpinThenBlockBarrier", "BM_PlainLoopBoostBarrier",
                     ratio("plain loop, spin-then-block barrier over the engine barrier"));
    reporter.Compare(
        "period_share_pct", "BM_ProcessBlock", "BM_PlainLoopSpinThenBlockBarrier",
        [](const std::string&, const RatioReporter::Measured& ours, const RatioReporter::Measured& theirs)
        {
            std::printf("share of the 1333 us block period: block call %s %%, spin-then-block loop %s %%\n",
                        RatioReporter::Text(ours, 3).c_str(), RatioReporter::Text(theirs, 3).c_str());
        });
    reporter.Compare(
        "max_us", "BM_ProcessBlock", "BM_PlainLoopSpinThenBlockBarrier",
        [](const std::string&, const RatioReporter::Measured& ours, const RatioReporter::Measured& theirs)
        {
            std::printf(
                "slowest block: block call %s us, spin-then-block loop %s us (half the period: 667 us)\n",
                RatioReporter::Text(ours, 1).c_str(), RatioReporter::Text(theirs, 1).c_str());
        });
    return reporter.RunBenchmarks(argc, argv);
}
