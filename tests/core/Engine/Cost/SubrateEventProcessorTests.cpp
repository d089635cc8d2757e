#include "Engine/Cost/SubrateEventProcessor.h"

#include "../CountingAllocator.h"
#include "Engine/Cost/SubrateEventTarget.h"
#include "Engine/Cost/SystemCost.h"
#include "Engine/EngineCallQueue.h"
#include "EngineStyleThread.h"
#include "MIDI/Devices/MidiInputDevice.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

using namespace Corvane;

namespace
{

// Cycles per block at 1200 MHz.
constexpr int32_t blockCycles = 1600000;

/** The engine's side: records what the processor drives, and the deadlines it reads while doing so.
    Handling a message takes messageCycles of the test's cycle counter.
*/
class RecordingTarget : public SubrateEventTarget
{
public:
    int32_t GetNumVoiceAllocators() override { return numAllocators; }
    void ProcessVoiceAllocator(int32_t index) override { allocatorsVisited.push_back(index); }

    void HandleMidiInput(const MidiMessageContext& context, const MidiMessage& message) override
    {
        handledNotes.push_back(message.GetData1());
        handledMessages.emplace_back(message.GetData(), message.GetData() + message.GetLength());
        handledOrigins.push_back(context.origin);
        handledSources.push_back(context.source);
        cycles += messageCycles;
    }

    void StartQueuedVoices() override
    {
        ++startCalls;
        startNow = cycles;
        startDeadline = processor->GetVoiceStartDeadline();
    }

    SubrateEventProcessor* processor = nullptr;
    uint64_t cycles = 5000;
    uint64_t messageCycles = 0;
    int32_t numAllocators = 0;
    std::vector<int32_t> allocatorsVisited;
    std::vector<int32_t> handledNotes;
    std::vector<int32_t> handledOrigins;
    std::vector<MidiInputDevice*> handledSources;
    std::vector<std::vector<uint8_t>> handledMessages;
    int32_t startCalls = 0;
    uint64_t startNow = 0;
    uint64_t startDeadline = 0;
};

/** A system cost and the processor over it, on a cycle counter that only the test moves. */
struct Subrate
{
    explicit Subrate(EngineContext* context = nullptr, int32_t cycles = blockCycles)
        : cost(context, cycles, 0)
        , processor(context, cost, target, cycles, [this] { return target.cycles; })
    {
        target.processor = &processor;
        processor.InitBudgets();
    }

    void QueueNotes(int32_t count, int32_t firstNote = 0)
    {
        for (int32_t note = firstNote; note < firstNote + count; ++note)
        {
            const uint8_t bytes[] = {0x90, static_cast<uint8_t>(note & 0x7F), 100};
            MidiMessageContext context;
            context.origin = note % 3;
            processor.QueueMidiMessage(context, MidiMessage(bytes, 3));
        }
    }

    /** The system cost's updates of blocks of the given load and headroom, one after another. */
    void Update(const std::vector<std::pair<float, float>>& updates)
    {
        for (const auto& [load, headroom] : updates)
            cost.Update(load, headroom, static_cast<uint32_t>(load * blockCycles));
    }

    /** One block as the engine runs it. */
    void RunBlock(bool overloaded = false)
    {
        processor.ProcessEvents(overloaded);
        processor.StartPendingVoices();
    }

    RecordingTarget target;
    SystemCost cost;
    SubrateEventProcessor processor;
};

} // namespace

TEST(SubrateEventProcessorTest, BudgetsAreSharesOfWhatTheLoadLeavesOfTheReferenceBudget)
{
    Subrate subrate;
    EXPECT_EQ(subrate.processor.GetReferenceBudget(), 1360000);
    EXPECT_EQ(subrate.processor.GetHalfBlock(), 800000);
    EXPECT_EQ(subrate.processor.GetFullBlock(), 1600000);

    const struct
    {
        float load;
        int32_t allocation;
        int32_t events;
        int32_t voiceStarts;
    } cases[] = {
        {0.25f, 288000, 192000, 384000}, // 960000 spare
        {0.85f, 0, 0, 0},                // none spare
        {0.95f, 10000, 10000, 10000},    // beyond the reference budget: a little each
    };
    for (const auto& row : cases)
    {
        SCOPED_TRACE("load " + std::to_string(row.load));
        Subrate at;
        at.cost.Update(row.load, 4.0f, 0);
        ASSERT_TRUE(at.processor.ComputeBudgets(false));
        EXPECT_EQ(at.processor.GetAllocationBudget(), row.allocation);
        EXPECT_EQ(at.processor.GetEventBudget(), row.events);
        EXPECT_EQ(at.processor.GetVoiceStartBudget(), row.voiceStarts);
    }
}

TEST(SubrateEventProcessorTest, WithoutAProcessorFigureEveryPartGetsTheSmallBudgetEachBlock)
{
    // A root that knows no clock rate has 0 cycles per block; its notes and starts must still run.
    Subrate subrate(nullptr, 0);
    subrate.target.numAllocators = 1;
    subrate.cost.Update(0.0f, 4.0f, 0);
    ASSERT_TRUE(subrate.processor.ComputeBudgets(false));
    EXPECT_EQ(subrate.processor.GetAllocationBudget(), 10000);
    EXPECT_EQ(subrate.processor.GetEventBudget(), 10000);
    EXPECT_EQ(subrate.processor.GetVoiceStartBudget(), 10000);

    subrate.QueueNotes(2);
    subrate.RunBlock();
    EXPECT_EQ(subrate.target.allocatorsVisited, std::vector<int32_t>{0});
    EXPECT_GT(subrate.processor.GetAllocationDeadline(), subrate.target.cycles);
    EXPECT_EQ(subrate.target.handledNotes, (std::vector<int32_t>{0, 1}));
    ASSERT_EQ(subrate.target.startCalls, 1);
    EXPECT_GT(subrate.target.startDeadline, subrate.target.startNow);
}

TEST(SubrateEventProcessorTest, UnusedCyclesPassOnToTheMidiInputAndTheVoiceStarts)
{
    Subrate subrate;
    subrate.cost.Update(0.25f, 4.0f, 0);
    subrate.QueueNotes(3);
    subrate.RunBlock();
    EXPECT_EQ(subrate.target.handledNotes, (std::vector<int32_t>{0, 1, 2}));
    EXPECT_EQ(subrate.target.handledOrigins, (std::vector<int32_t>{0, 1, 2})) << "each with its context";

    // The counter stood still: the allocators' 288000 went to the MIDI input (192000 + 288000), and
    // all of that on to the voice starts beside their own 384000.
    ASSERT_EQ(subrate.target.startCalls, 1);
    EXPECT_EQ(subrate.target.startDeadline, subrate.target.startNow + 384000 + 480000);
    EXPECT_EQ(subrate.processor.GetCarriedBudget(), 0);
}

TEST(SubrateEventProcessorTest, MidiInputStopsOnceItsBudgetIsSpentAndGoesOnNextBlock)
{
    Subrate subrate;
    subrate.cost.Update(0.25f, 4.0f, 0);
    subrate.target.messageCycles = 100000;
    subrate.QueueNotes(10);

    // 480000 cycles for the input: four messages leave 80000, the fifth overspends it.
    subrate.processor.ProcessEvents(false);
    EXPECT_EQ(subrate.target.handledNotes, (std::vector<int32_t>{0, 1, 2, 3, 4}));
    EXPECT_EQ(subrate.processor.GetCarriedBudget(), -20000);

    // The overspend comes off the next block's allocation budget, whose rest goes to the input.
    subrate.processor.ProcessEvents(false);
    EXPECT_EQ(subrate.target.handledNotes, (std::vector<int32_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
}

TEST(SubrateEventProcessorTest, LowHeadroomOrAStealCooldownStopsMidiInputAndVoiceStarts)
{
    const struct
    {
        const char* name;
        std::vector<std::pair<float, float>> updates; // load, headroom
        bool runs;
    } cases[] = {
        {"ample headroom", {{0.25f, 3.5f}}, true},
        {"headroom below 2.8", {{0.25f, 2.7f}}, false},
        {"before the first update", {}, false},
        {"proportional cooldown", {{1.2f, 2.0f}, {0.25f, 3.5f}}, false},
        {"emergency cooldown", std::vector<std::pair<float, float>>(8, {1.2f, 3.0f}), false},
    };
    for (const auto& row : cases)
    {
        SCOPED_TRACE(row.name);
        Subrate subrate;
        subrate.target.numAllocators = 2;
        subrate.Update(row.updates);
        subrate.QueueNotes(3);
        subrate.RunBlock();

        EXPECT_EQ(subrate.target.handledNotes.size(), row.runs ? 3u : 0u);
        EXPECT_EQ(subrate.target.startCalls, row.runs ? 1 : 0);
        EXPECT_EQ(subrate.target.allocatorsVisited.size(), row.runs ? 2u : 0u);
        if (!row.runs)
        {
            EXPECT_EQ(subrate.processor.GetEventBudget(), 0);
            EXPECT_EQ(subrate.processor.GetVoiceStartBudget(), 0);
        }
    }
}

TEST(SubrateEventProcessorTest, AStealCooldownRunsOutAlsoOnceReactiveStealingIsSwitchedOff)
{
    // Switched off during a cooldown, the cooldown must still end: else no waiting note, MIDI message,
    // engine call or voice start would ever be taken again.
    const struct
    {
        const char* name;
        std::vector<std::pair<float, float>> updates; // load, headroom
    } cases[] = {
        {"proportional cooldown", {{1.2f, 2.0f}}},
        {"emergency cooldown", std::vector<std::pair<float, float>>(8, {1.2f, 3.0f})},
    };
    for (const auto& row : cases)
    {
        SCOPED_TRACE(row.name);
        Subrate subrate;
        subrate.target.numAllocators = 1;
        subrate.Update(row.updates);
        ASSERT_TRUE(subrate.cost.GetProportionalCooldown() > 0 || subrate.cost.GetEmergencyCooldown() > 0);
        subrate.cost.SetReactiveStealingEnabled(false);
        subrate.QueueNotes(3);

        // As long as a cooldown lasts with stealing on, and not a block longer.
        for (int32_t block = 0; block < 2 && subrate.target.allocatorsVisited.empty(); ++block)
        {
            subrate.Update({{0.25f, 3.5f}});
            subrate.RunBlock();
        }
        EXPECT_EQ(subrate.target.allocatorsVisited.size(), 1u);
        EXPECT_EQ(subrate.target.handledNotes.size(), 3u);
        EXPECT_EQ(subrate.target.startCalls, 1);
        EXPECT_EQ(subrate.cost.GetProportionalCooldown(), 0);
        EXPECT_EQ(subrate.cost.GetEmergencyCooldown(), 0);
    }
}

TEST(SubrateEventProcessorTest, AnOverloadedBlockRunsOnlyTheAllocatorsAndTheFirstNotEvenThose)
{
    auto context = ObjectTesting::MakeEngineContext();
    Subrate subrate(context.get());
    subrate.target.numAllocators = 3;
    subrate.cost.Update(1.1f, 3.5f, 0);
    subrate.QueueNotes(2);

    // A call from another thread waits for the engine's drain in the block (the wait limit only
    // guards against a hang).
    EngineCallQueue& calls = *context->GetEngineCallQueue();
    calls.SetWaitLimit(60000);
    std::atomic<bool> called{false};
    std::thread caller([&] { calls.CallOnEngineThread([&] { called.store(true); }); });
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (calls.GetNumPendingCalls() == 0 && std::chrono::steady_clock::now() < giveUp)
        std::this_thread::yield();
    ASSERT_EQ(calls.GetNumPendingCalls(), 1);

    subrate.RunBlock(true);
    EXPECT_TRUE(subrate.target.allocatorsVisited.empty());
    EXPECT_FALSE(called.load());

    subrate.RunBlock(true);
    caller.join();
    EXPECT_TRUE(called.load());
    EXPECT_EQ(subrate.target.allocatorsVisited, (std::vector<int32_t>{1, 2, 0}));
    EXPECT_TRUE(subrate.target.handledNotes.empty());
    EXPECT_EQ(subrate.target.startCalls, 0);

    // Back below a full block: the allocators go on round the list, one further each block.
    subrate.RunBlock(false);
    EXPECT_EQ(subrate.target.allocatorsVisited, (std::vector<int32_t>{1, 2, 0, 2, 0, 1}));
    EXPECT_EQ(subrate.target.handledNotes.size(), 2u);
    EXPECT_EQ(subrate.target.startCalls, 1);
}

TEST(SubrateEventProcessorTest, WhileNoBlockTakesMessagesTheHundredAndTwentyNinthIsDropped)
{
    Subrate subrate;
    subrate.cost.Update(0.25f, 4.0f, 0);
    // The last one waits for room until it is clear that no block comes.
    subrate.QueueNotes(129);
    subrate.RunBlock();
    ASSERT_EQ(subrate.target.handledNotes.size(), 128u);
    for (int32_t note = 0; note < 128; ++note)
        EXPECT_EQ(subrate.target.handledNotes[static_cast<size_t>(note)], note);

    // The ring has room again, also across its end.
    subrate.QueueNotes(100, 7);
    subrate.RunBlock();
    ASSERT_EQ(subrate.target.handledNotes.size(), 228u);
    EXPECT_EQ(subrate.target.handledNotes.back(), 106);
}

TEST(SubrateEventProcessorTest, MessagesQueuedFromSeveralThreadsFasterThanBlocksTakeThemAllArriveInOrder)
{
    // Two input threads queue far more than the ring holds while blocks run: a message that finds it
    // full waits for room, so every one arrives, whole and in its thread's order.
    Subrate subrate;
    subrate.cost.Update(0.25f, 4.0f, 0);
    constexpr int32_t perThread = 3000;
    std::atomic<int32_t> finished{0};
    std::vector<std::thread> inputs;
    for (uint8_t channel = 0; channel < 2; ++channel)
        inputs.emplace_back(
            [&subrate, &finished, channel]
            {
                for (int32_t count = 0; count < perThread; ++count)
                {
                    const uint8_t bytes[] = {static_cast<uint8_t>(0x90 | channel),
                                             static_cast<uint8_t>(count % 128),
                                             static_cast<uint8_t>(count / 128)};
                    subrate.processor.QueueMidiMessage(MidiMessageContext{}, MidiMessage(bytes, 3));
                }
                finished.fetch_add(1);
            });

    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (finished.load() < 2 && std::chrono::steady_clock::now() < giveUp)
    {
        subrate.RunBlock();
        // A block period, in which the inputs fill the ring many times over.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    for (auto& input : inputs)
        input.join();
    subrate.RunBlock();

    ASSERT_EQ(subrate.target.handledMessages.size(), 2u * perThread);
    int32_t last[2] = {-1, -1};
    for (const auto& message : subrate.target.handledMessages)
    {
        ASSERT_EQ(message.size(), 3u);
        const int32_t channel = message[0] & 0x0F;
        ASSERT_TRUE(message[0] == 0x90 || message[0] == 0x91);
        const int32_t count = message[1] + 128 * message[2];
        ASSERT_EQ(count, last[channel] + 1);
        last[channel] = count;
    }
}

namespace
{
using Bytes = std::vector<uint8_t>;

/** A processor on a root whose callback thread the test's thread is, with its queue full: what the
    test queues finds no room, and never waits for any, as on the audio side.
*/
struct FullMidiQueue
{
    static constexpr int32_t queueRoom = SubrateEventProcessor::numQueueSlots - 1;

    FullMidiQueue()
    {
        context->GetAudioThreadManager()->RegisterCallbackThread();
        subrate.cost.Update(0.25f, 4.0f, 0);
        subrate.QueueNotes(queueRoom);
    }

    void Queue(const Bytes& bytes, MidiInputDevice* source = nullptr)
    {
        MidiMessageContext messageContext;
        messageContext.source = source;
        subrate.processor.QueueMidiMessage(messageContext,
                                           MidiMessage(bytes.data(), static_cast<int32_t>(bytes.size())));
    }

    /** What the blocks handled after the messages that filled the queue. */
    std::vector<Bytes> HandledAfterTheFill() const
    {
        const auto& handled = subrate.target.handledMessages;
        return handled.size() < static_cast<size_t>(queueRoom)
                   ? std::vector<Bytes>{}
                   : std::vector<Bytes>(handled.begin() + queueRoom, handled.end());
    }

    std::unique_ptr<EngineContext> context = ObjectTesting::MakeEngineContext();
    Subrate subrate{context.get()};
};
} // namespace

TEST(SubrateEventProcessorTest, ReleasesThatFindTheQueueFullAreKeptAndHandledAfterWhatWasQueuedBefore)
{
    const struct
    {
        const char* name;
        Bytes message;
        bool kept;
    } cases[] = {
        {"note-off", {0x83, 60, 30}, true},
        {"note-on with velocity 0", {0x93, 60, 0}, true},
        {"damper up", {0xB3, 64, 0}, true},
        {"damper below its switch point", {0xB3, 64, 63}, true},
        {"sostenuto up", {0xB3, 66, 10}, true},
        {"all sound off", {0xB3, 120, 0}, true},
        {"all notes off", {0xB3, 123, 0}, true},
        {"note-on", {0x93, 60, 1}, false},
        {"damper down", {0xB3, 64, 64}, false},
        {"sostenuto down", {0xB3, 66, 127}, false},
        {"another controller at 0", {0xB3, 7, 0}, false},
        {"reset all controllers", {0xB3, 121, 0}, false},
        {"pitch bend", {0xE3, 0, 64}, false},
        {"note-off cut short", {0x83, 60}, false},
        {"note-off with a key of 128 or more", {0x83, 200, 0}, false},
    };
    for (const auto& row : cases)
    {
        SCOPED_TRACE(row.name);
        FullMidiQueue full;
        full.Queue(row.message);
        full.subrate.RunBlock();
        ASSERT_EQ(full.subrate.target.handledMessages.size(),
                  static_cast<size_t>(FullMidiQueue::queueRoom) + (row.kept ? 1u : 0u));
        for (int32_t note = 0; note < FullMidiQueue::queueRoom; ++note)
            ASSERT_EQ(full.subrate.target.handledNotes[static_cast<size_t>(note)], note);
        if (row.kept)
        {
            EXPECT_EQ(full.HandledAfterTheFill(), std::vector<Bytes>{row.message});
        }
    }
}

TEST(SubrateEventProcessorTest, KeptReleasesOfOneSourceChannelAndKeyAreJoinedAndKeepTheirSource)
{
    // Two inputs release the same key: each input's notes end only by its own note-offs.
    MidiInputDevice keyboard(nullptr, nullptr, "Keyboard", 0);
    MidiInputDevice pads(nullptr, nullptr, "Pads", 0);
    FullMidiQueue full;
    full.Queue({0x80, 60, 30}, &keyboard);
    full.Queue({0x80, 60, 30}, &pads);
    full.Queue({0x90, 60, 0}, &keyboard); // the key was struck twice: released twice
    full.Queue({0x81, 60, 30}, &keyboard);
    full.Queue({0xB0, 64, 40}, &keyboard);
    full.Queue({0xB0, 64, 0}, &keyboard); // the pedal's last position stands
    full.Queue({0xB0, 123, 0}, &keyboard);
    full.Queue({0xB0, 123, 0}, &keyboard);
    full.subrate.RunBlock();

    EXPECT_EQ(
        full.HandledAfterTheFill(),
        (std::vector<Bytes>{
            {0x80, 60, 30}, {0x80, 60, 30}, {0x80, 60, 30}, {0x81, 60, 30}, {0xB0, 64, 0}, {0xB0, 123, 0}}));
    const auto& sources = full.subrate.target.handledSources;
    ASSERT_EQ(sources.size(), static_cast<size_t>(FullMidiQueue::queueRoom) + 6u);
    EXPECT_EQ(std::vector<MidiInputDevice*>(sources.begin() + FullMidiQueue::queueRoom, sources.end()),
              (std::vector<MidiInputDevice*>{&keyboard, &keyboard, &pads, &keyboard, &keyboard, &keyboard}));
}

TEST(SubrateEventProcessorTest, NoMessageOfAKeyOvertakesItsKeptRelease)
{
    // A block takes five messages: after the first there is room, but key 60's release still waits
    // behind the notes queued before it.
    FullMidiQueue full;
    full.subrate.target.messageCycles = 100000;
    full.Queue({0x80, 60, 0});
    full.subrate.RunBlock();
    ASSERT_EQ(full.subrate.target.handledMessages.size(), 5u);

    // On the audio side the key's note-on cannot wait for its release: it is dropped, as one that finds
    // the queue full. Another key goes on.
    full.Queue({0x90, 60, 1});
    full.Queue({0x90, 61, 2});

    // From another thread the key's note-on waits until its release was handled.
    std::atomic<bool> queued{false};
    std::thread input(
        [&]
        {
            full.Queue({0x90, 60, 3});
            queued.store(true);
        });
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while ((!queued.load() || full.subrate.target.handledMessages.size() < 131u) &&
           std::chrono::steady_clock::now() < giveUp)
        full.subrate.RunBlock();
    input.join();

    EXPECT_EQ(full.HandledAfterTheFill(), (std::vector<Bytes>{{0x80, 60, 0}, {0x90, 61, 2}, {0x90, 60, 3}}));
}

namespace
{
/** Counts what it is driven to do, without allocating. */
class CountingTarget : public SubrateEventTarget
{
public:
    int32_t GetNumVoiceAllocators() override { return 3; }
    void ProcessVoiceAllocator(int32_t) override { ++allocatorRuns; }
    void HandleMidiInput(const MidiMessageContext&, const MidiMessage&) override { ++messages; }
    void StartQueuedVoices() override { ++starts; }

    int32_t allocatorRuns = 0;
    int32_t messages = 0;
    int32_t starts = 0;
};
} // namespace

TEST(SubrateEventProcessorTest, BlocksAndShortMessagesAllocateNothing)
{
    SystemCost cost(nullptr, blockCycles, 0);
    CountingTarget target;
    uint64_t cycles = 0;
    SubrateEventProcessor processor(nullptr, cost, target, blockCycles, [&cycles] { return cycles += 100; });
    processor.InitBudgets();
    const uint8_t noteOn[] = {0x90, 60, 100};
    const MidiMessage message(noteOn, 3);

    EngineTesting::CountAllocationsOnThisThread();
    const long before = EngineTesting::CountedAllocations();
    for (int32_t block = 0; block < 100; ++block)
    {
        processor.QueueMidiMessage(MidiMessageContext{}, message);
        processor.QueueMidiMessage(MidiMessageContext{}, message);
        cost.Update(block % 10 == 9 ? 1.2f : 0.3f, block % 20 == 19 ? 2.0f : 4.0f, 1000);
        processor.ProcessEvents(cost.GetLastLoad() > 1.0f);
        processor.StartPendingVoices();
    }
    EXPECT_EQ(EngineTesting::CountedAllocations(), before);
    EXPECT_GT(target.messages, 150);
    EXPECT_GT(target.starts, 50);
}

TEST(SubrateEventProcessorTest, EveryReleaseOfAFullQueueIsKeptWithoutAllocating)
{
    // A release of every key and every channel-wide release on every channel, from the audio side
    // while no block takes any: the storage for them is there from the start.
    auto context = ObjectTesting::MakeEngineContext();
    context->GetAudioThreadManager()->RegisterCallbackThread();
    SystemCost cost(nullptr, blockCycles, 0);
    CountingTarget target;
    uint64_t cycles = 0;
    SubrateEventProcessor processor(context.get(), cost, target, blockCycles,
                                    [&cycles] { return cycles += 100; });
    processor.InitBudgets();

    EngineTesting::CountAllocationsOnThisThread();
    const long before = EngineTesting::CountedAllocations();
    int32_t released = 0;
    const auto queue = [&processor](uint8_t status, uint8_t data1, uint8_t data2)
    {
        const uint8_t bytes[] = {status, data1, data2};
        processor.QueueMidiMessage(MidiMessageContext{}, MidiMessage(bytes, 3));
    };
    for (uint8_t key = 0; key < SubrateEventProcessor::numQueueSlots - 1; ++key)
        queue(0x90, key, 100);
    for (uint8_t channel = 0; channel < 16; ++channel)
    {
        for (uint8_t key = 0; key < 128; ++key, ++released)
            queue(static_cast<uint8_t>(0x80 | channel), key, 64);
        for (const uint8_t controller : std::array<uint8_t, 4>{64, 66, 120, 123})
        {
            queue(static_cast<uint8_t>(0xB0 | channel), controller, 0);
            ++released;
        }
    }
    for (int32_t block = 0; block < 100 && target.messages < released + 128; ++block)
    {
        cost.Update(0.3f, 4.0f, 1000);
        processor.ProcessEvents(false);
    }
    EXPECT_EQ(EngineTesting::CountedAllocations(), before);
    EXPECT_EQ(target.messages, released + 128);
}
