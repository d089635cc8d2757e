/*
 * Implements the transition machine declared in the header: a Q30 level that moves once per block
 * by a signed step, plus the state changes that choose that step. Leaving the active phase,
 * stopping or ending puts the machine on the transition manager's held list or takes it off, under
 * the fixed-cost mutex and only when the context yields a manager. The context also supplies the
 * block counter that times the end of a fade, and the hold time from the system preferences.
 */
#include "Bank/Performance/ZqjStateMachine.h"

#include "Bank/ModelServices.h"
#include "Bank/Performance/ZqjTransitions.h"
#include "Engine/EngineContext.h"
#include "Object/Product/SystemPreferencesSource.h"
#include "SubRate/Modulation/Costs/FixedCostAllocationTrackerBase.h"

#include <algorithm>
#include <mutex>

namespace Corvane
{

namespace
{

constexpr auto relaxed = std::memory_order_relaxed;

// The hold time when no preferences say otherwise: 5 seconds.
constexpr int32_t defaultHoldTimeInBlocks = 3750;

} // namespace

ZqjStateMachine::ZqjStateMachine(EngineContext* engineContext, int32_t initial)
    : machineContext(engineContext)
{
    // Only 1 activates; any other value leaves the default idle, silent fields.
    if (initial == 1)
        Activate();
}

ObjectTree* ZqjStateMachine::GetObjectTree() const
{
    return machineContext;
}

ZqjStateMachine::~ZqjStateMachine()
{
    // A machine that goes while held must not stay on the list as a dangling entry.
    RemoveFromHeldList();
}

void ZqjStateMachine::AttachVoiceVector(SoundingVoiceVector*) {}

void ZqjStateMachine::GiveUpVoices(StealRequest&) {}

//==============================================================================
void ZqjStateMachine::SetInitialState(int32_t initial)
{
    if (initial == 1)
    {
        Activate();
        return;
    }
    // Any value other than 1 resets the machine; holdCountdown and endBlock keep their old values.
    machineState.store(idle, relaxed);
    stopped.store(false, relaxed);
    aborted.store(false, relaxed);
    level.store(0, relaxed);
    step.store(-1, relaxed);
}

void ZqjStateMachine::Activate()
{
    const int32_t from = GetState();
    if (from == idle)
    {
        // From idle the level jumps straight to full; a step of 1 keeps it there, because
        // ProcessBlock caps every rise at fullLevel.
        level.store(fullLevel, relaxed);
        step.store(1, relaxed);
    }
    else if (from == fading || from == finished)
    {
        // The rise covers the missing part of the level in about fadeInBlocks: from half level,
        // 536870912 / 75 gives a step of 7158278, so full level is reached on the 76th block, the
        // last step being clipped to 62.
        step.store(std::max((fullLevel - GetLevel()) / fadeInBlocks, 1), relaxed);
    }
    machineState.store(active, relaxed);
    stopped.store(false, relaxed);
    aborted.store(false, relaxed);
}

void ZqjStateMachine::EndActive()
{
    if (GetState() != active)
        return;
    // It joins the list before choosing its path, so the manager can end it early whether it
    // waits, holds or fades.
    AddToHeldList();
    if (!CanEnd())
        SetWaitingForRelease();
    else if (!WantsHold())
        StartFade(fadeWithoutNotesBlocks);
    else
        StartHold();
}

void ZqjStateMachine::StartHold()
{
    SetHolding(GetHoldTimeInBlocks());
}

void ZqjStateMachine::Stop()
{
    const int32_t from = GetState();
    if (from == idle || from == finished)
        return;
    if (from == active)
        AddToHeldList();
    StartFade(fadeOnStopBlocks);
    // The stopped mark is set after the fade starts; Activate is what clears it again.
    stopped.store(true, relaxed);
}

void ZqjStateMachine::Abort()
{
    const int32_t from = GetState();
    if (from == idle || from == finished)
        return;
    RemoveFromHeldList();
    StartFade(fadeOnAbortBlocks);
    aborted.store(true, relaxed);
}

void ZqjStateMachine::EndHeld(Released& released)
{
    CostRecord usage;
    GetResourceUsage(usage);
    released.cost += usage;
    released.patchSlots += GetNumActivePatches();
    // The mixer-slot value is an integer count, so it is added as it is.
    released.mixerChannels += IsHoldingMixerSlot();
    released.insertEffects += GetNumActiveInsertEffects();
    ++released.machines;
    Abort();
    RemoveFromHeldList();
}

void ZqjStateMachine::Restart()
{
    RemoveFromHeldList();
    Activate();
}

void ZqjStateMachine::Reset()
{
    RemoveFromHeldList();
    SetInitialState(0);
}

void ZqjStateMachine::Finish()
{
    RemoveFromHeldList();
    machineState.store(finished, relaxed);
}

void ZqjStateMachine::SetWaitingForRelease()
{
    machineState.store(waitingForRelease, relaxed);
}

void ZqjStateMachine::SetHolding(int32_t blocks)
{
    holdCountdown.store(blocks, relaxed);
    machineState.store(holding, relaxed);
}

void ZqjStateMachine::StartFade(int32_t blocks)
{
    // Full level over 23 blocks gives -(1073741824 / 23) = -46684427; after 22 blocks 46684430
    // remains, and the 23rd step leaves 3, which snaps to 0. A silent level gives 0, and the min
    // then forces -1.
    const int32_t newStep = std::min(-(GetLevel() / std::max(blocks, 1)), -1);
    if (GetState() != fading)
    {
        machineState.store(fading, relaxed);
        step.store(newStep, relaxed);
        // ProcessBlock sets endBlock only when the level falls to 0, so a fade that starts already
        // silent must set its end here, or it would never finish.
        if (GetLevel() == 0)
            endBlock.store(GetCurrentBlock() + 1, relaxed);
    }
    else if (newStep < GetStep())
    {
        step.store(newStep, relaxed);
    }
}

void ZqjStateMachine::ProcessBlock()
{
    if (GetState() == holding)
    {
        const int32_t countdown = GetHoldCountdown();
        // A countdown of N lets N blocks pass, then the fade starts on the next block: with 3750,
        // the fade starts on block 3751.
        if (countdown != 0)
            holdCountdown.store(countdown - 1, relaxed);
        else
            StartFade(fadeAfterHoldBlocks);
    }

    // Finished one block after the level reached 0, so that the silent block was played.
    const int32_t block = GetCurrentBlock();
    if (GetState() == fading && GetLevel() == 0 &&
        static_cast<int32_t>(static_cast<uint32_t>(block) - static_cast<uint32_t>(GetEndBlock())) > 0)
    {
        // The finish check runs before this block's level change, so it sees the level left by
        // earlier blocks.
        RemoveFromHeldList();
        machineState.store(finished, relaxed);
    }

    const int32_t before = GetLevel();
    const int32_t change = GetStep();
    if (change < 0)
    {
        int32_t after = before + change;
        // The snap stops a long fade from lingering just above 0, where the squared gain is
        // already inaudible.
        if (after <= silentLevel)
            after = 0;
        level.store(after, relaxed);
        // endBlock is set only on the block where the level first reaches 0, not on later silent
        // blocks.
        if (before > 0 && after == 0)
            endBlock.store(block + 1, relaxed);
    }
    else
    {
        // A rise is clipped so that the level never exceeds fullLevel, whatever the step.
        level.store(before + std::min(change, fullLevel - before), relaxed);
    }
}

float ZqjStateMachine::GetGain() const
{
    // The gain is squared: at half level the fraction is 0.5 and the gain 0.25.
    const float fraction = static_cast<float>(GetLevel()) * (1.0f / static_cast<float>(fullLevel));
    return fraction * fraction;
}

//==============================================================================
void ZqjStateMachine::AddToHeldList()
{
    ZqjTransitions* manager = ZqjTransitionsOf(machineContext);
    if (manager == nullptr)
        return;
    std::lock_guard lock(FixedCostAllocationTrackerBase::GetGlobalCostMutex());
    manager->Register(this);
}

void ZqjStateMachine::RemoveFromHeldList()
{
    ZqjTransitions* manager = ZqjTransitionsOf(machineContext);
    if (manager == nullptr)
        return;
    std::lock_guard lock(FixedCostAllocationTrackerBase::GetGlobalCostMutex());
    manager->Unregister(this);
}

int32_t ZqjStateMachine::GetCurrentBlock() const
{
    // Without a context the block is always 0, so a fade that ends timed by it finishes once the
    // difference turns positive.
    return machineContext != nullptr ? static_cast<int32_t>(machineContext->GetCurrentBlock()) : 0;
}

int32_t ZqjStateMachine::GetHoldTimeInBlocks() const
{
    SystemPreferencesSource* preferences =
        machineContext != nullptr ? machineContext->GetSystemPreferencesSource() : nullptr;
    // The preferences' value replaces the default completely; no range is checked here.
    return preferences != nullptr ? preferences->GetZqjHoldTimeInBlocks() : defaultHoldTimeInBlocks;
}

} // namespace Corvane
