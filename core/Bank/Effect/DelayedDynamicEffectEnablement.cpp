/*
 * Holds an insert effect's DSP enablement back until its fixed mixer cost is reserved in the
 * engine's system budgets. Request reserves the cost and then does one of three things: it
 * activates at once, queues an activation, or reports the shortfall. Step completes a pending
 * activation once the cost is allocated, and a pending deactivation once the DSP has stopped.
 */
#include "Bank/Effect/DelayedDynamicEffectEnablement.h"

#include "Bank/Effect/DynamicInsertEffect.h"
#include "Engine/EngineContext.h"
#include "Parameter/Descriptors/Effect/EffectAlgorithmBase.h"

#include <mutex>

namespace Corvane
{

DelayedDynamicEffectEnablement::DelayedDynamicEffectEnablement(DynamicInsertEffect& owner,
                                                               const std::atomic<uint32_t>* blockCounter)
    : DelayedActivationBase(blockCounter)
    , slot(owner)
    , tracker(this)
{
}

DelayedDynamicEffectEnablement::~DelayedDynamicEffectEnablement()
{
    // Gives the tracker's cost back to the budgets when the enablement goes away.
    ReleaseCost();
}

FixedCostBudgets* DelayedDynamicEffectEnablement::GetSystemCost() const
{
    EngineContext* context = EngineContextOf(slot.GetObjectTree());
    return context != nullptr ? context->GetSystemCost() : nullptr;
}

void DelayedDynamicEffectEnablement::ReleaseCost()
{
    if (FixedCostBudgets* cost = GetSystemCost())
    {
        std::lock_guard lock(FixedCostAllocationTrackerBase::GetGlobalCostMutex());
        tracker.Release(*cost);
    }
}

void DelayedDynamicEffectEnablement::Request()
{
    EffectBase* effect = slot.GetEffect();
    if (effect == nullptr || !effect->IsEnabled())
        return;
    FixedCostBudgets* cost = GetSystemCost();
    if (cost == nullptr)
    {
        // Without the engine's budgets there is nothing to reserve against.
        ActivateNow();
        return;
    }

    const EffectAlgorithmBase* algorithm = effect->GetConfiguration().algorithm;
    const int32_t amount = algorithm != nullptr ? algorithm->GetFixedMixerCost() : 0;
    bool delayed = false;
    bool granted = false;
    {
        // The budgets are shared among trackers, so each tracker call holds the global cost mutex.
        std::lock_guard lock(FixedCostAllocationTrackerBase::GetGlobalCostMutex());
        granted = tracker.Reserve(*cost, amount, delayed);
    }
    // If refused, the slot reports it; if granted but delayed, activation waits for Step; if
    // granted at once, the effect is active now.
    if (!granted)
        slot.ReportInsufficientCost();
    else if (delayed)
        RequestActivation();
    else
        ActivateNow();
}

void DelayedDynamicEffectEnablement::Activate()
{
    // Called for its side effect: a cost that is only reserved is committed before the DSP is
    // enabled.
    IsActivationDue();
    if (EffectBase* effect = slot.GetEffect())
        effect->DspEnabled();
}

bool DelayedDynamicEffectEnablement::IsActivationDue()
{
    FixedCostBudgets* cost = GetSystemCost();
    if (cost == nullptr)
        return true;
    std::lock_guard lock(FixedCostAllocationTrackerBase::GetGlobalCostMutex());
    // A cost that is still only reserved is committed here, and activation is due only once the
    // tracker reads allocated.
    if (tracker.GetState() == FixedCostAllocationTrackerBase::reserved)
        tracker.Commit(*cost);
    return tracker.GetState() == FixedCostAllocationTrackerBase::allocated;
}

void DelayedDynamicEffectEnablement::Deactivate()
{
    // The cost is released first and then requested again, so an effect that is still enabled,
    // such as a replacement, reserves its own algorithm's cost.
    Clear();
    Request();
}

void DelayedDynamicEffectEnablement::Clear()
{
    ReleaseCost();
    FinishDeactivation();
    if (EffectBase* effect = slot.GetEffect())
        effect->DspDisabled();
}

void DelayedDynamicEffectEnablement::Reevaluate(bool effectReplaced)
{
    if (GetState() == inactive)
    {
        Request();
        return;
    }
    EffectBase* effect = slot.GetEffect();
    const bool enabled = effect != nullptr && effect->IsEnabled();
    // A replaced or disabled effect must wind down first, while an enabled, unchanged one keeps
    // its state.
    if (effectReplaced || !enabled)
        RequestDeactivation();
}

void DelayedDynamicEffectEnablement::Step(bool dspStopped)
{
    const int32_t state = GetState();
    if (state == deactivationPending && dspStopped)
        Deactivate();
    else if (state == activationPending && IsActivationDue())
        ActivateNow();
}

} // namespace Corvane
