#pragma once

#include "Object/ParameterSmoothing.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace Corvane
{

class EngineContext;
class ServerObject;

/** Turns automation value changes into short exponential ramps, so that a parameter of a running
    sound glides to its new value instead of jumping.

    One smoother belongs to the engine, which advances it once per audio block on the audio thread
    (ProcessValueChanges). A ramp covers a fixed fraction of the remaining distance per block, chosen
    by the size of the jump, and ends when the rounded value reaches the target. At most 64 ramps run
    at once; a further one finishes the most recently started ramp at once and takes its slot.

    Automation values from other threads are handed over through a ring of 512 entries; a full ring
    and a parameter that is busy drop the value. Listeners hear of the changes through edit
    transactions, off the audio thread.

    StartSmoothing, ProcessValueChanges, AdvanceSlot and StopSmoothing run on the audio thread (the
    first and the last reach it through the engine call queue); they take no lock of their own and
    allocate nothing.

    A server object that is destroyed takes itself out of every live smoother first
    (ForgetDeletedObject): its pending value is dropped and its ramp removed on the audio thread, so
    no smoother keeps a pointer to it.

    It is the object model's ParameterSmoothing, which the objects reach through their engine root.
*/
class ParameterSmoother : public ParameterSmoothing
{
public:
    explicit ParameterSmoother(EngineContext* context);

    /** Discards the pending values. */
    ~ParameterSmoother() override;

    /** Starts a ramp toward the target, or retargets the parameter's running ramp (telling its
        listeners at once). Returns the slot number.
    */
    int32_t StartSmoothing(ServerObject* parameter, int32_t targetValue, ChangeMode changeMode) override;

    /** The per-block step: applies the values handed over, then advances every ramp. */
    void ProcessValueChanges();

    /** Writes one value of a ramp; true (and the listeners told) when it reached the target. */
    bool AdvanceSlot(int32_t slot, int32_t value);

    /** Ends the ramps of strict descendants of root (of every parameter when root is null) and
        drops the pending values. With jumpToTarget the parameters take their targets and are told
        in one edit; otherwise they keep the value last written.
    */
    void StopSmoothing(ServerObject* root, bool jumpToTarget) override;

    /** Hands an automation value to the audio thread; only for parameters active in the engine. */
    void QueueValueChange(ServerObject* parameter, int32_t value);

    /** Ramps in progress; any thread. */
    int32_t GetNumActiveRamps() const override { return activeCount.load(); }

    /** Pending values in the ring; any thread. */
    int32_t GetNumPendingValues() const { return ring.count.load(); }

    /** The parameter whose ramp occupies a slot, or null. */
    ServerObject* GetSlotOwner(int32_t slot) const;

    static constexpr int32_t numSlots = 64;
    static constexpr int32_t ringSize = 512;

private:
    struct Slot
    {
        float target = 0.0f;
        float coefficient = 1.0f;
        double current = 0.0;
        float range = 1.0f;
    };

    struct SlotOwner
    {
        std::atomic<ServerObject*> parameter{nullptr};
        ChangeMode changeMode = ChangeMode::direct;
    };

    struct ValueChangeRing
    {
        std::array<PendingValue, ringSize + 1> entries{};
        std::string name{"AutomationParameterValueChangeFifo"};
        std::atomic<int32_t> count{0};
        std::atomic<uint32_t> writeCounter{0};
        int32_t readPosition = 0;
        std::array<std::atomic<uint8_t>, ringSize> filled{};
    };

    using PendingHandler = void (ParameterSmoother::*)(ServerObject* parameter, int32_t value);

    /** Frees every filled entry of the ring, handing each claimed value to the handler (none: the
        value is dropped without touching its object).
    */
    void DrainRing(PendingHandler handler);
    void ApplyPendingValue(ServerObject* parameter, int32_t value);
    void DiscardPendingValue(ServerObject* parameter, int32_t value);
    void ReleaseSlot(size_t activeIndex);
    void PostValueChanged(ServerObject* parameter, ChangeMode changeMode);
    void ForgetObject(ServerObject* object) override;
    void RemoveRampsOf(ServerObject* object);
    bool OwnsEntry(const PendingValue* entry) const;

    static float CoefficientFor(float relativeJump);

    std::array<Slot, numSlots> slots{};
    std::array<SlotOwner, numSlots> owners{};
    std::vector<int32_t> activeSlots;
    std::vector<int32_t> freeSlots;
    std::atomic<int32_t> activeCount{0};
    EngineContext* context;
    ValueChangeRing ring;

    ParameterSmoother(const ParameterSmoother&) = delete;
    ParameterSmoother& operator=(const ParameterSmoother&) = delete;
};

} // namespace Corvane
