#include "Bank/Mixer/MixerDsp.h"
#include "Bank/ModelServices.h"
#include "CountingAllocator.h"
#include "Engine/Engine.h"
#include "Engine/EngineContext.h"
#include "Engine/Mixer/TestSignalGenerator.h"
#include "Engine/Threads/AudioThreadManager.h"
#include "NoTrackZqjManager.h"
#include "Object/Threads/CycleCounter.h"
#include "Object/Threads/EditTransactionQueueSet.h"
#include "TestSystemCost.h"
#include "ThreadCreationFailure.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

using namespace Corvane;
using EngineTesting::TestSystemCost;

namespace
{

constexpr int32_t traceTracks = 6;

/** A transition manager that hands out six tracks and writes down, in the order they happen, every
    track preparation, synthesis phase, mix and slot check of every block. It allocates nothing.
*/
class TracingZqj : public EngineTesting::NoTrackZqjManager
{
public:
    enum Kind
    {
        prepare,
        phase1,
        phase2,
        phase3,
        mix,
        slotCheck
    };

    struct Event
    {
        int32_t block;
        int32_t kind;
        int32_t index;
        int64_t sequence;
    };

    explicit TracingZqj(int32_t blocks)
        : events(static_cast<size_t>(blocks) * 32)
    {
    }

    void DistributeTrackJobs(std::array<std::vector<TrackJob*>, 4>& jobLists) override
    {
        ++block;
        for (int32_t track = 0; track < traceTracks; ++track)
            jobLists[static_cast<size_t>(track % 4)].push_back(Track(track));
    }
    void PrepareTrack(TrackJob* track) override
    {
        Record(prepare, static_cast<int32_t>(reinterpret_cast<const char*>(track) - tracks.data()));
    }
    void PrepareTracks() override
    {
        ++block;
        for (int32_t track = 0; track < traceTracks; ++track)
            PrepareTrack(Track(track));
    }
    void RunSynthesisPhase1(int32_t lane) override { Record(phase1, lane); }
    void RunSynthesisPhase2(int32_t lane) override { Record(phase2, lane); }
    void RunSynthesisPhase3(int32_t lane) override { Record(phase3, lane); }
    void MixBlock() override { Record(mix, 0); }
    void CheckSlotFadeFinished(int32_t slot) override { Record(slotCheck, slot); }

    /** The events of each block as a sorted list, and whether each block kept the order of its
        stages: preparations, then each phase of every lane (the mix after the preparations), then
        the slot checks.
    */
    std::vector<std::vector<std::tuple<int32_t, int32_t>>> BlocksInOrder(bool& ordered) const
    {
        std::vector<std::vector<Event>> byBlock(static_cast<size_t>(block));
        const int64_t count = std::min<int64_t>(recorded.load(), static_cast<int64_t>(events.size()));
        for (int64_t i = 0; i < count; ++i)
            byBlock[static_cast<size_t>(events[static_cast<size_t>(i)].block - 1)].push_back(
                events[static_cast<size_t>(i)]);

        ordered = true;
        std::vector<std::vector<std::tuple<int32_t, int32_t>>> result;
        for (std::vector<Event>& blockEvents : byBlock)
        {
            std::sort(blockEvents.begin(), blockEvents.end(),
                      [](const Event& a, const Event& b) { return a.sequence < b.sequence; });
            for (size_t i = 0; i < blockEvents.size(); ++i)
                for (size_t j = i + 1; j < blockEvents.size(); ++j)
                    if (!InOrder(blockEvents[i].kind, blockEvents[j].kind))
                        ordered = false;
            auto& sorted = result.emplace_back();
            for (const Event& event : blockEvents)
                sorted.emplace_back(event.kind, event.index);
            std::sort(sorted.begin(), sorted.end());
        }
        return result;
    }

    int64_t GetRecorded() const { return recorded.load(); }

    /** Each thread that works on blocks counts its allocations from its first call on. */
    bool countAllocations = false;

private:
    /** Whether an event of kind earlier may come before one of kind later: the mix runs beside
        the phases, after the preparations and before the slot checks.
    */
    static bool InOrder(int32_t earlier, int32_t later)
    {
        if (earlier == mix)
            return later != prepare;
        if (later == mix)
            return earlier != slotCheck;
        return earlier <= later;
    }

    TrackJob* Track(int32_t index)
    {
        // Never dereferenced: a track is only handed on.
        return reinterpret_cast<TrackJob*>(tracks.data() + index);
    }

    void Record(int32_t kind, int32_t index)
    {
        if (countAllocations)
            EngineTesting::CountAllocationsOnThisThread();
        const int64_t slot = recorded.fetch_add(1);
        if (slot < static_cast<int64_t>(events.size()))
            events[static_cast<size_t>(slot)] = {block, kind, index, sequence.fetch_add(1)};
    }

    std::array<char, traceTracks> tracks{};
    // Written by the callback thread before the audio threads pass the start barrier.
    int32_t block = 0;
    std::vector<Event> events;
    std::atomic<int64_t> recorded{0};
    std::atomic<int64_t> sequence{0};
};

/** A transition manager whose mix stage passes the first input pair on to the main output, as a
    channel routed from that input to that output would, and notes the thread it mixes on.
*/
class PassThroughZqj : public EngineTesting::NoTrackZqjManager
{
public:
    void MixBlock() override
    {
        mixThread.store(Thread::GetCurrentThreadId());
        MixerDsp& mixer = *MixerDspOf(context);
        MixerRoutingCode firstInput;
        firstInput.kind = MixerDsp::inputPair;
        firstInput.index = 0;
        mixer.GetOutputBus(0)->Accumulate(mixer.GetSourceBuffer(firstInput, 0));
    }

    EngineContext* context = nullptr;
    std::atomic<uint64_t> mixThread{0};
};

/** An engine root with audio threads (or without) whose blocks run the tracing transition manager. */
struct AudioEngine
{
    explicit AudioEngine(bool threaded, int32_t blocks = 1000)
        : context(std::make_unique<EngineContext>(0, "", 0, 0, 0.0, 0, false, threaded))
        , zqj(blocks)
    {
        context->SetZqjManager(&zqj);
        context->SetSystemCost(&cost);
    }

    ~AudioEngine()
    {
        // The root stops the audio side before anything it uses goes.
        context.reset();
    }

    AudioThreadManager& Audio() { return *context->GetAudioThreadManager(); }

    /** Runs the blocks on a fake driver thread, as the product's driver calls them. */
    void Drive(int32_t blocks, int32_t countFrom = -1)
    {
        std::thread driver(
            [&]
            {
                Audio().RegisterCallbackThread();
                for (int32_t block = 0; block < blocks; ++block)
                {
                    if (block == countFrom)
                    {
                        EngineTesting::CountAllocationsOnThisThread();
                        allocationsBefore = EngineTesting::CountedAllocations();
                    }
                    Audio().ProcessBlock(&input, &output, 0.5f, 3.0f);
                }
                allocationsAfter = EngineTesting::CountedAllocations();
            });
        driver.join();
    }

    std::unique_ptr<EngineContext> context;
    TracingZqj zqj;
    TestSystemCost cost{100000, 100000};
    AudioInputSet input;
    AudioOutputSet output;
    long allocationsBefore = 0;
    long allocationsAfter = 0;
};

/** The engine's barrier, counting the waits at it; each one made is listed in the order made. */
class CountingBarrier : public AudioBarrier
{
public:
    explicit CountingBarrier(unsigned int count)
        : parties(count)
        , barrier(AudioThreadManager::MakeSpinThenBlockBarrier(count))
    {
    }

    static std::unique_ptr<AudioBarrier> Make(unsigned int count)
    {
        auto made = std::make_unique<CountingBarrier>(count);
        listed.push_back(made.get());
        return made;
    }

    void Wait() override
    {
        waits.fetch_add(1);
        barrier->Wait();
    }

    void Arrive() override
    {
        waits.fetch_add(1);
        barrier->Arrive();
    }

    inline static std::vector<CountingBarrier*> listed;
    const unsigned int parties;
    std::atomic<int64_t> waits{0};

private:
    std::unique_ptr<AudioBarrier> barrier;
};

} // namespace

TEST(AudioThreadBlockTests, ThreadedBlocksRunTheSameJobsAndPhasesInTheSameOrderAsUnthreadedOnes)
{
    constexpr int32_t blocks = 1000;
    AudioEngine threaded(true, blocks);
    AudioEngine unthreaded(false, blocks);
    for (AudioEngine* engine : {&threaded, &unthreaded})
    {
        engine->Audio().Start();
        engine->Drive(blocks);
        engine->Audio().Stop();
    }

    bool threadedOrdered = false;
    bool unthreadedOrdered = false;
    const auto threadedTrace = threaded.zqj.BlocksInOrder(threadedOrdered);
    const auto unthreadedTrace = unthreaded.zqj.BlocksInOrder(unthreadedOrdered);
    EXPECT_TRUE(threadedOrdered);
    EXPECT_TRUE(unthreadedOrdered);
    ASSERT_EQ(unthreadedTrace.size(), static_cast<size_t>(blocks));
    // Six preparations, three lanes of three phases, one mix and two slot checks.
    EXPECT_EQ(unthreadedTrace[0].size(), 18u);
    EXPECT_EQ(threadedTrace, unthreadedTrace);
    EXPECT_EQ(threaded.context->GetCurrentBlock(), static_cast<uint32_t>(blocks));
    EXPECT_EQ(threaded.cost.updates, blocks);
    EXPECT_FLOAT_EQ(threaded.cost.lastLoad, 0.5f);
    EXPECT_FLOAT_EQ(threaded.cost.lastHeadroom, 3.0f);
}

TEST(AudioThreadBlockTests, StartingTwiceStartsOnceAndStoppingWithoutStartDoesNothing)
{
    for (bool threadedBlocks : {true, false})
    {
        SCOPED_TRACE(threadedBlocks ? "threaded" : "unthreaded");
        AudioEngine engine(threadedBlocks, 16);
        AudioThreadManager& audio = engine.Audio();
        // Nobody waits at the start barrier yet: a stop that passed it would hang.
        audio.Stop();
        EXPECT_FALSE(audio.IsStarted());

        audio.Start();
        const uint64_t firstId = audio.GetSynthesisThread(0).GetThreadId();
        audio.Start();
        EXPECT_EQ(audio.GetSynthesisThread(0).GetThreadId(), firstId);
        EXPECT_EQ(firstId != 0, threadedBlocks);
        engine.Drive(4);
        audio.Stop();
        audio.Stop();
        EXPECT_EQ(audio.GetSynthesisThread(0).GetThreadId(), 0u);

        // Started again, blocks run again; the root stops the threads when it goes.
        audio.Start();
        engine.Drive(4);
        EXPECT_EQ(engine.context->GetCurrentBlock(), 8u);
    }
}

TEST(AudioThreadBlockTests, WhenAnAudioThreadCannotBeCreatedNothingRunsAndTheStopDoesNotWait)
{
    AudioEngine engine(true, 16);
    AudioThreadManager& audio = engine.Audio();

    testing::internal::CaptureStderr();
    bool started = true;
    {
        const EngineTesting::ScopedThreadCreationFailure noThreads;
        started = audio.Start();
    }
    const std::string report = testing::internal::GetCapturedStderr();

    EXPECT_FALSE(started);
    EXPECT_FALSE(audio.IsStarted());
    EXPECT_NE(report.find("could not be created"), std::string::npos) << report;
    // Blocks and the stop wait at no barrier for a party that never comes.
    auto stopped = std::async(std::launch::async,
                              [&]
                              {
                                  engine.Drive(2);
                                  audio.Stop();
                              });
    if (stopped.wait_for(std::chrono::minutes(1)) != std::future_status::ready)
    {
        ADD_FAILURE() << "the stop waits at the start barrier for threads that never started";
        std::abort();
    }
    EXPECT_EQ(engine.context->GetCurrentBlock(), 0u);

    // With room for threads again, the next start runs blocks.
    ASSERT_TRUE(audio.Start());
    engine.Drive(3);
    audio.Stop();
    EXPECT_EQ(engine.context->GetCurrentBlock(), 3u);
}

TEST(AudioThreadBlockTests, TheAudioThreadsKeepTheirEditRingsFromOneStartToTheNext)
{
    AudioEngine engine(true, 64);
    EditTransactionQueueSet& edits = *engine.context->GetEditTransactionQueueSet();
    size_t rings = 0;
    for (int32_t start = 0; start < 5; ++start)
    {
        SCOPED_TRACE("start " + std::to_string(start));
        ASSERT_TRUE(engine.Audio().Start());
        // A block passes once every audio thread has come to the start barrier, its ring taken.
        engine.Drive(1);
        engine.Audio().Stop();
        if (start == 0)
            rings = edits.GetNumThreadFifos();
        EXPECT_EQ(edits.GetNumThreadFifos(), rings);
    }
}

TEST(AudioThreadBlockTests, BlocksOutsideStartAndStopReturnAtOnce)
{
    for (bool threadedBlocks : {true, false})
    {
        SCOPED_TRACE(threadedBlocks ? "threaded" : "unthreaded");
        AudioEngine engine(threadedBlocks, 16);
        // Before the start, and once stopped: no work, no waiting at a barrier no thread comes to.
        engine.Drive(2);
        engine.Audio().Start();
        engine.Drive(3);
        engine.Audio().Stop();
        engine.Drive(2);
        EXPECT_EQ(engine.context->GetCurrentBlock(), 3u);
        EXPECT_EQ(engine.cost.updates, 3);
        EXPECT_EQ(engine.zqj.GetRecorded(), 3 * 18);
    }
}

TEST(AudioThreadBlockTests, StoppingWhileTheDriverRunsWaitsForTheBlockInProgress)
{
    AudioEngine engine(true, 100000);
    AudioThreadManager& audio = engine.Audio();
    audio.Start();
    std::atomic<bool> driving{true};
    std::atomic<int32_t> blocksAsked{0};
    std::thread driver(
        [&]
        {
            audio.RegisterCallbackThread();
            while (driving.load())
            {
                audio.ProcessBlock(&engine.input, &engine.output, 0.0f, 3.0f);
                blocksAsked.fetch_add(1);
            }
        });
    while (blocksAsked.load() < 50)
        std::this_thread::yield();

    audio.Stop();
    // Every block that began has ended, and none begins any more.
    const int64_t recordedAtStop = engine.zqj.GetRecorded();
    const uint32_t blockAtStop = engine.context->GetCurrentBlock();
    EXPECT_EQ(recordedAtStop % 18, 0);
    const int32_t askedAtStop = blocksAsked.load();
    while (blocksAsked.load() < askedAtStop + 50)
        std::this_thread::yield();
    driving.store(false);
    driver.join();
    EXPECT_EQ(engine.zqj.GetRecorded(), recordedAtStop);
    EXPECT_EQ(engine.context->GetCurrentBlock(), blockAtStop);
}

TEST(AudioThreadBlockTests, TheRootStopsTheAudioThreadsBeforeItsPartsGo)
{
    // Destroyed while started: the threads wait at the start barrier until the root stops them.
    AudioEngine engine(true, 16);
    engine.Audio().Start();
    engine.Drive(3);
    engine.context.reset();
    EXPECT_EQ(engine.zqj.GetRecorded(), 3 * 18);
}

TEST(AudioThreadBlockTests, ThreadedBlocksMeetAtTheBarriersTheManagerIsMadeWith)
{
    constexpr int64_t blocks = 100;
    EngineTesting::NoTrackZqjManager zqj;
    TestSystemCost cost{100000, 100000};
    EngineContext root(0, "", 0, 0, 0.0, 0, false, true);
    root.SetZqjManager(&zqj);
    root.SetSystemCost(&cost);
    CountingBarrier::listed.clear();
    AudioThreadManager audio(&root, true, CountingBarrier::Make);
    audio.Start();
    std::thread driver(
        [&]
        {
            audio.RegisterCallbackThread();
            AudioInputSet input;
            AudioOutputSet output;
            for (int64_t block = 0; block < blocks; ++block)
                audio.ProcessBlock(&input, &output, 0.0f, 3.0f);
        });
    driver.join();
    audio.Stop();

    // In the order made; every party crosses each barrier once a block, and the stop passes the
    // start barrier once more with the threads waiting there.
    struct Expected
    {
        const char* barrier;
        unsigned int parties;
        int64_t waits;
    };
    const std::array<Expected, 5> expected{{{"start", 5, 5 * (blocks + 1)},
                                            {"end", 5, 5 * blocks},
                                            {"work", 4, 4 * blocks},
                                            {"synthesis A", 3, 3 * blocks},
                                            {"synthesis B", 3, 3 * blocks}}};
    ASSERT_EQ(CountingBarrier::listed.size(), expected.size());
    for (size_t index = 0; index < expected.size(); ++index)
    {
        SCOPED_TRACE(expected[index].barrier);
        EXPECT_EQ(CountingBarrier::listed[index]->parties, expected[index].parties);
        EXPECT_EQ(CountingBarrier::listed[index]->waits.load(), expected[index].waits);
    }
    EXPECT_EQ(root.GetCurrentBlock(), static_cast<uint32_t>(blocks));
}

TEST(AudioThreadBlockTests, TheMixStageMixesTheDriversInputIntoItsOutputAndTheTestToneGoesOverIt)
{
    constexpr int32_t blocks = 8;
    constexpr float levelDb = -6.0f;
    for (const bool threadedBlocks : {true, false})
        for (const bool tone : {false, true})
        {
            SCOPED_TRACE(std::string(threadedBlocks ? "threaded" : "unthreaded") + (tone ? ", tone" : ""));
            PassThroughZqj zqj; // outlives the root, which ends the transitions as it goes
            EngineContext root(0, "", 0, 0, 0.0, 0, false, threadedBlocks);
            zqj.context = &root;
            root.SetZqjManager(&zqj);
            TestSignalGenerator* generator = root.GetEngine()->GetTestSignalGenerator();
            ASSERT_NE(generator, nullptr);
            if (tone)
                generator->SetSettings({true, 1000.0f, levelDb, TestSignalGenerator::left});

            // The driver's own sets; it reads the main output after each block.
            AudioInputSet input;
            AudioOutputSet output;
            std::vector<MixerBusBuffer> mainOutputs(blocks);
            std::vector<uint8_t> otherBusesWritten(blocks);
            std::vector<StereoBlock> inputs(blocks);
            AudioThreadManager& audio = *root.GetAudioThreadManager();
            MixerDsp& mixer = *MixerDspOf(&root);
            std::atomic<bool> ownBuffersAfterEachBlock{true};
            uint64_t driverThread = 0;
            audio.Start();
            std::thread driver(
                [&]
                {
                    audio.RegisterCallbackThread();
                    driverThread = Thread::GetCurrentThreadId();
                    for (int32_t block = 0; block < blocks; ++block)
                    {
                        for (int32_t frame = 0; frame < StereoBlock::numFrames; ++frame)
                        {
                            input.pairs[0].frames[frame][0] = 0.001f * static_cast<float>(block * 64 + frame);
                            input.pairs[0].frames[frame][1] = -0.5f;
                        }
                        inputs[static_cast<size_t>(block)] = input.pairs[0];
                        audio.ProcessBlock(&input, &output, 0.0f, 3.0f);
                        mainOutputs[static_cast<size_t>(block)] = output.buses[0];
                        otherBusesWritten[static_cast<size_t>(block)] =
                            output.buses[1].written | output.buses[2].written | output.buses[3].written;
                        if (mixer.GetOutputBus(0) != &mixer.GetOutputSet().buses[0])
                            ownBuffersAfterEachBlock.store(false);
                    }
                });
            driver.join();
            audio.Stop();

            EXPECT_EQ(zqj.mixThread.load() != driverThread, threadedBlocks) << "the mixer thread mixes";
            EXPECT_TRUE(ownBuffersAfterEachBlock.load());
            EXPECT_EQ(mixer.GetOutputSet().buses[0].written, 0) << "the driver's output, not the mixer's own";
            // The tone renders as a fresh generator with the same settings does, block after block.
            TestSignalGenerator reference;
            const float gain = std::pow(10.0f, levelDb * 10.0f / 200.0f);
            for (int32_t block = 0; block < blocks; ++block)
            {
                SCOPED_TRACE(block);
                const MixerBusBuffer& mixed = mainOutputs[static_cast<size_t>(block)];
                EXPECT_EQ(mixed.written, 1);
                EXPECT_EQ(otherBusesWritten[static_cast<size_t>(block)], 0);
                StereoBlock expected = inputs[static_cast<size_t>(block)];
                if (tone)
                    reference.RenderTone(expected.frames, 1000.0f, gain, TestSignalGenerator::left);
                EXPECT_EQ(std::memcmp(mixed.frames, expected.frames, sizeof expected.frames), 0);
            }
        }
}

TEST(AudioThreadBlockTests, BlocksAllocateNothing)
{
    for (bool threadedBlocks : {true, false})
    {
        SCOPED_TRACE(threadedBlocks ? "threaded" : "unthreaded");
        AudioEngine engine(threadedBlocks, 1000);
        engine.zqj.countAllocations = true;
        // The test tone rendered over the main output on the mix stage's thread too.
        engine.context->GetEngine()->GetTestSignalGenerator()->SetSettings({true, 440.0f, -3.0f, 0});
        engine.Audio().Start();
        engine.Drive(1000, 16);
        engine.Audio().Stop();
        EXPECT_EQ(engine.allocationsAfter - engine.allocationsBefore, 0);
    }
}

TEST(AudioThreadBlockTests, TheLoadAverageIsTheMeanOverSixteenBlocksThenARunningAverage)
{
    LoadAverage average;
    EXPECT_EQ(average.GetReported(), 0u);
    // Blocks 1 to 16 cost 10, 20, ..., 160: the mean so far.
    for (uint32_t block = 1; block <= 16; ++block)
    {
        average.Add(block * 10);
        EXPECT_EQ(average.GetReported(), (block + 1) * 5);
    }
    // Then (average × 15 + figure) / 16, in whole cycles.
    const std::vector<std::pair<uint32_t, uint32_t>> laterBlocks = {
        {85, 85}, {1685, 185}, {0, 173}, {4000000000u, 250000162}};
    for (const auto& [figure, reported] : laterBlocks)
    {
        SCOPED_TRACE(figure);
        average.Add(figure);
        EXPECT_EQ(average.GetReported(), reported);
    }

    // Figures at the 32-bit limit (a clamped measurement) do not wrap the sum or the average.
    LoadAverage saturated;
    for (int32_t block = 0; block < 17; ++block)
    {
        saturated.Add(0xffffffffu);
        EXPECT_EQ(saturated.GetReported(), 0xffffffffu);
    }
}

namespace
{
/** Each thread's counter moves on by 100 at every reading, so that every measured stretch is 100. */
class SteppingCounter : public CycleCounter
{
public:
    uint64_t Read() override
    {
        thread_local uint64_t reading = 0;
        return reading += 100;
    }
};
} // namespace

TEST(AudioThreadBlockTests, ThreadsReportTheCyclesOfTheirWorkWithoutTheWaitsAtBarriers)
{
    SteppingCounter counter;
    CycleCounter* previous = CycleCounter::Install(&counter);
    {
        AudioEngine engine(true, 64);
        engine.Audio().Start();
        engine.Drive(20);
        engine.Audio().Stop();
        // A synthesis thread measures its jobs and its three phases, the mixer its jobs and its mix,
        // the caller the engine's block start and the block's end.
        for (int32_t thread = 0; thread < 3; ++thread)
        {
            EXPECT_EQ(engine.Audio().GetSynthesisThread(thread).GetReportedLoad(), 400u);
            EXPECT_EQ(engine.Audio().GetSynthesisThread(thread).GetLastBlockCycles(), 400u);
        }
        EXPECT_EQ(engine.Audio().GetMixerThread().GetReportedLoad(), 200u);
        EXPECT_EQ(engine.cost.lastCallbackCycles, 200u);
    }
    CycleCounter::Install(previous);
}
