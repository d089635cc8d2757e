#include "Engine/Cost/SubrateEventProcessor.h"

#include "Engine/Cost/CycleFigures.h"
#include "Engine/Cost/SubrateEventTarget.h"
#include "Engine/Cost/SystemCost.h"
#include "Engine/EngineCallQueue.h"
#include "Engine/EngineContext.h"
#include "Engine/Threads/AudioThreadManager.h"
#include "Object/Threads/CycleCounter.h"

#include <algorithm>
#include <chrono>
#include <limits>
#include <thread>

namespace Corvane
{

namespace
{
// Below this headroom the driver has too little time left in the block for sub-rate work.
constexpr double lowHeadroom = 2.8;

// The share of the block the sub-rate work may reach, and the shares of what is left of it that the
// allocators, the MIDI input and the voice starts get.
constexpr float referenceShare = 0.85f;
constexpr float halfBlockShare = 0.5f;
constexpr float allocationShare = 0.3f;
constexpr float eventShare = 0.2f;
constexpr float voiceStartShare = 0.4f;

// What each step gets when the load is already beyond the reference budget, so that the engine still
// moves on.
constexpr int32_t overloadedBudget = 10000;

// How often a message that waits for room looks again: a fraction of a block.
constexpr int32_t roomPollMicroseconds = 100;

} // namespace

SubrateEventProcessor::SubrateEventProcessor(EngineContext* engineContext, SystemCost& cost,
                                             SubrateEventTarget& eventTarget, int32_t cycles,
                                             CycleReader counter)
    : context(engineContext)
    , systemCost(cost)
    , target(eventTarget)
    , cyclesPerBlock(cycles)
    , readCycles(counter ? std::move(counter) : CycleReader(&CycleCounter::Now))
{
}

void SubrateEventProcessor::InitBudgets()
{
    const float cycles = static_cast<float>(cyclesPerBlock);
    referenceBudget = static_cast<int32_t>(cycles * referenceShare);
    halfBlock = static_cast<int32_t>(cycles * halfBlockShare);
    fullBlock = cyclesPerBlock;
}

bool SubrateEventProcessor::IsHeldBack() const
{
    return systemCost.GetProportionalCooldown() > 0 || systemCost.GetEmergencyCooldown() > 0 ||
           systemCost.GetLastHeadroom() < lowHeadroom;
}

int64_t SubrateEventProcessor::CyclesSince(uint64_t start) const
{
    return static_cast<int64_t>(
        std::min<uint64_t>(readCycles() - start, std::numeric_limits<uint32_t>::max()));
}

bool SubrateEventProcessor::ComputeBudgets(bool overloaded)
{
    if (IsHeldBack())
    {
        allocationBudget = eventBudget = voiceStartBudget = 0;
        return false;
    }

    if (overloaded)
    {
        // Nothing is lent or carried while overloaded. The first overloaded block runs nothing; later
        // ones still run the engine calls and the allocators, the allocators with no cycles to spare.
        ++overloadedBlocks;
        carriedBudget = 0;
        allocationBudget = eventBudget = voiceStartBudget = 0;
        return overloadedBlocks > 1;
    }

    overloadedBlocks = 0;
    const int64_t spare = static_cast<int64_t>(referenceBudget) - systemCost.GetLoadAverage();
    spareCycles = SaturateCycles(spare);
    // A reference budget of 0 is a root that knows no clock rate: nothing is ever spare there, and
    // its notes and starts would wait for good. It gets the small budgets of a block over the
    // reference instead.
    if (spare < 0 || referenceBudget <= 0)
    {
        allocationBudget = eventBudget = voiceStartBudget = overloadedBudget;
        return true;
    }
    const float spareSingle = static_cast<float>(spareCycles);
    allocationBudget = static_cast<int32_t>(spareSingle * allocationShare);
    eventBudget = static_cast<int32_t>(spareSingle * eventShare);
    voiceStartBudget = static_cast<int32_t>(spareSingle * voiceStartShare);
    return true;
}

void SubrateEventProcessor::ProcessEvents(bool overloaded)
{
    if (!ComputeBudgets(overloaded))
        return;

    if (EngineCallQueue* calls = context != nullptr ? context->GetEngineCallQueue() : nullptr)
        calls->Drain();

    RunVoiceAllocators();

    const int64_t used = HandleQueuedMessages();
    carriedBudget = SaturateCycles(static_cast<int64_t>(carriedBudget) + eventBudget - used);
}

void SubrateEventProcessor::RunVoiceAllocators()
{
    int64_t budget = allocationBudget;
    if (carriedBudget > 0)
    {
        budget += carriedBudget;
        carriedBudget = 0;
    }
    const uint64_t start = readCycles();
    allocationDeadline = start + static_cast<uint64_t>(budget);

    const int32_t count = target.GetNumVoiceAllocators();
    if (count > 0)
    {
        allocatorPosition =
            allocatorPosition + 1 < count && allocatorPosition >= 0 ? allocatorPosition + 1 : 0;
        for (int32_t visited = 0, index = allocatorPosition; visited < count; ++visited)
        {
            target.ProcessVoiceAllocator(index);
            index = index + 1 < count ? index + 1 : 0;
        }
    }

    // Cycles the allocators left go to this block's MIDI input; an overspend waits for the next block.
    carriedBudget = SaturateCycles(static_cast<int64_t>(carriedBudget) - CyclesSince(start) + budget);
    if (carriedBudget > 0)
    {
        eventBudget = SaturateCycles(static_cast<int64_t>(eventBudget) + carriedBudget);
        carriedBudget = 0;
    }
}

int64_t SubrateEventProcessor::HandleQueuedMessages()
{
    int64_t used = 0;
    while (eventBudget > 0 && used < eventBudget)
    {
        const uint64_t start = readCycles();
        if (!HandleKeptRelease())
        {
            const int32_t read = readIndex.load(std::memory_order_relaxed);
            if (read == writeIndex.load(std::memory_order_acquire))
                break;

            // Handled in its slot, which no producer writes until the read index has moved on, so that
            // a long message's bytes are not copied on the audio thread.
            const QueuedMessage& entry = queue[static_cast<size_t>(read)];
            target.HandleMidiInput(entry.context, entry.message);
            readIndex.store(Advance(read), std::memory_order_release);
            ++takenMessages;
        }
        used += CyclesSince(start);
    }
    return used;
}

bool SubrateEventProcessor::HandleKeptRelease()
{
    MidiMessageContext releaseContext;
    MidiMessage release;
    int32_t repeats = 0;
    if (!keptReleases.TakeDue(takenMessages, releaseContext, release, repeats))
        return false;
    for (int32_t count = 0; count < repeats; ++count)
        target.HandleMidiInput(releaseContext, release);
    return true;
}

void SubrateEventProcessor::StartPendingVoices()
{
    if (IsHeldBack() || voiceStartBudget == 0)
        return;
    int64_t budget = voiceStartBudget;
    if (carriedBudget > 0)
    {
        budget += carriedBudget;
        carriedBudget = 0;
    }
    voiceStartDeadline = readCycles() + static_cast<uint64_t>(budget);
    target.StartQueuedVoices();
}

bool SubrateEventProcessor::WaitForRoom(const MidiMessage& message)
{
    const auto canGoIn = [this, &message]
    {
        return Advance(writeIndex.load(std::memory_order_relaxed)) !=
                   readIndex.load(std::memory_order_acquire) &&
               !keptReleases.IsBehindKept(message);
    };
    if (canGoIn())
        return true;
    // The audio side consumes the queue: it would wait for itself.
    const AudioThreadManager* audio = context != nullptr ? context->GetAudioThreadManager() : nullptr;
    if (audio != nullptr && audio->IsAudioThread())
        return false;
    int32_t read = readIndex.load(std::memory_order_acquire);
    auto lastTaken = std::chrono::steady_clock::now();
    // Looked at again right before the stall is judged: a kept release is handled without the read
    // index moving once the queue is empty.
    while (!canGoIn())
    {
        const auto now = std::chrono::steady_clock::now();
        const int32_t moved = readIndex.load(std::memory_order_acquire);
        if (moved != read)
        {
            read = moved;
            lastTaken = now;
        }
        else if (now - lastTaken > std::chrono::milliseconds(queueStallMilliseconds))
            return false;
        std::this_thread::sleep_for(std::chrono::microseconds(roomPollMicroseconds));
    }
    return true;
}

void SubrateEventProcessor::QueueMidiMessage(const MidiMessageContext& messageContext,
                                             const MidiMessage& message)
{
    std::lock_guard lock(queueMutex);
    if (!WaitForRoom(message))
    {
        // A lost release would leave its note sounding: it waits outside the queue, after the
        // messages queued so far. Anything else is dropped.
        keptReleases.Keep(messageContext, message, queuedMessages);
        return;
    }
    const int32_t write = writeIndex.load(std::memory_order_relaxed);
    QueuedMessage& entry = queue[static_cast<size_t>(write)];
    entry.context = messageContext;
    entry.message = message;
    writeIndex.store(Advance(write), std::memory_order_release);
    ++queuedMessages;
}

} // namespace Corvane
