#include "Engine/ParameterSmoother.h"

#include "Engine/EngineContext.h"
#include "Object/CurrentObjectMap.h"
#include "Object/ServerObject.h"
#include "Object/Threads/EditTransactionQueueSet.h"
#include "Object/Threads/EngineThread.h"
#include "Object/Threads/Thread.h"
#include "Parameter/ParameterDescriptor.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>
#include <utility>

namespace Corvane
{

namespace
{

constexpr uintptr_t applyingMark = 1;

uintptr_t ToEntry(ServerObject* object)
{
    return reinterpret_cast<uintptr_t>(object);
}

// The nearest integer, halves away from zero, kept inside the 32-bit range.
int32_t RoundToInt(float number)
{
    if (std::isnan(number))
        return 0;
    const float limited = std::clamp(number, -2147483520.0f, 2147483520.0f);
    return static_cast<int32_t>(std::lround(limited));
}

int32_t TruncateToInt(float number)
{
    if (std::isnan(number))
        return 0;
    return static_cast<int32_t>(std::clamp(number, -2147483520.0f, 2147483520.0f));
}

} // namespace

ParameterSmoother::ParameterSmoother(EngineContext* engineContext)
    : context(engineContext)
{
    activeSlots.reserve(numSlots);
    freeSlots.reserve(numSlots);
    for (int32_t slot = 0; slot < numSlots; ++slot)
        freeSlots.push_back(slot);
    JoinLiveSmoothers();
}

ParameterSmoother::~ParameterSmoother()
{
    // From here on no destroyed object looks into this smoother any more.
    LeaveLiveSmoothers();

    // The pending values are dropped without touching their objects, which may be going away
    // themselves meanwhile; their pending-entry pointers are only ever compared, never followed.
    DrainRing(nullptr);
}

//==============================================================================
float ParameterSmoother::CoefficientFor(float relativeJump)
{
    // Written so that NaN (a range of 0 with no change) takes the slowest coefficient.
    if (relativeJump > 0.35f)
        return 0.75f;
    if (relativeJump > 0.2f)
        return 0.1719f;
    return 0.0975f;
}

ServerObject* ParameterSmoother::GetSlotOwner(int32_t slot) const
{
    if (slot < 0 || slot >= numSlots)
        return nullptr;
    return owners[static_cast<size_t>(slot)].parameter.load();
}

void ParameterSmoother::PostValueChanged(ServerObject* parameter, ChangeMode changeMode)
{
    if (context == nullptr || parameter == nullptr)
        return;
    if (EditTransactionQueueSet* queueSet = context->GetEditTransactionQueueSet())
        queueSet->PostEditTransaction(parameter,
                                      [parameter, changeMode] { parameter->EndValueChange(changeMode); });
}

int32_t ParameterSmoother::StartSmoothing(ServerObject* parameter, int32_t targetValue, ChangeMode changeMode)
{
    int32_t slotNumber = -1;
    for (const int32_t active : activeSlots)
    {
        if (owners[static_cast<size_t>(active)].parameter.load() == parameter)
        {
            slotNumber = active;
            break;
        }
    }

    if (slotNumber >= 0)
    {
        // A running ramp is retargeted; its listeners hear of the new target at once.
        PostValueChanged(parameter, changeMode);
    }
    else
    {
        if (freeSlots.empty())
        {
            // Every slot is busy: the most recent ramp ends at once and gives up its slot, which
            // keeps its place among the active ones.
            slotNumber = activeSlots.back();
            AdvanceSlot(slotNumber, TruncateToInt(slots[static_cast<size_t>(slotNumber)].target));
        }
        else
        {
            slotNumber = freeSlots.back();
            freeSlots.pop_back();
            activeSlots.push_back(slotNumber);
            activeCount.fetch_add(1);
        }

        Value minimum;
        Value maximum;
        parameter->GetMinValue(minimum);
        parameter->GetMaxValue(maximum);
        const float current = static_cast<float>(parameter->GetValue().GetInt());

        Slot& slot = slots[static_cast<size_t>(slotNumber)];
        slot.range = static_cast<float>(maximum.GetInt()) - static_cast<float>(minimum.GetInt());
        slot.target = current;
        slot.coefficient = 1.0f;
        slot.current = current;
        SlotOwner& owner = owners[static_cast<size_t>(slotNumber)];
        owner.changeMode = changeMode;
        owner.parameter.store(parameter);
    }

    Slot& slot = slots[static_cast<size_t>(slotNumber)];
    const float target = static_cast<float>(targetValue);
    slot.coefficient = CoefficientFor(std::fabs(target - slot.target) / slot.range);
    slot.target = target;
    return slotNumber;
}

bool ParameterSmoother::AdvanceSlot(int32_t slotNumber, int32_t value)
{
    const SlotOwner& owner = owners[static_cast<size_t>(slotNumber)];
    ServerObject* parameter = owner.parameter.load();
    if (parameter == nullptr)
        return true;

    parameter->StoreIntValue(value);
    if (static_cast<float>(value) != slots[static_cast<size_t>(slotNumber)].target)
        return false;
    PostValueChanged(parameter, owner.changeMode);
    return true;
}

void ParameterSmoother::ReleaseSlot(size_t activeIndex)
{
    const int32_t slotNumber = activeSlots[activeIndex];
    SlotOwner& owner = owners[static_cast<size_t>(slotNumber)];
    owner.parameter.store(nullptr);
    owner.changeMode = ChangeMode::direct;
    activeSlots.erase(activeSlots.begin() + static_cast<std::ptrdiff_t>(activeIndex));
    freeSlots.push_back(slotNumber);
    activeCount.fetch_sub(1);
}

void ParameterSmoother::ProcessValueChanges()
{
    DrainRing(&ParameterSmoother::ApplyPendingValue);

    for (size_t i = 0; i < activeSlots.size();)
    {
        Slot& slot = slots[static_cast<size_t>(activeSlots[i])];
        slot.current = (static_cast<double>(slot.target) - slot.current) * slot.coefficient + slot.current;
        const int32_t value = RoundToInt(static_cast<float>(slot.current));
        if (AdvanceSlot(activeSlots[i], value))
            ReleaseSlot(i);
        else
            ++i;
    }
}

void ParameterSmoother::StopSmoothing(ServerObject* root, bool jumpToTarget)
{
    DrainRing(&ParameterSmoother::DiscardPendingValue);

    // Ids rather than pointers: the notification runs later, when some of them may be gone.
    std::array<std::pair<int64_t, ChangeMode>, numSlots> jumped{};
    size_t numJumped = 0;
    ServerObject* firstJumped = nullptr;

    for (size_t i = 0; i < activeSlots.size();)
    {
        const int32_t slotNumber = activeSlots[i];
        const SlotOwner& owner = owners[static_cast<size_t>(slotNumber)];
        ServerObject* parameter = owner.parameter.load();
        if (root != nullptr && (parameter == nullptr || !parameter->IsDescendantOf(root)))
        {
            ++i;
            continue;
        }

        if (jumpToTarget && parameter != nullptr)
        {
            parameter->StoreIntValue(TruncateToInt(slots[static_cast<size_t>(slotNumber)].target));
            if (firstJumped == nullptr)
                firstJumped = parameter;
            jumped[numJumped++] = {parameter->GetID(), owner.changeMode};
        }
        ReleaseSlot(i);
    }

    if (numJumped == 0 || context == nullptr || context->GetEditTransactionQueueSet() == nullptr)
        return;

    context->GetEditTransactionQueueSet()->PostEditTransaction(
        firstJumped,
        [jumped, numJumped]
        {
            // The edit runs under the current-object map's lock, so each lookup stays valid.
            CurrentObjectMap& map = *CurrentObjectMap::GetInstance();
            for (size_t i = 0; i < numJumped; ++i)
                if (ServerObject* parameter = map.FindObject(jumped[i].first))
                    parameter->EndValueChange(jumped[i].second);
        });
}

void ParameterSmoother::QueueValueChange(ServerObject* parameter, int32_t value)
{
    if (parameter == nullptr || !parameter->IsActiveInEngine())
        return;

    std::unique_lock lock(parameter->GetMutex(), std::try_to_lock);
    if (!lock.owns_lock())
        return;

    // The new value supersedes those still waiting for this parameter.
    for (PendingValue& entry : ring.entries)
    {
        uintptr_t expected = ToEntry(parameter);
        entry.parameter.compare_exchange_strong(expected, 0);
    }

    if (ring.count.fetch_add(1) < ringSize)
    {
        const size_t position = ring.writeCounter.fetch_add(1) % static_cast<uint32_t>(ringSize);
        PendingValue& entry = ring.entries[position];
        entry.value = value;
        entry.parameter.store(ToEntry(parameter));
        ring.filled[position].store(1, std::memory_order_release);
        SetPendingValue(*parameter, &entry);
    }
    else
    {
        ring.count.fetch_sub(1);
    }
}

//==============================================================================
void ParameterSmoother::DrainRing(PendingHandler handler)
{
    while (ring.filled[static_cast<size_t>(ring.readPosition)].load(std::memory_order_acquire) != 0)
    {
        const size_t position = static_cast<size_t>(ring.readPosition);
        PendingValue& entry = ring.entries[position];

        // Claim the entry by marking it; a destructor of its parameter waits for the mark to go.
        uintptr_t claimed = entry.parameter.load();
        while (claimed != 0 && !entry.parameter.compare_exchange_weak(claimed, claimed | applyingMark))
        {
        }
        if (claimed != 0)
        {
            if (handler != nullptr)
                (this->*handler)(reinterpret_cast<ServerObject*>(claimed), entry.value);
            entry.parameter.store(0);
        }

        // The slot is freed only now, so that no producer reuses it while it is applied.
        ring.filled[position].store(0, std::memory_order_release);
        ring.readPosition = ring.readPosition == ringSize - 1 ? 0 : ring.readPosition + 1;
        ring.count.fetch_sub(1);
    }
}

void ParameterSmoother::ApplyPendingValue(ServerObject* parameter, int32_t value)
{
    std::unique_lock lock(parameter->GetMutex(), std::try_to_lock);
    if (!lock.owns_lock())
        return;
    parameter->ApplyAutomationValue(context, value);
    SetPendingValue(*parameter, nullptr);
}

void ParameterSmoother::DiscardPendingValue(ServerObject* parameter, int32_t)
{
    std::unique_lock lock(parameter->GetMutex(), std::try_to_lock);
    if (lock.owns_lock())
        SetPendingValue(*parameter, nullptr);
}

//==============================================================================
void ParameterSmoother::ForgetObject(ServerObject* object)
{
    const uintptr_t plain = ToEntry(object);
    for (PendingValue& entry : ring.entries)
    {
        for (;;)
        {
            uintptr_t current = entry.parameter.load();
            if (current == plain)
            {
                if (entry.parameter.compare_exchange_strong(current, 0))
                    break;
                continue;
            }
            if (current != (plain | applyingMark))
                break;
            // The audio thread is applying this entry right now; it lets go at once, since the
            // object's mutex is held by its destructor.
            Thread::Yield();
        }
    }

    bool ownsRamp = false;
    for (const SlotOwner& owner : owners)
        ownsRamp = ownsRamp || owner.parameter.load() == object;
    if (!ownsRamp)
        return;

    // Ramps are the audio thread's: it removes this one between two blocks.
    EngineThread* queue = context != nullptr ? context->GetEngineThread() : nullptr;
    if (queue != nullptr)
        queue->CallOnEngineThread([this, object] { RemoveRampsOf(object); });
    else
        RemoveRampsOf(object);
}

void ParameterSmoother::RemoveRampsOf(ServerObject* object)
{
    for (size_t i = 0; i < activeSlots.size();)
    {
        if (owners[static_cast<size_t>(activeSlots[i])].parameter.load() == object)
            ReleaseSlot(i);
        else
            ++i;
    }
}

} // namespace Corvane
