#pragma once

#include <atomic>
#include <cstdint>

namespace Corvane
{

/** Activates an object only once the engine's block counter has passed a target, so that the engine
    thread sees the object whole. States: 0 inactive, 1 activation pending, 2 active, 3 deactivation
    pending. The user calls CheckActivation once per block on the engine thread.
*/
class DelayedActivationBase
{
public:
    /** The counter is the engine's count of sub-rate blocks; it must outlive this object. */
    explicit DelayedActivationBase(const std::atomic<uint32_t>* blockCounter);
    virtual ~DelayedActivationBase();

    /** Called once the activation is due; the user makes the object live. */
    virtual void Activate() = 0;

    /** Called when a deactivation is due; the user stops the object and calls FinishDeactivation. */
    virtual void Deactivate() = 0;

    /** Whether the counter has passed the target, in 32-bit signed arithmetic. */
    virtual bool IsActivationDue();

    /** Asks for activation two blocks from now. */
    void RequestActivation();

    /** Asks for deactivation: at once when pending activation completes, else the blocks from now
        (two by default).
    */
    void RequestDeactivation(uint32_t blocks = 2);

    /** The per-block step: runs a due activation or deactivation. */
    void CheckActivation();

    int32_t GetState() const { return delayedState.load(); }

    /** For users that reach the engine only after construction; the counter must outlive this. */
    void SetBlockCounter(const std::atomic<uint32_t>* blockCounter) { counter = blockCounter; }

    static constexpr int32_t inactive = 0;
    static constexpr int32_t activationPending = 1;
    static constexpr int32_t active = 2;
    static constexpr int32_t deactivationPending = 3;

protected:
    /** Activates at once, for an object that got what it waits for without delay: active, Activate,
        and Deactivate at once when a deactivation was asked for meanwhile.
    */
    void ActivateNow();

    /** Returns to inactive; the user's Deactivate calls it. */
    void FinishDeactivation();

private:
    bool CounterPassedTarget() const;

    const std::atomic<uint32_t>* counter;
    std::atomic<int32_t> delayedState{inactive};
    std::atomic<int32_t> delayedTarget{0};
    std::atomic<uint8_t> deactivationRequested{0};
};

} // namespace Corvane
