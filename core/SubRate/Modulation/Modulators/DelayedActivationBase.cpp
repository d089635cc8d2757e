/*
 * Implements the delayed activation state machine. Requests store a target block number and then
 * the state. CheckActivation, called once per block, compares the block counter with that target
 * and runs the Activate or Deactivate a subclass supplies. A deactivation asked for during a
 * pending activation is flagged, and runs right after the activation instead of cancelling it.
 */
#include "SubRate/Modulation/Modulators/DelayedActivationBase.h"

namespace Corvane
{

DelayedActivationBase::DelayedActivationBase(const std::atomic<uint32_t>* blockCounter)
    : counter(blockCounter)
{
}

DelayedActivationBase::~DelayedActivationBase() = default;

bool DelayedActivationBase::CounterPassedTarget() const
{
    const uint32_t now = counter != nullptr ? counter->load() : 0u;
    // The difference is read as signed so wraparound works: with target 1, a counter of 0xFFFFFFFF
    // gives -2, not passed, and a counter of 2 gives 1, passed. Equal values are not passed.
    return static_cast<int32_t>(now - static_cast<uint32_t>(delayedTarget.load())) > 0;
}

bool DelayedActivationBase::IsActivationDue()
{
    return CounterPassedTarget();
}

void DelayedActivationBase::RequestActivation()
{
    const uint32_t now = counter != nullptr ? counter->load() : 0u;
    // The target is stored before the state, so a reader that sees activationPending also sees the
    // new target.
    delayedTarget.store(static_cast<int32_t>(now + 2u));
    // A new activation request drops any deactivation flagged earlier.
    deactivationRequested.store(0);
    delayedState.store(activationPending);
}

void DelayedActivationBase::RequestDeactivation(uint32_t blocks)
{
    switch (delayedState.load())
    {
    case activationPending:
        // During a pending activation only the flag is set; ActivateNow honours it.
        deactivationRequested.store(1);
        break;
    case active:
    {
        const uint32_t now = counter != nullptr ? counter->load() : 0u;
        // E.g. counter 10 with the default of 2 sets target 12, so Deactivate runs on the first
        // check at 13 or later.
        delayedTarget.store(static_cast<int32_t>(now + blocks));
        delayedState.store(deactivationPending);
        break;
    }
    default:
        // Inactive or already pending deactivation: the request is ignored.
        break;
    }
}

void DelayedActivationBase::ActivateNow()
{
    // The state becomes active before Activate runs, and an immediate Deactivate follows only when
    // a deactivation was flagged.
    delayedState.store(active);
    Activate();
    if (deactivationRequested.load() != 0)
        Deactivate();
}

void DelayedActivationBase::CheckActivation()
{
    const int32_t current = delayedState.load();
    // IsActivationDue is virtual, so a subclass can add a condition of its own; while it returns
    // false the state stays pending and is checked again next block.
    if (current == activationPending && IsActivationDue())
    {
        ActivateNow();
    }
    else if (current == deactivationPending && CounterPassedTarget())
    {
        // Deactivate must call FinishDeactivation; if it does not, the state stays pending and
        // Deactivate runs again every block.
        Deactivate();
    }
}

void DelayedActivationBase::FinishDeactivation()
{
    delayedState.store(inactive);
    deactivationRequested.store(0);
}

} // namespace Corvane
