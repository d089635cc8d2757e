// 96 voices (the default voice maximum) of the sample oscillator and the voice amp playing a generated
// multisample, its start cache and then its stream, for 10,000 blocks on one thread; beside a plain
// loop that does the same interpolation and gain per voice on the same sample data held in memory.
// Each run times its blocks one by one: the median block and its share of the block's real time, the
// slowest block and the 99.9th percentile over the median, and the heap allocations the blocks made. The
// streaming thread's refills run between the blocks, untimed, as the engine runs them on a thread of their
// own.

#include "../tests/core/Sample/MultiSampleBankTesting.h"
#include "AllocationCounter.h"
#include "ModelTesting.h"
#include "RatioReporter.h"

#include "Engine/SoundingVoiceVector.h"
#include "Sample/Bank/MultiSampleBase.h"
#include "Sample/Bank/SampleBase.h"
#include "Sample/Bank/SampleDataSourceBase.h"
#include "Sample/Streaming/StreamingBuffer.h"
#include "Sample/Streaming/StreamingManager.h"
#include "SubRate/Components/PcmOsc/PcmOsc.h"
#include "SubRate/Components/PitchMod/PitchModBase.h"
#include "SubRate/Components/VoiceAmp/VoiceAmp.h"
#include "SubRate/Modulation/Modulators/Voice.h"

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

using namespace Corvane;
using SampleTesting::EngineBank;

namespace
{

constexpr int blocks = 10000;
constexpr int framesPerBlock = 64;
constexpr int numVoices = 96;
constexpr int numVectors = numVoices / SoundingVoiceVector::numLanes;
constexpr double blockPeriodMicroseconds = framesPerBlock * 1e6 / 48000.0;
constexpr int phaseBits = 26; // the increments' 6.26 fixed point
constexpr uint64_t phaseMask = (uint64_t{1} << phaseBits) - 1;
constexpr float phaseScale = 1.0f / static_cast<float>(uint64_t{1} << phaseBits);

/** What both sides do per frame: linear interpolation between two frames, times the gain. */
inline float Interpolate(int16_t a, int16_t b, uint64_t phase, float gain)
{
    const float fraction = static_cast<float>(phase & phaseMask) * phaseScale;
    return (static_cast<float>(a) + (static_cast<float>(b) - static_cast<float>(a)) * fraction) * gain;
}

/** While it lives, the calling thread has the first processor it may run on to itself among the
    process's threads, and the others (the engine's edit, timer and loader threads) run on the rest, as
    the engine keeps its audio threads on processors of their own: the edit thread, which wakes every
    millisecond, would otherwise now and then take the timed thread's processor in the middle of a
    block. With a single processor nothing changes.
*/
class OwnProcessor
{
public:
    OwnProcessor()
    {
        if (sched_getaffinity(0, sizeof allowed, &allowed) != 0 || CPU_COUNT(&allowed) < 2)
            return;
        int first = 0;
        while (!CPU_ISSET(first, &allowed))
            ++first;
        cpu_set_t others = allowed;
        CPU_CLR(first, &others);
        const pid_t self = gettid();
        for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task"))
            if (const pid_t thread = std::stoi(entry.path().filename().string()); thread != self)
                sched_setaffinity(thread, sizeof others, &others);
        cpu_set_t own;
        CPU_ZERO(&own);
        CPU_SET(first, &own);
        pinned = sched_setaffinity(0, sizeof own, &own) == 0;
    }

    ~OwnProcessor()
    {
        if (pinned)
            sched_setaffinity(0, sizeof allowed, &allowed);
    }

    OwnProcessor(const OwnProcessor&) = delete;
    OwnProcessor& operator=(const OwnProcessor&) = delete;

private:
    cpu_set_t allowed{};
    bool pinned = false;
};

/** Times each block (the work between them untimed), on a processor of its own, and reports the
    per-block figures.
*/
template <typename Block, typename Between>
void TimeBlocks(benchmark::State& state, Block block, Between between)
{
    const OwnProcessor processor;
    std::vector<double> times(blocks);
    long allocations = 0;
    for (auto _ : state)
    {
        for (double& time : times)
        {
            between();
            const long before = AllocationCount();
            const auto start = std::chrono::steady_clock::now();
            block();
            time =
                std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
            allocations += AllocationCount() - before;
        }
    }
    std::sort(times.begin(), times.end());
    const double median = times[times.size() / 2];
    state.counters["median_us"] = median;
    state.counters["max_us"] = times.back();
    state.counters["max_over_median"] = times.back() / median;
    // Beside the slowest block, the one that only a block in a thousand exceeds: what the machine
    // does meanwhile (another process, an interrupt) falls on a few blocks of either side, while slow
    // work of the blocks' own would raise this one too.
    state.counters["p999_over_median"] = times[times.size() * 999 / 1000] / median;
    state.counters["period_share_pct"] = 100.0 * median / blockPeriodMicroseconds;
    state.counters["allocations"] = static_cast<double>(allocations);
}

//==============================================================================
class BenchVector;

class BenchVoice : public Voice
{
public:
    ModulationSourceData* GetVoiceVector() override;
    int32_t GetLane() const override { return lane; }

    BenchVector* vector = nullptr;
    int32_t lane = 0;
};

/** Four voices and what the oscillator and the amp keep of them. */
class BenchVector : public SoundingVoiceVector
{
public:
    BenchVector()
    {
        for (int32_t lane = 0; lane < numLanes; ++lane)
        {
            voices[static_cast<size_t>(lane)].vector = this;
            voices[static_cast<size_t>(lane)].lane = lane;
        }
        laneState.pitch = &pitch;
        ampState.laneGains = laneGains.data();
    }

    Voice* GetVoice(int32_t lane) const override
    {
        return const_cast<BenchVoice*>(&voices[static_cast<size_t>(lane & 3)]);
    }

    std::array<BenchVoice, numLanes> voices;
    VoicePitchState pitch;
    PcmOscLaneState laneState;
    PcmOscRenderBuffer buffer;
    AmpVoiceState ampState;
    std::array<float, numLanes> laneGains{1.0f, 1.0f, 1.0f, 1.0f};
    std::array<uint64_t, numLanes> phase{};
};

ModulationSourceData* BenchVoice::GetVoiceVector()
{
    return vector;
}

/** The oscillator's voices: every vector's streaming and pitch, its amp ramps, then its four lanes
    rendered from the oscillator's render buffer.
*/
class OscillatorVoices
{
public:
    OscillatorVoices()
    {
        root.AddChild(&performance);
        performance.AddChild(&osc);
        performance.AddChild(&amp);
        ZelmProtocolMessage::PcmOsc message;
        auto& layer = *message.mutable_multi_sample_set()->add_velocity_zone();
        Uuid::ToBytes(EngineBank::Uuid(EngineBank::forward),
                      *layer.mutable_multisample_reference()->mutable_uuid());
        layer.set_level_percent(100.0f);
        if (!osc.ReadFromBuffer(message.SerializeAsString()))
            throw std::runtime_error("the oscillator did not read its set");
        osc.AcquireSampleStarts(nullptr, false);
        SampleDataSourceBase* source = bank.bank->GetSample(0)->GetDataSource();
        if (!ModelTesting::WaitUntil([&] { return source->IsStartCacheLoaded(0, false); }))
            throw std::runtime_error("the start cache did not load");
        ReadSampleData(*source);

        // Pitches around the sample's own key, so that the increments differ from voice to voice.
        for (size_t v = 0; v < vectors.size(); ++v)
            for (int32_t lane = 0; lane < SoundingVoiceVector::numLanes; ++lane)
            {
                BenchVector& vector = vectors[v];
                const size_t i = static_cast<size_t>(lane);
                vector.laneState.velocity[i] = 100;
                vector.pitch.currentPitch[i] = 54.0f + static_cast<float>((v * 4 + i) % 12);
                if (!osc.StartVoice(vector.voices[i], vector.laneState, vector.buffer,
                                    vector.pitch.currentPitch[i], 1.0f))
                    throw std::runtime_error("a voice did not start");
                FloatLanes amplitude{};
                FloatLanes ramp{};
                amp.StartLane(&vector, vector.ampState, lane, amplitude, ramp);
            }
    }

    ~OscillatorVoices()
    {
        for (BenchVector& vector : vectors)
            for (int32_t lane = 0; lane < SoundingVoiceVector::numLanes; ++lane)
                osc.ReleaseLane(context.get(), vector.laneState, vector.buffer, lane);
        ModelTesting::FlushEdits(*context);
        osc.ReleaseSampleStarts();
    }

    void Block()
    {
        context->AdvanceBlockCounter();
        frameCounter += framesPerBlock;
        output.fill(0.0f);
        for (BenchVector& vector : vectors)
        {
            osc.AdvanceStreaming(vector, vector.laneState, vector.buffer);
            const FloatLanes ramps =
                amp.UpdateRampWithAmplitude(&vector, vector.ampState, frameCounter, false);
            for (size_t lane = 0; lane < SoundingVoiceVector::numLanes; ++lane)
            {
                const uint32_t increment = vector.laneState.increment[lane];
                const float gain = vector.buffer.gain0[lane] * ramps[lane];
                uint64_t phase = vector.phase[lane];
                const auto first = static_cast<uint32_t>(phase >> phaseBits);
                const auto last =
                    static_cast<uint32_t>((phase + uint64_t{increment} * (framesPerBlock - 1)) >> phaseBits) +
                    1;
                if (const int16_t* frames = FindFrames(vector, lane, first, last))
                    for (int frame = 0; frame < framesPerBlock; ++frame)
                    {
                        const size_t f = static_cast<size_t>(phase >> phaseBits) - first;
                        output[static_cast<size_t>(frame)] +=
                            Interpolate(frames[f], frames[f + 1], phase, gain);
                        phase += increment;
                    }
                else
                    for (int frame = 0; frame < framesPerBlock; ++frame)
                    {
                        const auto f = static_cast<uint32_t>(phase >> phaseBits);
                        output[static_cast<size_t>(frame)] += Interpolate(
                            ReadFrame(vector, lane, f), ReadFrame(vector, lane, f + 1), phase, gain);
                        phase += increment;
                    }
                vector.phase[lane] = phase;
                vector.buffer.playPosition[lane] = static_cast<uint32_t>(phase >> phaseBits);
            }
        }
        benchmark::DoNotOptimize(output.data());
    }

    /** The lane's frame f (counted from its start frame): from the start cache, else from its
        stream's ring, whose read position holds the first frame not yet reported consumed. A frame
        the stream has not brought yet reads as 0 and is counted.
    */
    int16_t ReadFrame(const BenchVector& vector, size_t lane, uint32_t f)
    {
        const PcmOscRenderBuffer& buffer = vector.buffer;
        int16_t value = 0;
        if (f < buffer.framesAvailable[lane])
        {
            std::memcpy(&value, buffer.data[lane] + size_t{f} * 2, sizeof value);
            return value;
        }
        const StreamingBuffer* stream = buffer.stream[lane];
        const uint32_t streamed = vector.laneState.lastStreamedFrame[lane];
        const uint32_t base = streamed != 0 ? streamed : buffer.framesAvailable[lane];
        const int64_t offset = (static_cast<int64_t>(f) - base) * 2;
        if (stream == nullptr || offset < 0 || offset + 2 > stream->GetFill())
        {
            ++starvedFrames;
            return 0;
        }
        std::memcpy(&value,
                    stream->GetRing() + (stream->GetReadPosition() + offset) % StreamingBuffer::capacity,
                    sizeof value);
        return value;
    }

    /** Frames first to last of the lane in one piece (the start cache's, or the ring's up to its guard
        bytes), or null when they lie across the two or the ring's end, or the stream lags.
    */
    const int16_t* FindFrames(const BenchVector& vector, size_t lane, uint32_t first, uint32_t last)
    {
        const PcmOscRenderBuffer& buffer = vector.buffer;
        if (last < buffer.framesAvailable[lane])
            return reinterpret_cast<const int16_t*>(buffer.data[lane]) + first;
        const StreamingBuffer* stream = buffer.stream[lane];
        const uint32_t streamed = vector.laneState.lastStreamedFrame[lane];
        const uint32_t base = streamed != 0 ? streamed : buffer.framesAvailable[lane];
        if (stream == nullptr || first < base)
            return nullptr;
        const int64_t from = stream->GetReadPosition() + (static_cast<int64_t>(first) - base) * 2;
        const int64_t bytes = (static_cast<int64_t>(last) - first + 1) * 2;
        if ((static_cast<int64_t>(last) - base + 1) * 2 > stream->GetFill() ||
            from % StreamingBuffer::capacity + bytes >
                StreamingBuffer::capacity + StreamingBuffer::guardBytes)
            return nullptr;
        return reinterpret_cast<const int16_t*>(stream->GetRing() + from % StreamingBuffer::capacity);
    }

    /** What the streaming thread would do meanwhile: refill the emptiest rings until none needs it. */
    void Refill()
    {
        while (context->GetStreamingManager()->ServiceOnce())
        {
        }
    }

    /** Each voice's increment and gain as the oscillator and amp gave them at the start. */
    void TakeVoiceSettings()
    {
        for (size_t v = 0; v < vectors.size(); ++v)
            for (size_t lane = 0; lane < SoundingVoiceVector::numLanes; ++lane)
            {
                increments[v * 4 + lane] = vectors[v].laneState.increment[lane];
                gains[v * 4 + lane] = vectors[v].buffer.gain0[lane];
            }
    }

    std::vector<int16_t> sampleData;
    long starvedFrames = 0;
    std::array<uint32_t, numVoices> increments{};
    std::array<float, numVoices> gains{};

private:
    /** The sample's frames as the PCM file holds them, for the plain loop. */
    void ReadSampleData(SampleDataSourceBase& source)
    {
        std::ifstream file(source.GetPcmFilePath(), std::ios::binary);
        const int64_t begin = source.GetPcmFileOffset(source.GetPcmFileIndex()) + source.GetHeaderSize() +
                              source.GetDataOffset();
        sampleData.resize(source.GetNumFrames());
        file.seekg(begin);
        file.read(reinterpret_cast<char*>(sampleData.data()),
                  static_cast<std::streamsize>(sampleData.size() * 2));
        if (!file)
            throw std::runtime_error("the sample's data could not be read");
    }

    std::unique_ptr<EngineContext> context = ModelTesting::MakeEngineContext();
    EngineBank bank{*context};
    ModelTesting::TestRoot root{context.get()};
    ModelTesting::TestPerformance performance{context.get()};
    PcmOsc osc{"Oscillator"};
    VoiceAmp amp{&performance, "Amp", 100.0f, true};
    std::array<BenchVector, numVectors> vectors;
    std::array<float, framesPerBlock> output{};
    int32_t frameCounter = 0;
};

/** The same interpolation and gain per voice, from the sample's looping data in memory. */
class PlainVoices
{
public:
    PlainVoices(std::vector<int16_t> data, const std::array<uint32_t, numVoices>& increments,
                const std::array<float, numVoices>& gains)
        : samples(std::move(data))
        , increment(increments)
        , gain(gains)
    {
        samples.push_back(samples.front()); // the loop's neighbour of its last frame
    }

    void Block()
    {
        output.fill(0.0f);
        const auto length = static_cast<uint64_t>(samples.size() - 1) << phaseBits;
        for (size_t voice = 0; voice < numVoices; ++voice)
        {
            uint64_t p = phase[voice];
            for (int frame = 0; frame < framesPerBlock; ++frame)
            {
                const auto f = static_cast<size_t>(p >> phaseBits);
                output[static_cast<size_t>(frame)] += Interpolate(samples[f], samples[f + 1], p, gain[voice]);
                p += increment[voice];
                if (p >= length)
                    p -= length;
            }
            phase[voice] = p;
        }
        benchmark::DoNotOptimize(output.data());
    }

private:
    std::vector<int16_t> samples;
    std::array<uint32_t, numVoices> increment;
    std::array<float, numVoices> gain;
    std::array<uint64_t, numVoices> phase{};
    std::array<float, framesPerBlock> output{};
};

void BM_PcmOscVoices(benchmark::State& state)
{
    OscillatorVoices voices;
    voices.Refill();
    TimeBlocks(
        state, [&] { voices.Block(); }, [&] { voices.Refill(); });
    // Frames that the streams had not brought when a voice read them: none while streaming keeps up.
    state.counters["starved_frames"] = static_cast<double>(voices.starvedFrames);
}

void BM_PlainLoop(benchmark::State& state)
{
    std::vector<int16_t> data;
    std::array<uint32_t, numVoices> increments{};
    std::array<float, numVoices> gains{};
    {
        OscillatorVoices voices;
        voices.TakeVoiceSettings();
        data = voices.sampleData;
        increments = voices.increments;
        gains = voices.gains;
    }
    PlainVoices voices(std::move(data), increments, gains);
    TimeBlocks(
        state, [&] { voices.Block(); }, [] {});
}

} // namespace

BENCHMARK(BM_PcmOscVoices)->Iterations(1)->UseRealTime();
BENCHMARK(BM_PlainLoop)->Iterations(1)->UseRealTime();

int main(int argc, char** argv)
{
    RatioReporter reporter;
    reporter.Compare(
        "median_us", "BM_PcmOscVoices", "BM_PlainLoop",
        [](const std::string&, const RatioReporter::Measured& ours, const RatioReporter::Measured& theirs)
        {
            std::printf("96 voices, median block: oscillator and amp %s us, plain loop %s us, ratio %s "
                        "(target at most 1.5)\n",
                        RatioReporter::Text(ours, 2).c_str(), RatioReporter::Text(theirs, 2).c_str(),
                        RatioReporter::Ratio(ours, theirs, 2).c_str());
        });
    reporter.Compare(
        "period_share_pct", "BM_PcmOscVoices", "BM_PlainLoop",
        [](const std::string&, const RatioReporter::Measured& ours, const RatioReporter::Measured& theirs)
        {
            std::printf("share of the 1333 us block: oscillator and amp %s %%, plain loop %s %%\n",
                        RatioReporter::Text(ours, 2).c_str(), RatioReporter::Text(theirs, 2).c_str());
        });
    reporter.Compare(
        "max_over_median", "BM_PcmOscVoices", "BM_PlainLoop",
        [](const std::string&, const RatioReporter::Measured& ours, const RatioReporter::Measured& theirs)
        {
            std::printf("slowest block over the median: oscillator and amp %s, plain loop %s (target at "
                        "most 3)\n",
                        RatioReporter::Text(ours, 2).c_str(), RatioReporter::Text(theirs, 2).c_str());
        });
    reporter.Compare(
        "p999_over_median", "BM_PcmOscVoices", "BM_PlainLoop",
        [](const std::string&, const RatioReporter::Measured& ours, const RatioReporter::Measured& theirs)
        {
            std::printf("99.9th percentile block over the median: oscillator and amp %s, plain loop %s\n",
                        RatioReporter::Text(ours, 2).c_str(), RatioReporter::Text(theirs, 2).c_str());
        });
    reporter.Compare(
        "allocations", "BM_PcmOscVoices", "BM_PlainLoop",
        [](const std::string&, const RatioReporter::Measured& ours, const RatioReporter::Measured& theirs)
        {
            std::printf("heap allocations in the timed blocks: oscillator and amp %s, plain loop %s "
                        "(target 0)\n",
                        RatioReporter::Text(ours, 0).c_str(), RatioReporter::Text(theirs, 0).c_str());
        });
    return reporter.RunBenchmarks(argc, argv);
}
