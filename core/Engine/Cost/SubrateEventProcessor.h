#pragma once

#include "Engine/Cost/KeptMidiReleases.h"
#include "MIDI/Message/MidiMessage.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>

namespace Corvane
{

class EngineContext;
class SubrateEventTarget;
class SystemCost;

/** Spends what the measured load leaves of each block on the engine's sub-rate work: the engine
    calls queued from other threads, the voice allocators' deferred events and delayed starts, the
    queued MIDI input and the start of queued voices, each within a budget of processor cycles.

    A block that leaves cycles of one budget unused lends them to the next step; one that overspends
    takes them from the next block's allocation budget. While the system cost is stealing voices, or
    the driver reports low headroom, nothing is started and no MIDI is handled.

    QueueMidiMessage may be called from any thread; everything else runs on the audio driver's callback
    thread inside the block.
*/
class SubrateEventProcessor
{
public:
    /** Reads the processor's cycle counter, or a test's own count. */
    using CycleReader = std::function<uint64_t()>;

    /** cyclesPerBlock is the processor figure the budgets are shares of; counter reads the cycles
        (CycleCounter::Now, the installed counter or the time-stamp counter, when empty).
    */
    SubrateEventProcessor(EngineContext* context, SystemCost& systemCost, SubrateEventTarget& target,
                          int32_t cyclesPerBlock, CycleReader counter = {});

    /** Sets the reference budget, half block and full block from the cycles per block. */
    void InitBudgets();

    /** The budget step of ProcessEvents alone; false when nothing is to run in this block. */
    bool ComputeBudgets(bool overloaded);

    /** Once per block, from the engine's block start; overloaded when the driver's load figure of the
        last block is above a full block.
    */
    void ProcessEvents(bool overloaded);

    /** Once per block, after the performances' block processing. */
    void StartPendingVoices();

    /** Queues a copy of the message for a coming block. Any thread. A message that finds the queue
        full waits for room while the blocks take messages. On the audio threads, which never wait, or
        once no block has taken a message for queueStallMilliseconds (the audio has stopped), it is
        dropped; a release (KeptMidiReleases) is kept instead, and the first block that runs handles it
        after the messages queued before it.

        No later message of a kept release's channel and key (of its channel, for a release of the
        whole channel) is handled before it: later releases follow it or join it, and any other message
        waits for it as for room, and is dropped as above.
    */
    void QueueMidiMessage(const MidiMessageContext& context, const MidiMessage& message);

    /** How long a message waits for room while no block takes any. */
    static constexpr int32_t queueStallMilliseconds = 250;

    //==============================================================================
    /** The counter reading at which the voice allocators stop for this block. */
    uint64_t GetAllocationDeadline() const { return allocationDeadline; }

    /** The counter reading at which the voice pool stops starting voices for this block. */
    uint64_t GetVoiceStartDeadline() const { return voiceStartDeadline; }

    int32_t GetAllocationBudget() const { return allocationBudget; }
    int32_t GetEventBudget() const { return eventBudget; }
    int32_t GetVoiceStartBudget() const { return voiceStartBudget; }

    /** Cycles left over (positive) or overspent (negative), carried into the next step. */
    int32_t GetCarriedBudget() const { return carriedBudget; }

    int32_t GetReferenceBudget() const { return referenceBudget; }
    int32_t GetHalfBlock() const { return halfBlock; }
    int32_t GetFullBlock() const { return fullBlock; }

    /** The queue holds one slot fewer than it has, so that full and empty differ. */
    static constexpr int32_t numQueueSlots = 129;

private:
    struct QueuedMessage
    {
        MidiMessageContext context;
        MidiMessage message;
    };

    static int32_t Advance(int32_t index) { return index == numQueueSlots - 1 ? 0 : index + 1; }

    /** While the queue is full or the message must wait behind a kept release, waits as long as the
        consumer moves on; true once the message can go in.
    */
    bool WaitForRoom(const MidiMessage& message);

    /** Guard shared by both passes: the system cost is stealing or the headroom is low. */
    bool IsHeldBack() const;

    /** The cycles since start, clamped to 32 bits. */
    int64_t CyclesSince(uint64_t start) const;

    void RunVoiceAllocators();
    int64_t HandleQueuedMessages();

    /** Handles the oldest kept release once every message queued before it was; false when none is due. */
    bool HandleKeptRelease();

    EngineContext* context;
    SystemCost& systemCost;
    SubrateEventTarget& target;
    const int32_t cyclesPerBlock;
    CycleReader readCycles;

    int32_t overloadedBlocks = 0;
    int32_t spareCycles = 0;
    int32_t allocationBudget = 0;
    int32_t eventBudget = 0;
    int32_t voiceStartBudget = 0;
    uint64_t allocationDeadline = 0;
    uint64_t voiceStartDeadline = 0;
    int32_t referenceBudget = 0;
    int32_t halfBlock = 0;
    int32_t fullBlock = 0;
    int32_t carriedBudget = 0;
    int32_t allocatorPosition = 0;

    // The message queue: producers serialise on the mutex; the one consumer reads without it.
    std::array<QueuedMessage, numQueueSlots> queue;
    std::atomic<int32_t> readIndex{0};
    std::atomic<int32_t> writeIndex{0};
    std::mutex queueMutex;

    // The messages queued so far (under the mutex) and taken so far (by the consumer): a kept release
    // goes after the ones queued before it.
    uint64_t queuedMessages = 0;
    uint64_t takenMessages = 0;
    KeptMidiReleases keptReleases;

    SubrateEventProcessor(const SubrateEventProcessor&) = delete;
    SubrateEventProcessor& operator=(const SubrateEventProcessor&) = delete;
};

} // namespace Corvane
