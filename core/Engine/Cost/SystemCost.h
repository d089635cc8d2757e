#pragma once

#include "SubRate/Modulation/Costs/FixedCostBudgets.h"

#include <atomic>
#include <cstdint>

namespace Corvane
{

class EngineContext;
class VoiceStealer;

/** Keeps the engine inside the time of one audio block, by budgets counted in processor cycles per
    block: the fixed costs that model objects reserve before they become active (through their
    fixed-cost trackers), the running cost of voices, and the load the driver measures. When a
    reservation exceeds its budget it asks the transition manager to end held sounds or the voice pool
    to steal voices; Update, once per block, steals voices when the measured load stays too high.

    The budgets are shares of the cycles per block, by CPU mode: mode 1 has shares of its own, every
    other mode shares one set. The voice pool keeps the voice figures (GetVoiceCost). A budget of 0
    (a root without a processor figure) limits nothing: no reservation fails or steals for it.

    Threads: the fixed-cost operations run under the global cost mutex on the model's threads, Update
    on the audio driver's callback thread. The figures that both sides read are atomics, read and
    written relaxed: each has one writer at a time, and only its latest value matters.
*/
class SystemCost : public FixedCostBudgets
{
public:
    /** Clears every figure, enables both kinds of stealing and sets the budgets. */
    SystemCost(EngineContext* context, int32_t cyclesPerBlock, int32_t cpuMode);
    ~SystemCost() override;

    /** Sets the four budgets from the cycles per block and the CPU mode again. */
    void ResetBudgets();

    //==============================================================================
    bool ReserveSynthesisCost(int32_t amount, bool force, bool& overBudget) override;
    void CommitSynthesisCost(int32_t amount, bool fromReserved) override;
    void CancelSynthesisReservation(int32_t amount) override;
    void ReleaseSynthesisCost(int32_t amount) override;
    int32_t GetFixedSynthesisBudget() const override { return fixedSynthesisBudget.load(); }
    int32_t GetFixedSynthesisAllocated() const override { return Read(synthesis.allocated); }

    bool ReserveMixerCost(int32_t amount, bool force, bool& overBudget) override;
    void CommitMixerCost(int32_t amount, bool fromReserved) override;
    void CancelMixerReservation(int32_t amount) override;
    void ReleaseMixerCost(int32_t amount) override;
    int32_t GetFixedMixerBudget() const override { return fixedMixerBudget.load(); }
    int32_t GetFixedMixerAllocated() const override { return Read(mixer.allocated); }

    void AddPendingRelease(const CostRecord& record) override;

    int32_t GetFixedSynthesisReserved() const { return Read(synthesis.reserved); }
    int32_t GetFixedSynthesisPendingRelease() const { return Read(synthesis.pendingRelease); }
    int32_t GetFixedMixerReserved() const { return Read(mixer.reserved); }
    int32_t GetFixedMixerPendingRelease() const { return Read(mixer.pendingRelease); }

    int32_t GetVoiceBudget() const { return voiceBudget.load(); }
    int32_t GetReactiveThreshold() const { return reactiveThreshold.load(); }
    int32_t GetCyclesPerBlock() const { return cyclesPerBlock; }

    //==============================================================================
    /** Once per block, from the audio thread manager: load is the driver's load figure of the last
        block (1.0 a full block period), headroom its headroom figure, callbackCycles what the
        callback thread itself spent on the last block. Averages the load, and steals voices when the
        load stays above a full block, the headroom runs low or the load outgrows what the callback
        thread spends by more than the reactive threshold.
    */
    void Update(float load, float headroom, uint32_t callbackCycles) override;

    /** The load in cycles per block over the last four blocks: 0 before the first update, the mean
        of the updates so far before the fourth, then a running average that weighs the newest a
        quarter.
    */
    uint32_t GetLoadAverage() const { return loadAverage.Get(); }

    /** The same average of the callback thread's cycles. */
    uint32_t GetCallbackCycleAverage() const { return callbackAverage.Get(); }

    float GetLastLoad() const { return lastLoad; }
    float GetLastHeadroom() const { return lastHeadroom; }

    /** Blocks left in which Update chooses no steal of that kind again. */
    int32_t GetReactiveCooldown() const { return reactiveCooldown; }
    int32_t GetProportionalCooldown() const { return proportionalCooldown; }
    int32_t GetEmergencyCooldown() const { return emergencyCooldown; }

    /** Consecutive updates that found the block overloaded. */
    int32_t GetOverloadCount() const { return overloadCount; }

    //==============================================================================
    /** The cost of voices, kept by the voice pool: sounding, about to start and being freed (read by
        reservations on other threads, so atomic), and the audio side's own record of freed and
        started cost, decaying per block and for this block alone.
    */
    struct VoiceCost
    {
        std::atomic<int32_t> inUse{0};
        std::atomic<int32_t> requested{0};
        std::atomic<int32_t> beingFreed{0};
        int32_t freed = 0;
        int32_t started = 0;
        int32_t freedThisBlock = 0;
        int32_t startedThisBlock = 0;
    };

    VoiceCost& GetVoiceCost() { return voiceCost; }

    /** The voice pool that steals for the budgets; none steals nothing. */
    void SetVoiceStealer(VoiceStealer* stealer) { voiceStealer = stealer; }

    /** The cells of the meters "Average Total CPU Usage" and "Voice Stealing"; null for none. */
    void SetMeterCells(std::atomic<int32_t>* averageTotalCpuUsage, std::atomic<int32_t>* voiceStealing);

    /** Steals on measured load in Update ("Enable Reactive Stealing"). */
    void SetReactiveStealingEnabled(bool enabled) { reactiveStealingEnabled.store(enabled); }
    bool IsReactiveStealingEnabled() const { return reactiveStealingEnabled.load(); }

    /** Limits fixed-cost reservations to the budgets ("Enable Fixed Cost Stealing"); without it every
        reservation succeeds and only reports that it is over the budget.
    */
    void SetFixedCostStealingEnabled(bool enabled) { fixedCostStealingEnabled.store(enabled); }
    bool IsFixedCostStealingEnabled() const { return fixedCostStealingEnabled.load(); }

    /** The budgets in cycles per block as the debug settings' CPU limits set them. */
    void SetVoiceBudget(int32_t cycles) { voiceBudget.store(cycles); }
    void SetFixedSynthesisBudget(int32_t cycles) { fixedSynthesisBudget.store(cycles); }
    void SetReactiveThreshold(int32_t cycles) { reactiveThreshold.store(cycles); }

private:
    struct FixedCost
    {
        std::atomic<int32_t> allocated{0};
        std::atomic<int32_t> reserved{0};
        std::atomic<int32_t> pendingRelease{0};
    };

    /** A cycle figure averaged as GetLoadAverage says. */
    struct CycleAverage
    {
        void Add(uint32_t cycles);
        uint32_t Get() const;

        uint32_t count = 0;
        uint64_t sum = 0; // of at most four figures
        uint32_t average = 0;
    };

    static int32_t Read(const std::atomic<int32_t>& figure) { return figure.load(std::memory_order_relaxed); }
    static void Write(std::atomic<int32_t>& figure, int64_t value);
    /** Takes the amount off the figure, not below 0. */
    static void TakeAway(std::atomic<int32_t>& figure, int32_t amount);

    /** Step one of a reservation: whether the amount fits the budget, after held sounds were asked
        to end; always when fixed-cost stealing is off or force is set.
    */
    bool MakeRoom(const FixedCost& figures, int32_t budget, int32_t amount, bool force, bool isSynthesis);
    /** The shared steps of both budgets; no figure goes below 0. */
    static void Commit(FixedCost& figures, int32_t amount, bool fromReserved);
    static void Cancel(FixedCost& figures, int32_t amount);
    static void Release(FixedCost& figures, int32_t amount);

    /** A budget of 0 is a root without a processor figure (0 cycles per block): nothing counts as
        beyond it, or every reservation there would fail or steal every voice.
    */
    static bool HasFigure(int32_t budget) { return budget > 0; }
    static int64_t Excess(const FixedCost& figures, int32_t budget, int32_t amount);
    static bool ExceedsBudget(const FixedCost& figures, int32_t budget);

    /** Asks the audio thread manager to check the synthesis threads' load again. */
    void RequestThreadCheck();

    int32_t ChooseSteal(float load, float headroom);

    EngineContext* context;
    const int32_t cyclesPerBlock;
    const int32_t cpuMode;
    VoiceStealer* voiceStealer = nullptr;
    std::atomic<int32_t>* averageTotalCpuUsageMeter = nullptr;
    std::atomic<int32_t>* voiceStealingMeter = nullptr;

    // The budgets and the two switches are set on the edit side (the debug settings) and read by
    // the blocks and the threads that reserve fixed costs.
    std::atomic<int32_t> fixedSynthesisBudget{0};
    std::atomic<int32_t> fixedMixerBudget{0};
    std::atomic<int32_t> voiceBudget{0};
    std::atomic<int32_t> reactiveThreshold{0};

    FixedCost synthesis;
    FixedCost mixer;
    VoiceCost voiceCost;

    CycleAverage callbackAverage;
    CycleAverage loadAverage;

    int32_t reactiveCooldown = 0;
    int32_t proportionalCooldown = 0;
    int32_t emergencyCooldown = 0;
    int32_t overloadCount = 0;
    float lastLoad = 0.0f;
    float lastHeadroom = 0.0f;

    std::atomic<bool> reactiveStealingEnabled{true};
    std::atomic<bool> fixedCostStealingEnabled{true};

    SystemCost(const SystemCost&) = delete;
    SystemCost& operator=(const SystemCost&) = delete;
};

} // namespace Corvane
