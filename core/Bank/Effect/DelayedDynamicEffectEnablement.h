#pragma once

#include "SubRate/Modulation/Costs/FixedMixerCostAllocationTracker.h"
#include "SubRate/Modulation/Modulators/DelayedActivationBase.h"

#include <cstdint>

namespace Corvane
{

class DynamicInsertEffect;
class FixedCostBudgets;

/** Whether an insert effect's DSP runs: the effect holds its algorithm's fixed mixer cost while it
    is enabled, and gives it back only once the DSP has stopped running it.

    States (those of DelayedActivationBase): 0 off, 1 enable pending (the cost becomes free a block
    later), 2 enabled, 3 disable pending (waiting for the DSP to stop). A cost that cannot be had
    warns through the rack's owner or switches the effect off, as its container asks.

    Engine thread only; the cost changes run under the fixed-cost mutex.
*/
class DelayedDynamicEffectEnablement : public DelayedActivationBase
{
public:
    DelayedDynamicEffectEnablement(DynamicInsertEffect& slot, const std::atomic<uint32_t>* blockCounter);
    ~DelayedDynamicEffectEnablement() override;

    /** Reserves the cost of an enabled effect and enables at once or a block later; nothing for an
        effect that is not enabled.
    */
    void Request();

    /** Commits the cost and tells the effect its DSP runs. */
    void Activate() override;

    /** Gives the cost back, off, tells the effect, and requests again (an effect still enabled
        takes the cost of its current algorithm).
    */
    void Deactivate() override;

    /** Commits the cost; due once it is allocated. */
    bool IsActivationDue() override;

    /** "Enable" changed or the effect was replaced (replaced: even an enabled effect disables first,
        so that the old algorithm's cost goes before the new one's comes).
    */
    void Reevaluate(bool effectReplaced);

    /** The per-block step: a pending enable completes once due; a pending disable completes once
        the DSP acknowledged that the slot stopped running.
    */
    void Step(bool dspStopped);

    /** Off at once, giving the cost back, without a new request. */
    void Clear();

    int32_t GetHeldCost() const { return tracker.GetCostAmount(); }
    const FixedMixerCostAllocationTracker& GetTracker() const { return tracker; }

    static constexpr const char* insufficientCostWarning = "Insufficient Fixed Cost For Insert Effect";

private:
    FixedCostBudgets* GetSystemCost() const;
    void ReleaseCost();

    DynamicInsertEffect& slot;
    FixedMixerCostAllocationTracker tracker;
};

} // namespace Corvane
