#pragma once

#include "SubRate/Modulation/Costs/FixedCostBudgets.h"

#include <atomic>
#include <cstdint>

namespace Corvane
{

class EngineContext;
class SoundingVoiceVector;
struct StealRequest;

/** The smooth transition of one sounding object between performances: when the player selects another
    performance, the old one keeps sounding until its notes are released, then for the hold time, then
    fades out, while the new one already plays in the other transition slot. Every performance and
    every track's sounding data carries one.

    States: 0 idle, 1 active, 2 waiting for release, 3 holding, 4 fading, 5 finished. The level is in
    Q30 (2^30 = full) and changes by the step once per block; the owner scales its output by
    (level / 2^30) squared. A machine that leaves its active phase joins the transition manager's held
    list, from which the manager ends it early (Abort) when resources run short; the list is changed
    only under the fixed-cost mutex.

    The fields are written on the engine thread (block processing and engine calls), and by Abort from
    whichever thread ends held sounds under the fixed-cost mutex.
*/
class ZqjStateMachine
{
public:
    enum State : int32_t
    {
        idle = 0,
        active = 1,
        waitingForRelease = 2,
        holding = 3,
        fading = 4,
        finished = 5
    };

    static constexpr int32_t fullLevel = 1 << 30;

    /** Fade lengths in blocks of 64 frames at 48 kHz. */
    static constexpr int32_t fadeAfterHoldBlocks = 500;
    static constexpr int32_t fadeWithoutNotesBlocks = 23;
    static constexpr int32_t fadeOnStopBlocks = 18;
    static constexpr int32_t fadeOnAbortBlocks = 1;
    static constexpr int32_t fadeInBlocks = 75;

    /** A falling level at or below this (about 0.00001 of full) snaps to 0. */
    static constexpr int32_t silentLevel = 10737;

    /** Idle and silent; activated at once when initial is 1. The context gives the transition manager,
        the block counter and the hold time; it may be null.
    */
    ZqjStateMachine(EngineContext* context, int32_t initial);

    /** Leaves the held list. */
    virtual ~ZqjStateMachine();

    //==============================================================================
    /** The object's voices are handed to the vector when the engine needs voices; nothing here. */
    virtual void AttachVoiceVector(SoundingVoiceVector* vector);

    /** Before a held machine ends for a steal: the object's voices go to the request's stealing at
        once, so that what they hold counts for the request; nothing here.
    */
    virtual void GiveUpVoices(StealRequest& request);

    /** What the object holds of the engine's resources: its fixed costs, and its voices in the count. */
    virtual void GetResourceUsage(CostRecord& record) = 0;

    /** The mixer channels the object holds: 0 or 1 for one sound, a count for a performance. */
    virtual int32_t IsHoldingMixerSlot() = 0;

    virtual int32_t GetNumActiveInsertEffects() = 0;
    virtual int32_t GetNumActivePatches() = 0;

    /** True when every note of the object has been released. */
    virtual bool CanEnd() = 0;

    /** True when the object should sound on through the hold time after its notes are released. */
    virtual bool WantsHold() = 0;

    //==============================================================================
    /** 0 resets the machine as the constructor does (without touching the held list); 1 activates. */
    void SetInitialState(int32_t initial);

    /** Active at full level: at once from idle, rising over 75 blocks from fading or finished, as it
        was from waiting or holding. Clears both marks.
    */
    void Activate();

    /** Only when active: joins the held list, then waits for its notes to be released, or holds, or
        fades out over 23 blocks when it has nothing to wait or hold for.
    */
    void EndActive();

    /** Holds for the hold time; for a machine whose notes have all been released while it waited. */
    void StartHold();

    /** Fades out over 18 blocks and marks the machine stopped; an idle or finished machine is left as
        it is. An active one joins the held list first.
    */
    void Stop();

    /** Unless idle or finished: leaves the held list, fades out within one block and marks the machine
        aborted.
    */
    void Abort();

    /** What ended held machines held, summed. */
    struct Released
    {
        CostRecord cost;
        int32_t patchSlots = 0;
        int32_t mixerChannels = 0;
        int32_t insertEffects = 0;
        int32_t machines = 0;
    };

    /** Ends a held machine early, under the fixed-cost mutex: adds what it holds to released,
        aborts it and takes it off the held list, also when it is idle or finished and so ignores
        Abort, so that a loop over the list ends.
    */
    void EndHeld(Released& released);

    /** Leaves the held list and activates. */
    void Restart();

    /** Leaves the held list; idle and silent. */
    void Reset();

    /** Leaves the held list; finished. */
    void Finish();

    void SetWaitingForRelease();
    void SetHolding(int32_t blocks);

    /** Starts a fade-out over the blocks; a machine already fading takes the new step only when it is
        steeper.
    */
    void StartFade(int32_t blocks);

    /** Once per block while the object is in a transition slot: counts down the hold, finishes a fade
        one block after the level reached 0, and moves the level by the step.
    */
    void ProcessBlock();

    //==============================================================================
    int32_t GetState() const { return machineState.load(std::memory_order_relaxed); }
    bool IsStopped() const { return stopped.load(std::memory_order_relaxed); }
    bool IsAborted() const { return aborted.load(std::memory_order_relaxed); }
    int32_t GetLevel() const { return level.load(std::memory_order_relaxed); }
    int32_t GetStep() const { return step.load(std::memory_order_relaxed); }
    int32_t GetEndBlock() const { return endBlock.load(std::memory_order_relaxed); }
    int32_t GetHoldCountdown() const { return holdCountdown.load(std::memory_order_relaxed); }

    /** The output gain of the level: (level / 2^30) squared. */
    float GetGain() const;

    ObjectTree* GetObjectTree() const;

private:
    void AddToHeldList();
    void RemoveFromHeldList();
    int32_t GetCurrentBlock() const;
    int32_t GetHoldTimeInBlocks() const;

    EngineContext* machineContext;
    std::atomic<int32_t> machineState{idle};
    std::atomic<bool> stopped{false};
    std::atomic<bool> aborted{false};
    std::atomic<int32_t> level{0};
    std::atomic<int32_t> step{-1};
    std::atomic<int32_t> endBlock{0};
    std::atomic<int32_t> holdCountdown{0};

    ZqjStateMachine(const ZqjStateMachine&) = delete;
    ZqjStateMachine& operator=(const ZqjStateMachine&) = delete;
};

} // namespace Corvane
