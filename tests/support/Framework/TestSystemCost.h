#pragma once

// The engine's fixed-cost budgets as plain figures, for the trackers and everything that holds fixed
// cost.

#include "Engine/Ports/ZqjManager.h"
#include "SubRate/Modulation/Costs/FixedCostBudgets.h"

#include <cstdint>

namespace EngineTesting
{

using namespace Corvane;

/** The synthesis and mixer budgets with their bookkeeping. A reservation is refused when it does not
    fit the budget beside what is reserved and allocated (less what ended held sounds will give back
    soon), after held sounds were asked to end when a transition manager is set; it is delayed when it
    fits the budget but not yet the cycles that running voices leave free; else it is accepted.
    Figures that would go below zero stay at zero and are counted as faults: they mean a tracker
    returned more than it held. Every call is made under the fixed-cost mutex, as on the engine.
*/
class TestSystemCost : public FixedCostBudgets
{
public:
    struct Budget
    {
        int32_t budget;
        int32_t free;
        int32_t reserved = 0;
        int32_t allocated = 0;
        int32_t pendingRelease = 0;
    };

    TestSystemCost(int32_t synthesisBudget, int32_t synthesisFree, int32_t mixerBudget = 100000,
                   int32_t mixerFree = 100000)
        : synthesis{synthesisBudget, synthesisFree}
        , mixer{mixerBudget, mixerFree}
    {
    }

    bool ReserveSynthesisCost(int32_t amount, bool force, bool& overBudget) override
    {
        return Reserve(synthesis, amount, force, overBudget, true);
    }
    void CommitSynthesisCost(int32_t amount, bool fromReserved) override
    {
        Commit(synthesis, amount, fromReserved);
    }
    void CancelSynthesisReservation(int32_t amount) override { Cancel(synthesis, amount); }
    void ReleaseSynthesisCost(int32_t amount) override { Release(synthesis, amount); }
    int32_t GetFixedSynthesisBudget() const override { return synthesis.budget; }
    int32_t GetFixedSynthesisAllocated() const override { return synthesis.allocated; }

    bool ReserveMixerCost(int32_t amount, bool force, bool& overBudget) override
    {
        return Reserve(mixer, amount, force, overBudget, false);
    }
    void CommitMixerCost(int32_t amount, bool fromReserved) override { Commit(mixer, amount, fromReserved); }
    void CancelMixerReservation(int32_t amount) override { Cancel(mixer, amount); }
    void ReleaseMixerCost(int32_t amount) override { Release(mixer, amount); }
    int32_t GetFixedMixerBudget() const override { return mixer.budget; }
    int32_t GetFixedMixerAllocated() const override { return mixer.allocated; }

    void AddPendingRelease(const CostRecord& record) override
    {
        synthesis.pendingRelease += record.synthesisCost;
        mixer.pendingRelease += record.mixerCost;
    }

    /** The figures of the last block start. */
    void Update(float load, float headroom, uint32_t callbackCycles) override
    {
        lastLoad = load;
        lastHeadroom = headroom;
        lastCallbackCycles = callbackCycles;
        ++updates;
    }

    Budget synthesis;
    Budget mixer;
    float lastLoad = 0.0f;
    float lastHeadroom = 0.0f;
    uint32_t lastCallbackCycles = 0;
    int32_t updates = 0;
    int32_t reserveCalls = 0;
    int32_t faults = 0;

    /** Asked to end held sounds when a reservation finds its budget short; none by default. */
    ZqjManager* heldSounds = nullptr;

private:
    static int64_t Excess(const Budget& figures, int32_t amount)
    {
        return static_cast<int64_t>(figures.reserved) - figures.pendingRelease - figures.budget +
               figures.allocated + amount;
    }

    bool Reserve(Budget& figures, int32_t amount, bool force, bool& overBudget, bool isSynthesis)
    {
        ++reserveCalls;
        int64_t excess = Excess(figures, amount);
        if (excess > 0 && heldSounds != nullptr)
        {
            const auto asked = static_cast<int32_t>(excess);
            heldSounds->ReleaseHeldFixedCosts(isSynthesis ? asked : 0, isSynthesis ? 0 : asked);
            excess = Excess(figures, amount);
        }
        if (excess > 0 && !force)
            return false;
        figures.reserved += amount;
        if (static_cast<int64_t>(figures.reserved) + figures.allocated > figures.free || excess > 0)
            overBudget = true;
        return true;
    }

    void Commit(Budget& figures, int32_t amount, bool fromReserved)
    {
        figures.allocated += amount;
        if (fromReserved)
            Take(figures.reserved, amount);
    }

    void Cancel(Budget& figures, int32_t amount)
    {
        Take(figures.reserved, amount);
        TakePending(figures, amount);
    }

    void Release(Budget& figures, int32_t amount)
    {
        Take(figures.allocated, amount);
        TakePending(figures, amount);
    }

    // As on the engine no figure goes below zero; taking more than it holds is a fault.
    void Take(int32_t& figure, int32_t amount)
    {
        if (amount > figure)
            ++faults;
        figure = amount > figure ? 0 : figure - amount;
    }

    // What ended held sounds give back was promised: the promise shrinks as they give it.
    static void TakePending(Budget& figures, int32_t amount)
    {
        figures.pendingRelease = figures.pendingRelease > amount ? figures.pendingRelease - amount : 0;
    }
};

} // namespace EngineTesting
