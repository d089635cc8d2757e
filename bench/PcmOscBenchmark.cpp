// The sample oscillator's own work per block for 16, 48 and 96 voices, beside a plain loop that does
// the same work on the same data, for 10,000 blocks on one thread. A block of either side, per voice:
// the voice's pitch, which glides a little every block, turned into its phase increment; the play
// position advanced by the block's frames, as a renderer would write it back; what the voice consumed
// of its stream reported to the streaming manager; its two gains looked up again for its key zone; and
// whether a one-shot sample has ended. Every voice starts again once in 96 blocks (its lane released,
// its stream given back and its start cache let go, then the key zone looked up, the start cache and a
// new stream taken, pitch, loop and gains set up), a voice a block at 96 voices. The oscillator does
// this through its lanes, a vector of four at a time (AdvanceStreaming and UpdateGains, then
// ReleaseLane and StartVoice for a voice that starts again); the plain loop calls the same bank, start
// caches and streaming manager directly, with a pitch-to-increment of its own. What a sample fixes
// (its frame size, channels and boost) the oscillator's lane takes at its start, as the plain loop
// knows its mono 16-bit sample; both look the layer, the key zone and the layer's gains up in every
// block, read the oscillator's "Frequency Offset" and each voice's pitch slope, and leave a voice that
// started in the block out of the streaming report.
// Neither renders: the system has no voice model whose render loop the oscillator would feed, so
// interpolation stays out of both.
// The two sides run 10,000 blocks each in turns of 50 blocks, the turns of one side between those of
// the other, and each block is timed by itself: the ratio of the sides is the median over the pairs
// of adjacent turns, and per side the median block, its share of the block's real time and per voice,
// the slowest block and the 99.9th percentile over the median, and the heap allocations the blocks
// made. The steal time of /proc/stat over each run stands beside the figures: the host's load, which
// comes and goes in phases longer than a turn, shows there. The streaming thread's refills run between
// the blocks, untimed, as the engine runs them on a thread of their own, and so does the gliding of
// the pitches, which the voice model's pitch modulation would do.

#include "../tests/core/Sample/MultiSampleBankTesting.h"
#include "AllocationCounter.h"
#include "ModelTesting.h"

#include <benchmark/benchmark.h>

#include "Bank/PCM/MultiSampleSetVelocityZoneBase.h"
#include "Engine/Voices/SoundingVoiceVector.h"
#include "Sample/Bank/MultiSampleBase.h"
#include "Sample/Bank/SampleBase.h"
#include "Sample/Bank/SampleDataSourceBase.h"
#include "Sample/SampleServices.h"
#include "Sample/Streaming/StreamingBuffer.h"
#include "Sample/Streaming/StreamingManager.h"
#include "SubRate/Components/PitchMod/PitchModBase.h"
#include "SubRate/Modulation/Modulators/Voice.h"
#include "VoiceComponents/PcmOsc/PcmOsc.h"

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

using namespace Corvane;
using SampleTesting::EngineBank;

namespace
{

constexpr int blocks = 10000;
constexpr int framesPerBlock = 64;
constexpr double blockPeriodMicroseconds = framesPerBlock * 1e6 / 48000.0;
constexpr int phaseBits = 26; // the increments' 6.26 fixed point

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

// The two sides take turns of this many blocks, the oscillator first in every other pair of turns, so
// that a slow phase of the machine falls on both alike: the ratio is the median over the pairs of
// adjacent turns, not the quotient of two runs made one after the other.
constexpr int blocksPerTurn = 50;
constexpr int turns = blocks / blocksPerTurn;

/** The time the hypervisor ran other machines while this one's processors wanted to run (the steal
    column of /proc/stat), since construction: for the whole machine and for the processors the
    process could run on then. A busy host shows here before it shows in the figures.
*/
class StealTime
{
public:
    /** Percent of the time counted since construction. */
    struct Share
    {
        double machine = 0.0;
        double ours = 0.0;
    };

    StealTime()
    {
        cpu_set_t allowed{};
        if (sched_getaffinity(0, sizeof allowed, &allowed) == 0)
            for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
                if (CPU_ISSET(cpu, &allowed))
                    ours.push_back(cpu);
        start = Read();
    }

    Share Since() const
    {
        const Ticks now = Read();
        const auto percent = [](uint64_t steal, uint64_t total)
        { return total != 0 ? 100.0 * static_cast<double>(steal) / static_cast<double>(total) : 0.0; };
        return {percent(now.machineSteal - start.machineSteal, now.machineTotal - start.machineTotal),
                percent(now.oursSteal - start.oursSteal, now.oursTotal - start.oursTotal)};
    }

    /** The processors counted as ours, as "6,7". */
    std::string Processors() const
    {
        std::string text;
        for (const int cpu : ours)
        {
            if (!text.empty())
                text += ',';
            text += std::to_string(cpu);
        }
        return text;
    }

private:
    struct Ticks
    {
        uint64_t machineSteal = 0;
        uint64_t machineTotal = 0;
        uint64_t oursSteal = 0;
        uint64_t oursTotal = 0;
    };

    /** The "cpu" line sums all processors, "cpuN" is one: user, nice, system, idle, iowait, irq,
        softirq, steal, then the guests, which user already counts.
    */
    Ticks Read() const
    {
        Ticks ticks;
        std::ifstream stat("/proc/stat");
        std::string line;
        while (std::getline(stat, line) && line.starts_with("cpu"))
        {
            std::istringstream fields(line);
            std::string name;
            fields >> name;
            uint64_t total = 0;
            uint64_t steal = 0;
            uint64_t field = 0;
            for (int i = 0; i < 8 && fields >> field; ++i)
            {
                total += field;
                if (i == 7)
                    steal = field;
            }
            if (name == "cpu")
            {
                ticks.machineSteal = steal;
                ticks.machineTotal = total;
            }
            else if (std::find(ours.begin(), ours.end(), std::stoi(name.substr(3))) != ours.end())
            {
                ticks.oursSteal += steal;
                ticks.oursTotal += total;
            }
        }
        return ticks;
    }

    std::vector<int> ours;
    Ticks start;
};

/** One side's block times, block by block and summed by turn, and the heap allocations its blocks
    made.
*/
struct SideTimes
{
    SideTimes()
    {
        blockTimes.reserve(blocks);
        turnTimes.reserve(turns);
    }

    std::vector<double> blockTimes; // microseconds
    std::vector<double> turnTimes;
    long allocations = 0;
};

/** A turn of one side: its blocks timed one by one, the work between them untimed. */
template <typename Voices> void RunTurn(Voices& voices, SideTimes& times)
{
    double turn = 0.0;
    for (int i = 0; i < blocksPerTurn; ++i)
    {
        voices.Between();
        const long before = AllocationCount();
        const auto start = std::chrono::steady_clock::now();
        voices.Block();
        const double time =
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
        times.allocations += AllocationCount() - before;
        times.blockTimes.push_back(time);
        turn += time;
    }
    times.turnTimes.push_back(turn);
}

/** The value that the given share of the values does not exceed. */
double Quantile(std::vector<double> values, double share)
{
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1,
                           static_cast<size_t>(static_cast<double>(values.size()) * share))];
}

/** What a side's blocks came to. */
struct SideFigures
{
    explicit SideFigures(const SideTimes& times)
        : median(Quantile(times.blockTimes, 0.5))
        , slowestOverMedian(Quantile(times.blockTimes, 1.0) / median)
        // Beside the slowest block, the one that only a block in a thousand exceeds: what the
        // machine does meanwhile (another process, an interrupt) falls on a few blocks of either side,
        // while slow work of the blocks' own would raise this one too.
        , p999OverMedian(Quantile(times.blockTimes, 0.999) / median)
        , allocations(times.allocations)
    {
    }

    double median;
    double slowestOverMedian;
    double p999OverMedian;
    long allocations;
};

/** A run at one voice count, for the summary after the table. */
struct Result
{
    int voices = 0;
    SideFigures oscillator;
    SideFigures plain;
    double ratio = 0.0; // median over the pairs of turns
    double ratioLow = 0.0;
    double ratioHigh = 0.0;
    StealTime::Share steal;
    std::string processors;
};

std::vector<Result>& Results()
{
    static std::vector<Result> results;
    return results;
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

/** Four voices and what the oscillator keeps of them. */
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
    }

    Voice* GetVoice(int32_t lane) const override
    {
        return const_cast<BenchVoice*>(&voices[static_cast<size_t>(lane & 3)]);
    }

    std::array<BenchVoice, numLanes> voices;
    VoicePitchState pitch;
    PcmOscLaneState laneState;
    PcmOscRenderBuffer buffer;
    std::array<uint64_t, numLanes> phase{};
};

ModulationSourceData* BenchVoice::GetVoiceVector()
{
    return vector;
}

// Every voice starts again once in this many blocks, whatever the number of voices.
constexpr int lifetimeBlocks = 96;
constexpr uint8_t velocity = 100;
constexpr float voiceGain = 1.0f;

/** The pitch of a voice in a block: around the sample's own key, different for each voice, gliding
    by a quarter of a semitone.
*/
float PitchOf(size_t voice, int block)
{
    const double turn = static_cast<double>(block) / 200.0 + static_cast<double>(voice) / 7.0;
    return 54.0f + static_cast<float>(voice % 12) + 0.25f * static_cast<float>(std::sin(6.283185307 * turn));
}

/** Whether the voice starts again in this block. */
bool RestartsIn(size_t voice, int block)
{
    return static_cast<int>(voice % lifetimeBlocks) == block % lifetimeBlocks;
}

/** The engine root, the generated bank and an oscillator playing its forward multisample: what both
    sides share. The oscillator holds the starts of its set.
*/
class Instrument
{
public:
    Instrument()
    {
        root.AddChild(&performance);
        performance.AddChild(&osc);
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
    }

    ~Instrument()
    {
        ModelTesting::FlushEdits(*context);
        osc.ReleaseSampleStarts();
    }

    /** What the streaming thread would do meanwhile: refill the emptiest rings until none needs it. */
    void Refill()
    {
        while (StreamingManagerOf(context.get())->ServiceOnce())
        {
        }
    }

    std::unique_ptr<EngineContext> context = ModelTesting::MakeEngineContext();
    EngineBank bank{*context};
    ModelTesting::TestRoot root{context.get()};
    ModelTesting::TestPerformance performance{context.get()};
    PcmOsc osc{"Oscillator"};
};

/** The renderer's part that both sides keep: the lane's phase advanced by the block at its increment,
    and the play position written back.
*/
inline uint32_t AdvancePhase(uint64_t& phase, uint32_t increment)
{
    phase += uint64_t{increment} * framesPerBlock;
    return static_cast<uint32_t>(phase >> phaseBits);
}

/** The oscillator's voices, through its lanes. */
class OscillatorVoices
{
public:
    explicit OscillatorVoices(int voices)
        : vectors(static_cast<size_t>(voices / SoundingVoiceVector::numLanes))
    {
        // The multisample the voice model would hand the lanes: the first layer's.
        MultiSampleSetVelocityZoneBase* zone = instrument.osc.GetLaneZone(PcmOscLaneState{}, 0);
        MultiSampleBase* multiSample = zone != nullptr ? zone->GetMultiSample() : nullptr;
        if (multiSample == nullptr)
            throw std::runtime_error("the oscillator's set has no multisample");
        multiSamples.fill(multiSample);
        for (size_t v = 0; v < vectors.size(); ++v)
            for (size_t lane = 0; lane < SoundingVoiceVector::numLanes; ++lane)
            {
                BenchVector& vector = vectors[v];
                vector.laneState.velocity[lane] = velocity;
                vector.pitch.currentPitch[lane] = PitchOf(v * 4 + lane, 0);
                Start(vector, lane);
            }
    }

    ~OscillatorVoices()
    {
        for (BenchVector& vector : vectors)
            for (int32_t lane = 0; lane < SoundingVoiceVector::numLanes; ++lane)
                instrument.osc.ReleaseLane(instrument.context.get(), vector.laneState, vector.buffer, lane);
    }

    /** The pitches of the next block, and the refills: the work between blocks. */
    void Between()
    {
        instrument.Refill();
        for (size_t v = 0; v < vectors.size(); ++v)
            for (size_t lane = 0; lane < SoundingVoiceVector::numLanes; ++lane)
                vectors[v].pitch.currentPitch[lane] = PitchOf(v * 4 + lane, block + 1);
    }

    // Out of line, so that a profiler can count a block's own instructions.
    [[gnu::noinline]] void Block()
    {
        ++block;
        instrument.context->AdvanceBlockCounter();
        PcmOsc& osc = instrument.osc;
        for (size_t v = 0; v < vectors.size(); ++v)
        {
            BenchVector& vector = vectors[v];
            for (size_t lane = 0; lane < SoundingVoiceVector::numLanes; ++lane)
                if (RestartsIn(v * 4 + lane, block))
                {
                    osc.ReleaseLane(instrument.context.get(), vector.laneState, vector.buffer,
                                    static_cast<int32_t>(lane));
                    Start(vector, lane);
                }
            sounding += CountSounding(osc.AdvanceStreaming(vector, vector.laneState, vector.buffer));
            osc.UpdateGains(vector, vector.laneState, vector.buffer, vector.pitch.currentPitch, multiSamples,
                            gains);
            for (size_t lane = 0; lane < SoundingVoiceVector::numLanes; ++lane)
                vector.buffer.playPosition[lane] =
                    AdvancePhase(vector.phase[lane], vector.laneState.increment[lane]);
        }
        benchmark::DoNotOptimize(vectors.data());
    }

    Instrument instrument;
    int64_t sounding = 0; // lanes that played on, summed over the blocks
    int64_t failedStarts = 0;

private:
    void Start(BenchVector& vector, size_t lane)
    {
        vector.phase[lane] = 0;
        if (!instrument.osc.StartVoice(vector.voices[lane], vector.laneState, vector.buffer,
                                       vector.pitch.currentPitch[lane], voiceGain))
            ++failedStarts;
    }

    static int64_t CountSounding(const IntLanes& lanes)
    {
        int64_t count = 0;
        for (const int32_t lane : lanes)
            count += lane != 0 ? 1 : 0;
        return count;
    }

    std::vector<BenchVector> vectors;
    std::array<MultiSampleBase*, SoundingVoiceVector::numLanes> multiSamples{};
    const FloatLanes gains = AllLanes(voiceGain);
    int block = 0;
};

/** The same work done plainly: each voice a record of what it plays, the bank, start caches and
    streaming manager called directly.
*/
class PlainVoices
{
public:
    explicit PlainVoices(int voices)
        : records(static_cast<size_t>(voices))
    {
        // The voice's velocity layer, the first, as the oscillator's lanes find it.
        zone = instrument.osc.GetLaneZone(PcmOscLaneState{}, 0);
        multiSample = zone != nullptr ? zone->GetMultiSample() : nullptr;
        if (multiSample == nullptr)
            throw std::runtime_error("the oscillator's set has no multisample");
        for (size_t v = 0; v < records.size(); ++v)
        {
            records[v].pitch = PitchOf(v, 0);
            Start(records[v]);
        }
    }

    ~PlainVoices()
    {
        for (Record& record : records)
            Release(record);
    }

    void Between()
    {
        instrument.Refill();
        for (size_t v = 0; v < records.size(); ++v)
            records[v].pitch = PitchOf(v, block + 1);
    }

    // Out of line, so that a profiler can count a block's own instructions.
    [[gnu::noinline]] void Block()
    {
        ++block;
        instrument.context->AdvanceBlockCounter();
        const uint32_t currentBlock = instrument.context->GetCurrentBlock();
        StreamingManager& streaming = *StreamingManagerOf(instrument.context.get());
        // What may change between blocks and the oscillator reads in each: its layer and its offset.
        zone = instrument.osc.GetMultiSampleSet().GetVelocityLayers().GetLayer(0)->GetTypedObject();
        const float offset = instrument.osc.GetFrequencyOffsetParameter().GetModulatedFloatValue(nullptr);
        for (size_t v = 0; v < records.size(); ++v)
        {
            Record& record = records[v];
            if (RestartsIn(v, block))
            {
                Release(record);
                Start(record);
            }
            if (record.data == nullptr)
                continue;
            if (record.pitch != record.lastPitch)
            {
                record.increment = Increment(record.basePitch, record.pitch);
                record.incrementSlope = IncrementSlope(record.increment, record.slope);
                record.lastPitch = record.pitch;
            }
            const uint32_t increment = offset == 0.0f ? record.increment : AddOffset(record, offset);
            // A voice that started in this block has played nothing yet.
            if (record.startBlock == currentBlock)
                ++sounding;
            else
            {
                // What the renderer played of the stream since the last report, as bytes of 16-bit frames.
                if (record.stream != nullptr && record.position > record.available)
                {
                    const uint32_t from = record.streamed != 0 ? record.streamed : record.available;
                    if (record.position > from)
                    {
                        streaming.ConsumeBuffer(record.stream,
                                                static_cast<int32_t>(record.position - from) * 2);
                        record.streamed = record.position;
                    }
                }
                sounding += record.oneShot && record.position >= record.end ? 0 : 1;
            }
            if (MultiSampleKeyZoneBase* keyZone = multiSample->FindKeyZone(static_cast<int>(record.pitch)))
                SetGains(record, *keyZone);
            record.position = AdvancePhase(record.phase, increment);
        }
        benchmark::DoNotOptimize(records.data());
    }

    Instrument instrument;
    int64_t sounding = 0;
    int64_t failedStarts = 0;

private:
    struct Record
    {
        float pitch = 0.0f;
        float slope = 0.0f; // semitones per block, which the pitches here never have
        float lastPitch = 0.0f;
        SampleDataSourceBase* source = nullptr;
        const uint8_t* data = nullptr;
        uint32_t first = 0;
        uint32_t available = 0;
        uint32_t end = 0;
        bool oneShot = false;
        StreamingBuffer* stream = nullptr;
        uint32_t streamed = 0;
        int32_t basePitch = 0;
        uint32_t increment = 0;
        int32_t incrementSlope = 0;
        uint32_t startBlock = 0;
        uint64_t phase = 0;
        uint32_t position = 0;
        float gain0 = 0.0f;
        float gain1 = 0.0f;
    };

    /** The 6.26 phase increment of the pitch for a sample of that base pitch (1/65536 semitone). */
    static uint32_t Increment(int32_t basePitch, float pitch)
    {
        const double semitones =
            (static_cast<double>(basePitch) + (static_cast<double>(pitch) - 69.0) * 65536.0) / 65536.0;
        const double ratio = std::min(std::exp2(semitones / 12.0) * 16777216.0, double{PcmOsc::maxRatio});
        return static_cast<uint32_t>(ratio) * 4;
    }

    /** The increment's change per block for a pitch slope in semitones per block. */
    static int32_t IncrementSlope(uint32_t increment, float slope)
    {
        return slope == 0.0f ? 0
                             : static_cast<int32_t>(static_cast<double>(increment) *
                                                    static_cast<double>(slope) * std::log(2.0) / 12.0);
    }

    /** The increment with a linear offset of tenths of Hz, relative to 440 Hz at the sample's pitch. */
    static uint32_t AddOffset(const Record& record, float tenthsOfHz)
    {
        const double added = std::exp2(static_cast<double>(record.basePitch) / (12.0 * 65536.0)) *
                             static_cast<double>(tenthsOfHz) / 4400.0 * static_cast<double>(1u << phaseBits);
        return static_cast<uint32_t>(
            std::clamp(static_cast<double>(record.increment) + added, 0.0, 4294967295.0));
    }

    void SetGains(Record& record, MultiSampleKeyZoneBase& keyZone)
    {
        const auto [levelA, levelB] = keyZone.GetLevelPair();
        const std::array<float, 4> gains = zone->GetGainVector(velocity, {levelA, levelB, 0.0f, 0.0f});
        record.gain0 = gains[0] * voiceGain;
        record.gain1 = 0.0f; // a mono sample
    }

    void Start(Record& record)
    {
        record.lastPitch = record.pitch;
        record.phase = 0;
        record.position = 0;
        record.streamed = 0;
        record.startBlock = instrument.context->GetCurrentBlock();
        MultiSampleKeyZoneBase* keyZone = multiSample->FindKeyZone(static_cast<int>(record.pitch));
        SampleBase* sample = keyZone != nullptr ? keyZone->sample : nullptr;
        SampleDataSourceBase* source = sample != nullptr ? sample->GetDataSource() : nullptr;
        if (source == nullptr)
        {
            ++failedStarts;
            return;
        }
        record.first = sample->GetStartPosition(zone->GetStartOffset());
        const uint32_t last = sample->GetLastFrame();
        record.oneShot = sample->IsOneShot();
        record.end = last - record.first;
        const auto [data, available] = source->FindStartCacheData(record.first, false);
        if (data == nullptr)
        {
            ++failedStarts;
            return;
        }
        record.data = data;
        record.available = available;
        record.source = source;
        if (available < last - record.first + 1)
            record.stream = StreamingManagerOf(instrument.context.get())
                                ->AllocateBuffer(source, record.first + available, last, !record.oneShot,
                                                 sample->GetLoopStart());
        record.basePitch = PcmOsc::GetSampleBasePitch(source->GetPitch(), keyZone->GetTune(),
                                                      std::clamp(keyZone->GetRootKey(), 0, 255));
        record.increment = Increment(record.basePitch, record.pitch);
        record.incrementSlope = IncrementSlope(record.increment, record.slope);
        SetGains(record, *keyZone);
        // The start cache stays while the voice plays from it; taking it is an edit, as the oscillator's.
        PostEdit(
            [handle = source->GetHandle(), first = record.first]
            {
                SampleDataSourceBase::WithSource(handle, [first](SampleDataSourceBase& started)
                                                 { started.AcquireStartCache(first, false, immediateLoad); });
            });
    }

    void Release(Record& record)
    {
        if (record.source != nullptr)
            PostEdit(
                [handle = record.source->GetHandle(), first = record.first]
                {
                    SampleDataSourceBase::WithSource(handle, [first](SampleDataSourceBase& played)
                                                     { played.ReleaseStartCache(first, false, false); });
                });
        if (record.stream != nullptr)
            StreamingManagerOf(instrument.context.get())->ReleaseBuffer(record.stream);
        record.stream = nullptr;
        record.source = nullptr;
        record.data = nullptr;
    }

    void PostEdit(std::function<void()> edit)
    {
        instrument.context->GetEditTransactionQueueSet()->PostEditTransaction(nullptr, std::move(edit));
    }

    // Start-cache loads a playing voice asks for: at once, as the oscillator's.
    static constexpr int32_t immediateLoad = 3;

    std::vector<Record> records;
    MultiSampleSetVelocityZoneBase* zone = nullptr;
    MultiSampleBase* multiSample = nullptr;
    int block = 0;
};

void BM_OscillatorAgainstPlainLoop(benchmark::State& state)
{
    const int voices = static_cast<int>(state.range(0));
    OscillatorVoices oscillator(voices);
    PlainVoices plain(voices);
    oscillator.instrument.Refill();
    plain.instrument.Refill();
    SideTimes oscillatorTimes;
    SideTimes plainTimes;
    const StealTime steal;
    {
        const OwnProcessor processor;
        for (auto _ : state)
            for (int turn = 0; turn < turns; ++turn)
            {
                if (turn % 2 == 0)
                    RunTurn(oscillator, oscillatorTimes);
                RunTurn(plain, plainTimes);
                if (turn % 2 != 0)
                    RunTurn(oscillator, oscillatorTimes);
            }
    }

    std::vector<double> ratios(static_cast<size_t>(turns));
    for (size_t turn = 0; turn < ratios.size(); ++turn)
        ratios[turn] = oscillatorTimes.turnTimes[turn] / plainTimes.turnTimes[turn];
    const Result result{voices,
                        SideFigures(oscillatorTimes),
                        SideFigures(plainTimes),
                        Quantile(ratios, 0.5),
                        Quantile(ratios, 0.25),
                        Quantile(ratios, 0.75),
                        steal.Since(),
                        steal.Processors()};
    Results().push_back(result);

    state.counters["ratio"] = result.ratio;
    state.counters["osc_median_us"] = result.oscillator.median;
    state.counters["plain_median_us"] = result.plain.median;
    state.counters["osc_max_over_median"] = result.oscillator.slowestOverMedian;
    state.counters["plain_max_over_median"] = result.plain.slowestOverMedian;
    state.counters["steal_pct"] = result.steal.ours;
    // Lanes that did not play on, and starts that failed: none when the two sides do the same work.
    state.counters["silent_lanes"] =
        static_cast<double>(2 * int64_t{blocks} * voices - oscillator.sounding - plain.sounding);
    state.counters["failed_starts"] = static_cast<double>(oscillator.failedStarts + plain.failedStarts);
}

void PrintResult(const Result& r)
{
    const int v = r.voices;
    std::printf("%d voices, steal time over the run: %.1f %% of processors %s, %.1f %% of the machine's\n", v,
                r.steal.ours, r.processors.c_str(), r.steal.machine);
    std::printf("%d voices, median block: oscillator %.2f us, plain loop %.2f us; ratio %.2f, middle half of "
                "the pairs %.2f-%.2f (target at most 1.5)\n",
                v, r.oscillator.median, r.plain.median, r.ratio, r.ratioLow, r.ratioHigh);
    std::printf("%d voices, median block per voice: oscillator %.1f ns, plain loop %.1f ns\n", v,
                r.oscillator.median * 1000.0 / v, r.plain.median * 1000.0 / v);
    std::printf("%d voices, share of the 1333 us block: oscillator %.2f %%, plain loop %.2f %%\n", v,
                100.0 * r.oscillator.median / blockPeriodMicroseconds,
                100.0 * r.plain.median / blockPeriodMicroseconds);
    std::printf("%d voices, slowest block over the median: oscillator %.2f, plain loop %.2f (target at most "
                "3)\n",
                v, r.oscillator.slowestOverMedian, r.plain.slowestOverMedian);
    std::printf("%d voices, 99.9th percentile block over the median: oscillator %.2f, plain loop %.2f\n", v,
                r.oscillator.p999OverMedian, r.plain.p999OverMedian);
    std::printf(
        "%d voices, heap allocations in the timed blocks: oscillator %ld, plain loop %ld (target 0)\n", v,
        r.oscillator.allocations, r.plain.allocations);
}

} // namespace

BENCHMARK(BM_OscillatorAgainstPlainLoop)->Arg(16)->Arg(48)->Arg(96)->Iterations(1)->UseRealTime();

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    const StealTime steal;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("%d turns of %d blocks a side, the sides by turns; the ratio is the median over the pairs of "
                "adjacent turns of the oscillator's turn over the plain loop's\n",
                turns, blocksPerTurn);
    for (const Result& result : Results())
        PrintResult(result);
    const StealTime::Share total = steal.Since();
    std::printf("steal time over the whole run: %.1f %% of processors %s, %.1f %% of the machine's\n",
                total.ours, steal.Processors().c_str(), total.machine);
    return 0;
}
