/*
 * A common modulator slot that combines a dynamic modulator, delayed activation and a fixed
 * synthesis cost tracker. AllocateFixedCost reserves the type's cost under the global cost mutex
 * and then activates at once or after a delay. IsActivationDue commits a reserved cost, so an
 * activation waits until the commit succeeds. ProcessDelayedActivation runs once per block: it
 * advances the state machine, retries allocation while the slot is inactive, and computes lane 0
 * of one shared block. Deactivate frees the block and the cost. Changes made off the engine thread
 * reach it through RunOnEngineThread.
 */
#include "SubRate/Modulation/Modulators/DynamicCommonModulator.h"

#include "Object/ObjectServices.h"
#include "Parameter/Static/ModulatorDescriptors.h"
#include "SubRate/Modulation/Costs/FixedCostBudgets.h"
#include "SubRate/Modulation/Modulators/CommonModulatorList.h"
#include "SubRate/Modulation/Modulators/CommonModulatorTrack.h"
#include "SubRate/Modulation/Routing/ModulationContext.h"

#include <mutex>

namespace Corvane
{

namespace
{

const std::atomic<uint32_t>* BlockCounterOf(ModulationContext* context)
{
    // Null when no context, object tree or services are available, which leaves the delayed
    // activation without a counter.
    const ObjectServices* services =
        ObjectServicesOf(context != nullptr ? context->GetObjectTree() : nullptr);
    return services != nullptr ? services->GetBlockCounter() : nullptr;
}

} // namespace

DynamicCommonModulator::DynamicCommonModulator(const char* objectName, ModulationContext* context,
                                               int32_t interval, CommonModulatorList* owningList)
    : DynamicModulator(objectName, context, interval, false)
    , DelayedActivationBase(BlockCounterOf(context))
    , FixedSynthesisCostAllocationTracker(this)
    , list(owningList)
{
    // Every slot starts as type Off.
    Initialise(&ModulatorDescriptors::Get().commonModulatorType, ModulatorType::Off);
}

DynamicCommonModulator::~DynamicCommonModulator()
{
    // Returns any cost still held when the slot is destroyed.
    if (FixedCostBudgets* systemCost = GetSystemCost())
    {
        std::lock_guard lock(GetGlobalCostMutex());
        FixedSynthesisCostAllocationTracker::Release(*systemCost);
    }
}

ModulatorBaseSubRateParams* DynamicCommonModulator::GetSubRateParams(const ModulationSourceData*)
{
    // The data is ignored: the slot keeps one block for its channel, not one per voice.
    return block;
}

std::array<FloatLanes, 2> DynamicCommonModulator::GetValueBlock(const ModulationSourceData* data,
                                                                int32_t outputIndex)
{
    // Alternate reads get the lane-0 outputs taken before the latest Process, that is, the
    // previous block's values; an out-of-range output gives zeros.
    if (data != nullptr && data->UsesAlternateValues())
    {
        if (outputIndex < 0 || outputIndex >= numOutputs)
            return {};
        return {AllLanes(outputSnapshot[static_cast<size_t>(outputIndex)]), FloatLanes{}};
    }
    return OutputOf(block, outputIndex);
}

//==============================================================================
FixedCostBudgets* DynamicCommonModulator::GetSystemCost()
{
    return FixedCostBudgetsOf(modulationContext != nullptr ? modulationContext->GetObjectTree() : nullptr);
}

const ModulationSourceData* DynamicCommonModulator::GetChannelData()
{
    return list != nullptr ? list->GetChannelData() : nullptr;
}

bool DynamicCommonModulator::AllocateFixedCost()
{
    // A disabled slot needs no cost and counts as success.
    if (!IsEnabled())
        return true;
    ModulatorBase* modulator = GetEngineModulator();
    FixedCostBudgets* systemCost = GetSystemCost();
    // Either one missing activates at once without any reservation.
    if (modulator == nullptr || systemCost == nullptr)
    {
        // Without the engine's budgets there is nothing to reserve against.
        ActivateNow();
        return true;
    }

    bool delayed = false;
    bool granted = false;
    {
        std::lock_guard lock(GetGlobalCostMutex());
        granted = Reserve(*systemCost, modulator->GetFixedCost(), delayed);
    }
    if (granted)
    {
        // A grant marked as delayed waits for the block counter; any other grant activates now.
        if (delayed)
            RequestActivation();
        else
            ActivateNow();
        return true;
    }

    // With a track, the shortage is reported and the slot itself stays enabled.
    if (CommonModulatorTrack* track = list != nullptr ? list->GetTrack() : nullptr)
    {
        track->ReportResourceWarning(insufficientCostWarning);
        return false;
    }
    // Switched off until the user switches it on again; the edit runs later, off the engine thread.
    disabledByCost.store(1);
    enable.SetValueAsync(Value(0), directChangeMode);
    return false;
}

void DynamicCommonModulator::ProcessDelayedActivation(const ModulationSourceData* channelData)
{
    // A paused slot skips the whole block, state machine included.
    if (GetPauseCount() != 0)
        return;

    CheckActivation();

    // Retries allocation every block while the slot is inactive, enabled, not switched off for
    // cost, and its track is enabled or absent; the result is ignored here.
    if (GetActivationState() == inactive && IsEnabled() && !IsDisabledByCost())
    {
        CommonModulatorTrack* track = list != nullptr ? list->GetTrack() : nullptr;
        if (track == nullptr || track->IsTrackEnabled())
            AllocateFixedCost();
    }

    const int32_t currentState = GetActivationState();
    // Only an active slot, or one waiting to deactivate, computes.
    if (currentState != active && currentState != deactivationPending)
        return;

    if (selectors.IsEmpty())
    {
        // Nobody reads it: it is not computed.
        if (block != nullptr)
            ZeroOutputs(*block);
        outputSnapshot = {};
        return;
    }

    ModulatorBase* modulator = GetEngineModulator();
    if (modulator == nullptr)
        return;
    const int32_t type = GetEngineType();
    // Rebuilt when there is no block or the engine type has changed since the last build.
    if (block == nullptr || type != builtType)
        BuildBlock(*modulator, type, channelData);

    // Taken before Process, so the snapshot always lags the block by one block.
    for (size_t output = 0; output < outputSnapshot.size(); ++output)
        outputSnapshot[output] = block->outputs[output].values[0];
    // Only lane 0 is computed, once for the channel; SpreadLaneZero then runs on the block.
    modulator->Process(channelData, block, IntLanes{-1, 0, 0, 0});
    SpreadLaneZero(*block);
}

void DynamicCommonModulator::BuildBlock(ModulatorBase& modulator, int32_t type,
                                        const ModulationSourceData* data)
{
    // The old parameters give up their pooled resources before new ones are constructed into the
    // same buffer.
    if (block != nullptr)
        block->ReleasePooledResources();
    block = modulator.ConstructSubRateParams(buffer);
    builtType = type;
    modulator.ResetLane(data, block, 0);
}

void DynamicCommonModulator::Activate()
{
    IsActivationDue(); // commits the cost when it is still only reserved
    if (ModulatorBase* modulator = GetEngineModulator())
        BuildBlock(*modulator, GetEngineType(), GetChannelData());
    // No stale values from before the activation stay in the snapshot.
    outputSnapshot = {};
    // A successful activation lifts the cost switch-off.
    disabledByCost.store(0);
}

void DynamicCommonModulator::Deactivate()
{
    // No real type is -1, so the next activation always builds a fresh block.
    builtType = -1;
    if (block != nullptr)
        block->ReleasePooledResources();
    block = nullptr;
    outputSnapshot = {};
    if (FixedCostBudgets* systemCost = GetSystemCost())
    {
        std::lock_guard lock(GetGlobalCostMutex());
        FixedSynthesisCostAllocationTracker::Release(*systemCost);
    }
    // The state becomes inactive last, so the per-block retry sees inactive only once the block
    // and cost are released.
    FinishDeactivation();
}

bool DynamicCommonModulator::IsActivationDue()
{
    FixedCostBudgets* systemCost = GetSystemCost();
    // Without budgets there is nothing to commit, so the activation is always due.
    if (systemCost == nullptr)
        return true;
    std::lock_guard lock(GetGlobalCostMutex());
    if (FixedSynthesisCostAllocationTracker::GetState() == reserved)
        Commit(*systemCost);
    // A commit that fails leaves the state reserved, so the check is repeated next block.
    return FixedSynthesisCostAllocationTracker::GetState() == allocated;
}

void DynamicCommonModulator::DeactivateNow()
{
    // Also covers a pending activation, whose reserved cost is then released.
    if (GetActivationState() != inactive)
        Deactivate();
}

void DynamicCommonModulator::EngineModulatorReplacing()
{
    // The slot stops before its engine modulator is replaced, releasing the block built for the
    // old one.
    DeactivateNow();
}

void DynamicCommonModulator::EnableChanged()
{
    if (IsEnabled())
    {
        // Enabling only clears the cost flag; the next ProcessDelayedActivation then retries the
        // allocation.
        disabledByCost.store(0);
        return;
    }
    // An unbound list runs no slots, so there is nothing to stop.
    if (list == nullptr || !list->IsBound())
        return;
    RunOnEngineThread(
        [this]
        {
            // Checked again on the engine thread, because the slot may have been enabled again
            // before the lambda runs.
            if (!IsEnabled())
                DeactivateNow();
        });
}

} // namespace Corvane
