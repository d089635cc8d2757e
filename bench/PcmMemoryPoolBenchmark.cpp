// The PCM memory pool's TLSF allocator beside glibc malloc/free on the same seeded mix of
// sample-sized requests, on a fresh pool and after heavy fragmentation. The throughput is the time of
// the whole mix with nothing but the calls in the loop. A second pass of the same calls, untimed, times
// every single call: TLSF promises constant time, so its slowest call should stay within a small
// multiple of its median. Every allocation that fails is counted: a failed call is a quick one, and a
// run with failures did not measure the mix. The closing lines print the ratios of TLSF to malloc, of
// the medians of the repetitions and of the best ones.

#include "RatioReporter.h"
#include "Sample/Memory/PcmMemoryPool.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>
#include <thread>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <x86intrin.h>
#endif

namespace
{
constexpr int32_t regionSize = 512 << 20;
constexpr int liveBlocks = 2000;
constexpr int steps = 20000;

struct Request
{
    size_t size;
    int slot;
};

// Start caches (8192 frames plus 32 bytes at 1 to 4 bytes per frame) and preload-sized blocks.
std::vector<Request> MakeMix(unsigned seed)
{
    std::mt19937 random(seed);
    std::vector<Request> mix;
    for (int i = 0; i < steps; ++i)
    {
        const size_t frameBytes = size_t(1) << (random() % 3);
        size_t size = (1 + random() % 8192) * frameBytes + 32;
        if (random() % 50 == 0)
            size = 64 * 1024 + random() % (1 << 20);
        mix.push_back({size, static_cast<int>(random() % liveBlocks)});
    }
    return mix;
}

struct PoolAllocator
{
    // The engine's region is in use from start-up on: its pages are touched before the measurement,
    // so that the first write to a page is not taken for the allocator's time.
    PoolAllocator()
        : region(regionSize / sizeof(uint64_t), 0)
        , pool(nullptr)
    {
        pool.AttachMemory(region.data(), regionSize);
    }
    void* Allocate(size_t size) { return pool.Allocate(size, 1); }
    void Release(void* block) { pool.Release(block); }
    std::vector<uint64_t> region;
    Corvane::PcmMemoryPool pool;
};

struct MallocAllocator
{
    void* Allocate(size_t size) { return std::malloc(size); }
    void Release(void* block) { std::free(block); }
};

/** The processor's cycle counter, read between fences so that the work between two reads stays
    between them; elsewhere the steady clock's nanoseconds. */
uint64_t ReadCycles()
{
#if defined(__x86_64__) || defined(__i386__)
    _mm_lfence();
    const uint64_t cycles = __rdtsc();
    _mm_lfence();
    return cycles;
#else
    return static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
#endif
}

/** What two reads of the counter in a row take, which every timed call is charged for on top of its
    own time, and how many counts make a nanosecond. */
struct CycleClock
{
    CycleClock()
    {
        for (int i = 0; i < 100000; ++i)
        {
            const uint64_t start = ReadCycles();
            readCost = std::min(readCost, ReadCycles() - start);
        }
        const auto wallStart = std::chrono::steady_clock::now();
        const uint64_t start = ReadCycles();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        const uint64_t cycles = ReadCycles() - start;
        perNanosecond =
            double(cycles) /
            std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - wallStart).count();
    }

    /** The nanoseconds of a span between two reads, less the reads' own cost. */
    double Nanoseconds(uint64_t span) const
    {
        return double(span - std::min(span, readCost)) / perNanosecond;
    }

    uint64_t readCost = std::numeric_limits<uint64_t>::max();
    double perNanosecond = 1;
};

const CycleClock& Clock()
{
    static const CycleClock clock;
    return clock;
}

// Leaves every other block of many small and large ones in use, so that the free space is split
// into thousands of holes.
template <typename Allocator> std::vector<void*> Fragment(Allocator& allocator, int64_t& failed)
{
    std::mt19937 random(7);
    std::vector<void*> all;
    for (int i = 0; i < 20000; ++i)
        all.push_back(allocator.Allocate(random() % 2 ? 200 + random() % 4000 : 20000 + random() % 20000));
    failed += std::count(all.begin(), all.end(), nullptr);
    std::vector<void*> kept;
    for (size_t i = 0; i < all.size(); ++i)
    {
        if (i % 2)
            allocator.Release(all[i]);
        else
            kept.push_back(all[i]);
    }
    return kept;
}

template <typename Allocator> void ReleaseAll(Allocator& allocator, std::vector<void*>& slots)
{
    for (void*& slot : slots)
    {
        allocator.Release(slot);
        slot = nullptr;
    }
}

template <typename Allocator> void RunMix(benchmark::State& state, bool fragmented)
{
    const CycleClock& clock = Clock();
    Allocator allocator;
    int64_t failed = 0;
    std::vector<void*> held;
    if (fragmented)
        held = Fragment(allocator, failed);
    const auto mix = MakeMix(20261213);
    std::vector<void*> slots(liveBlocks, nullptr);
    // Each pass runs the same calls from the same state, so the fastest of a call's runs is its own
    // cost: a run slowed by the scheduler or an interrupt on this shared machine does not count.
    std::vector<uint64_t> fastest(mix.size(), std::numeric_limits<uint64_t>::max());
    uint64_t slowestSeen = 0;

    for (auto _ : state)
    {
        // The timed pass: the calls alone.
        for (const Request& request : mix)
        {
            void*& slot = slots[static_cast<size_t>(request.slot)];
            if (slot != nullptr)
                allocator.Release(slot);
            slot = allocator.Allocate(request.size);
            failed += slot == nullptr;
            benchmark::DoNotOptimize(slot);
        }
        state.PauseTiming();
        // The same calls from the same state, each between two reads of the counter.
        ReleaseAll(allocator, slots);
        for (size_t i = 0; i < mix.size(); ++i)
        {
            const Request& request = mix[i];
            void*& slot = slots[static_cast<size_t>(request.slot)];
            const uint64_t start = ReadCycles();
            if (slot != nullptr)
                allocator.Release(slot);
            slot = allocator.Allocate(request.size);
            const uint64_t span = ReadCycles() - start;
            failed += slot == nullptr;
            benchmark::DoNotOptimize(slot);
            fastest[i] = std::min(fastest[i], span);
            slowestSeen = std::max(slowestSeen, span);
        }
        ReleaseAll(allocator, slots);
        state.ResumeTiming();
    }
    for (void* block : held)
        allocator.Release(block);

    std::sort(fastest.begin(), fastest.end());
    const double median = clock.Nanoseconds(fastest[fastest.size() / 2]);
    const double worst = clock.Nanoseconds(fastest.back());
    state.counters["median_ns"] = median;
    state.counters["worst_ns"] = worst;
    state.counters["worst_over_median"] = worst / median;
    state.counters["slowest_seen_ns"] = clock.Nanoseconds(slowestSeen);
    state.counters["failed_allocations"] = static_cast<double>(failed);
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(mix.size()));
}

void BM_TlsfPool(benchmark::State& state)
{
    RunMix<PoolAllocator>(state, false);
}
void BM_Malloc(benchmark::State& state)
{
    RunMix<MallocAllocator>(state, false);
}
void BM_TlsfPoolFragmented(benchmark::State& state)
{
    RunMix<PoolAllocator>(state, true);
}
void BM_MallocFragmented(benchmark::State& state)
{
    RunMix<MallocAllocator>(state, true);
}
} // namespace

BENCHMARK(BM_TlsfPool);
BENCHMARK(BM_Malloc);
BENCHMARK(BM_TlsfPoolFragmented);
BENCHMARK(BM_MallocFragmented);

int main(int argc, char** argv)
{
    RatioReporter reporter;
    for (const char* state : {"", "Fragmented"})
    {
        const std::string tlsf = std::string("BM_TlsfPool") + state;
        const std::string library = std::string("BM_Malloc") + state;
        const std::string name = *state != 0 ? "fragmented" : "fresh";
        reporter.Compare("items_per_second", tlsf, library,
                         [name](const std::string&, const RatioReporter::Measured& ours,
                                const RatioReporter::Measured& theirs)
                         {
                             std::printf("%s: TLSF %.1f M calls/s, malloc %.1f M calls/s, ratio %s\n",
                                         name.c_str(), ours.median / 1e6, theirs.median / 1e6,
                                         RatioReporter::Ratio(ours, theirs, 2).c_str());
                         });
        reporter.Compare("failed_allocations", tlsf, library,
                         [name](const std::string&, const RatioReporter::Measured& ours,
                                const RatioReporter::Measured& theirs)
                         {
                             std::printf("%s: failed allocations, TLSF %s, malloc %s\n", name.c_str(),
                                         RatioReporter::Text(ours, 0).c_str(),
                                         RatioReporter::Text(theirs, 0).c_str());
                         });
        reporter.Compare("worst_over_median", tlsf, library,
                         [name](const std::string&, const RatioReporter::Measured& ours,
                                const RatioReporter::Measured& theirs)
                         {
                             std::printf("%s: slowest call over median call, TLSF %s, malloc %s\n",
                                         name.c_str(), RatioReporter::Text(ours, 1).c_str(),
                                         RatioReporter::Text(theirs, 1).c_str());
                         });
    }
    return reporter.RunBenchmarks(argc, argv);
}
