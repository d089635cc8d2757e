#include "Engine/Cost/SystemCost.h"

#include "Engine/Cost/CycleFigures.h"
#include "Engine/Cost/VoiceStealer.h"
#include "Engine/EngineContext.h"
#include "Engine/Ports/ZqjManager.h"
#include "Engine/Threads/AudioThreadManager.h"

#include <algorithm>
#include <limits>

namespace Corvane
{

namespace
{
// The CPU mode whose budgets are smaller shares of the block than every other mode's.
constexpr int32_t cpuModeOne = 1;

// Cooldowns, in blocks: a steal takes a few blocks to show in the measured load, and stealing again
// before that would silence more than the overload needs.
constexpr int32_t reactiveCooldownBlocks = 4;
constexpr int32_t proportionalCooldownBlocks = 2;
constexpr int32_t emergencyCooldownBlocks = 2;

// A block has been overloaded for this many updates in a row before the emergency steal.
constexpr int32_t overloadedUpdatesBeforeEmergency = 8;

// Load above a full block period counts as overload; once overloaded, a load above this and a
// headroom below the emergency headroom keep it counted.
constexpr double overloadLoad = 1.0;
constexpr double stillOverloadedLoad = 0.9;
constexpr double emergencyHeadroom = 3.8;

// Below this headroom the proportional step steals a share of the voice cost that grows as the
// headroom shrinks, the whole of it at a headroom of 0 (the factor is 1 / 2.8).
constexpr double proportionalHeadroom = 2.8;
constexpr double proportionalFactor = 0.35714287;

// The freed and started voice cost fade to a tenth in two blocks (0.3162 is about the square root
// of 0.1).
constexpr float voiceCostDecay = 0.3162f;

// A steal is raised to the minimum, since smaller ones free too little to be worth it, and cut to
// the maximum, so that one block never silences more than a handful of voices. The emergency step
// steals the minimum.
constexpr int32_t minimumSteal = 10000;
constexpr int32_t maximumSteal = 300000;

// Toward zero, as a plain conversion does, but a figure beyond the 32 bits saturates and one that is
// not a number counts as 0, whatever the driver reports.
template <typename Real> int32_t Truncate(Real value)
{
    if (value != value)
        return 0;
    if (value <= static_cast<Real>(std::numeric_limits<int32_t>::min()))
        return std::numeric_limits<int32_t>::min();
    if (value >= static_cast<Real>(std::numeric_limits<int32_t>::max()))
        return std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(value);
}

} // namespace

SystemCost::SystemCost(EngineContext* engineContext, int32_t cycles, int32_t mode)
    : context(engineContext)
    , cyclesPerBlock(cycles)
    , cpuMode(mode)
{
    ResetBudgets();
}

SystemCost::~SystemCost() = default;

void SystemCost::ResetBudgets()
{
    // A factor written with f is taken in single precision and so is the product, as the budgets
    // were tuned with; the others in double precision. Every figure is truncated toward zero.
    const double cycles = cyclesPerBlock;
    const float cyclesSingle = static_cast<float>(cyclesPerBlock);
    if (cpuMode == cpuModeOne)
    {
        fixedSynthesisBudget = Truncate(Truncate(cycles * 0.8) * 0.5);
        fixedMixerBudget = Truncate(cycles * 0.3);
        voiceBudget = Truncate(cyclesSingle * 0.75f);
        // The single-precision value just below 0.8, not 0.8f.
        reactiveThreshold = Truncate(cyclesSingle * 0.79999995f);
    }
    else
    {
        fixedSynthesisBudget = Truncate(cyclesSingle * 0.65f);
        fixedMixerBudget = Truncate(cycles * 0.82);
        voiceBudget = Truncate(cyclesSingle * 2.75f);
        reactiveThreshold = Truncate(cyclesSingle * 0.82f);
    }
}

//==============================================================================
void SystemCost::Write(std::atomic<int32_t>& figure, int64_t value)
{
    figure.store(SaturateCycles(value), std::memory_order_relaxed);
}

void SystemCost::TakeAway(std::atomic<int32_t>& figure, int32_t amount)
{
    Write(figure, std::max<int64_t>(static_cast<int64_t>(Read(figure)) - amount, 0));
}

int64_t SystemCost::Excess(const FixedCost& figures, int32_t budget, int32_t amount)
{
    return static_cast<int64_t>(Read(figures.reserved)) - Read(figures.pendingRelease) - budget +
           Read(figures.allocated) + amount;
}

bool SystemCost::ExceedsBudget(const FixedCost& figures, int32_t budget)
{
    return HasFigure(budget) &&
           Read(figures.reserved) > static_cast<int64_t>(budget) - Read(figures.allocated);
}

bool SystemCost::MakeRoom(const FixedCost& figures, int32_t budget, int32_t amount, bool force,
                          bool isSynthesis)
{
    if (!fixedCostStealingEnabled || !HasFigure(budget))
        return true;
    int64_t excess = Excess(figures, budget, amount);
    if (excess <= 0)
        return true;
    if (ZqjManager* zqj = context != nullptr ? context->GetZqjManager() : nullptr)
    {
        const int32_t asked = SaturateCycles(excess);
        zqj->ReleaseHeldFixedCosts(isSynthesis ? asked : 0, isSynthesis ? 0 : asked);
        excess = Excess(figures, budget, amount);
    }
    return excess <= 0 || force;
}

void SystemCost::RequestThreadCheck()
{
    if (AudioThreadManager* threads = context != nullptr ? context->GetAudioThreadManager() : nullptr)
        threads->RequestThreadAssignment();
}

//==============================================================================
bool SystemCost::ReserveSynthesisCost(int32_t amount, bool force, bool& overBudget)
{
    if (!MakeRoom(synthesis, fixedSynthesisBudget, amount, force, true))
        return false;

    // What the voices would need beside the fixed cost, with the reservation before this one.
    const int64_t voiceExcess = static_cast<int64_t>(Read(voiceCost.requested)) -
                                Read(synthesis.pendingRelease) - Read(voiceCost.beingFreed) - voiceBudget +
                                Read(synthesis.allocated) + Read(synthesis.reserved) + Read(voiceCost.inUse) +
                                amount;

    Write(synthesis.reserved, static_cast<int64_t>(Read(synthesis.reserved)) + amount);
    RequestThreadCheck();
    if (ExceedsBudget(synthesis, fixedSynthesisBudget))
        overBudget = true;
    if (HasFigure(voiceBudget) && voiceExcess > 0)
    {
        if (voiceStealer != nullptr)
            voiceStealer->StealVoicesForCost(SaturateCycles(voiceExcess));
        overBudget = true;
    }
    return true;
}

void SystemCost::Commit(FixedCost& figures, int32_t amount, bool fromReserved)
{
    Write(figures.allocated, static_cast<int64_t>(Read(figures.allocated)) + amount);
    if (fromReserved)
        TakeAway(figures.reserved, amount);
}

void SystemCost::Cancel(FixedCost& figures, int32_t amount)
{
    TakeAway(figures.reserved, amount);
    TakeAway(figures.pendingRelease, amount);
}

void SystemCost::Release(FixedCost& figures, int32_t amount)
{
    TakeAway(figures.allocated, amount);
    TakeAway(figures.pendingRelease, amount);
}

void SystemCost::CommitSynthesisCost(int32_t amount, bool fromReserved)
{
    Commit(synthesis, amount, fromReserved);
}

void SystemCost::CancelSynthesisReservation(int32_t amount)
{
    Cancel(synthesis, amount);
}

void SystemCost::ReleaseSynthesisCost(int32_t amount)
{
    Release(synthesis, amount);
    RequestThreadCheck();
}

bool SystemCost::ReserveMixerCost(int32_t amount, bool force, bool& overBudget)
{
    if (!MakeRoom(mixer, fixedMixerBudget, amount, force, false))
        return false;
    Write(mixer.reserved, static_cast<int64_t>(Read(mixer.reserved)) + amount);
    if (ExceedsBudget(mixer, fixedMixerBudget))
        overBudget = true;
    return true;
}

void SystemCost::CommitMixerCost(int32_t amount, bool fromReserved)
{
    Commit(mixer, amount, fromReserved);
}

void SystemCost::CancelMixerReservation(int32_t amount)
{
    Cancel(mixer, amount);
}

void SystemCost::ReleaseMixerCost(int32_t amount)
{
    Release(mixer, amount);
}

void SystemCost::AddPendingRelease(const CostRecord& record)
{
    Write(synthesis.pendingRelease,
          static_cast<int64_t>(Read(synthesis.pendingRelease)) + record.synthesisCost);
    Write(mixer.pendingRelease, static_cast<int64_t>(Read(mixer.pendingRelease)) + record.mixerCost);
}

//==============================================================================
void SystemCost::CycleAverage::Add(uint32_t cycles)
{
    if (count < 4)
    {
        sum += cycles;
        if (++count == 4)
            average = static_cast<uint32_t>(sum >> 2);
        return;
    }
    average = static_cast<uint32_t>((cycles + 3 * static_cast<uint64_t>(average)) >> 2);
}

uint32_t SystemCost::CycleAverage::Get() const
{
    if (count == 0)
        return 0;
    return count < 4 ? static_cast<uint32_t>(sum / count) : average;
}

void SystemCost::SetMeterCells(std::atomic<int32_t>* averageTotalCpuUsage,
                               std::atomic<int32_t>* voiceStealing)
{
    averageTotalCpuUsageMeter = averageTotalCpuUsage;
    voiceStealingMeter = voiceStealing;
}

void SystemCost::Update(float load, float headroom, uint32_t callbackCycles)
{
    // A negative load is no load.
    loadAverage.Add(static_cast<uint32_t>(std::max(Truncate(static_cast<float>(cyclesPerBlock) * load), 0)));
    callbackAverage.Add(callbackCycles);
    lastLoad = load;
    lastHeadroom = headroom;

    // One attempt: a raise that loses a race with the meter's reset is dropped.
    if (averageTotalCpuUsageMeter != nullptr)
    {
        const int32_t average = SaturateCycles(loadAverage.Get());
        int32_t shown = averageTotalCpuUsageMeter->load(std::memory_order_relaxed);
        if (average > shown)
            averageTotalCpuUsageMeter->compare_exchange_strong(shown, average);
    }

    voiceCost.freedThisBlock = 0;
    voiceCost.startedThisBlock = 0;
    if (!reactiveStealingEnabled)
    {
        // A steal chosen before stealing was switched off still runs out: the blocks take no notes,
        // MIDI or engine calls while a cooldown lasts, and a frozen one would hold them for good.
        for (int32_t* cooldown : {&reactiveCooldown, &proportionalCooldown, &emergencyCooldown})
            *cooldown = std::max(*cooldown - 1, 0);
        return;
    }

    voiceCost.freed = Truncate(static_cast<float>(voiceCost.freed) * voiceCostDecay);
    voiceCost.started = Truncate(static_cast<float>(voiceCost.started) * voiceCostDecay);

    const int32_t steal = ChooseSteal(load, headroom);
    if (steal > 0 && voiceStealer != nullptr)
        voiceStealer->StealVoices(std::clamp(steal, minimumSteal, maximumSteal));

    const int32_t stolen = voiceStealer != nullptr ? voiceStealer->TakeStolenWhileSounding() : 0;
    if (voiceStealingMeter != nullptr)
    {
        int32_t shown = voiceStealingMeter->load(std::memory_order_relaxed);
        voiceStealingMeter->compare_exchange_strong(
            shown, SaturateCycles(std::max<int64_t>(static_cast<int64_t>(shown) + stolen, 0)));
    }
}

int32_t SystemCost::ChooseSteal(float load, float headroom)
{
    if (reactiveCooldown > 0)
        --reactiveCooldown;

    if (load > overloadLoad ||
        (overloadCount > 0 && load > stillOverloadedLoad && headroom < emergencyHeadroom))
        ++overloadCount;
    else
        overloadCount = 0;

    bool chosen = false;
    int64_t steal = 0;
    if (emergencyCooldown > 0)
        --emergencyCooldown;
    else if (overloadCount >= overloadedUpdatesBeforeEmergency && proportionalCooldown == 0 &&
             headroom < emergencyHeadroom)
    {
        chosen = true;
        steal = minimumSteal;
        emergencyCooldown = emergencyCooldownBlocks;
    }

    if (proportionalCooldown > 0)
        --proportionalCooldown;
    else if (!chosen && headroom < proportionalHeadroom && load > overloadLoad && emergencyCooldown == 0)
    {
        chosen = true;
        proportionalCooldown = proportionalCooldownBlocks;
        const int64_t voices = static_cast<int64_t>(Read(voiceCost.requested)) - Read(voiceCost.beingFreed) +
                               Read(voiceCost.inUse);
        steal =
            Truncate(static_cast<float>(voices) * ((proportionalHeadroom - headroom) * proportionalFactor));
        // The starts waiting for the next two blocks would only add to the overload.
        if (voiceStealer != nullptr)
            steal += voiceStealer->GetQueuedStartCost(2 * voiceStealer->GetStartsPerBlock());
    }

    if (reactiveCooldown == 0)
    {
        // What the block took beyond the callback thread's own work: the audio threads' share.
        const int64_t beyondCallback =
            static_cast<int64_t>(loadAverage.Get()) - static_cast<int64_t>(callbackAverage.Get());
        if (!chosen && beyondCallback > reactiveThreshold)
        {
            steal = beyondCallback - reactiveThreshold;
            reactiveCooldown = reactiveCooldownBlocks;
        }
    }
    return SaturateCycles(steal);
}

} // namespace Corvane
