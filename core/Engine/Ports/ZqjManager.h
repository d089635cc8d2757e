#pragma once

#include "Engine/Threads/TrackJob.h"
#include "SubRate/Modulation/Costs/FixedCostBudgets.h"

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

namespace Corvane
{

class SlotMixState;
struct PerformanceSlotBlock;

/** The engine's transition manager as the engine drives it: it keeps the held list, the transition
    state machines of performances, tracks and patches that have left their active phase but still
    sound, and ends them early when voices, slots or fixed costs run short. The sound model reaches
    the rest of it (the machines joining and leaving the list, the next performance) as its
    ZqjTransitions.

    The front of the held list is the machine registered first, so held sounds end in the order in
    which they left their active phase. The list is changed only under the fixed-cost mutex
    (FixedCostAllocationTrackerBase::GetGlobalCostMutex): the machines take it around joining and
    leaving it, and every release operation is called with it held, because ending a machine gives
    back its slots and costs in the same step.

    Ending a held machine means: asking what it holds (its cost record, whose count is its voices, its
    patch slots and its mixer channels), letting it end itself, which also removes it from the list,
    and then counting what all the ended machines held as soon to be free: their costs as the system
    cost's pending release, their counts as the pending releases of the voice pool and of the patch,
    mixer-channel and effect slot allocators.
*/
class ZqjManager
{
public:
    virtual ~ZqjManager() = default;

    /** Ends held machines from the front while the freed voices are below voices, or the freed patch
        slots below slots, or the freed mixer channels below channels, or until the list is empty.
        (0, 0, 0) ends nothing.
    */
    virtual void ReleaseHeldResources(int32_t voices, int32_t slots, int32_t channels) = 0;

    /** Ends held machines from the front while the freed insert effects (their effect DSP slots) are
        below effects, or until the list is empty. 0 ends nothing.
    */
    virtual void ReleaseHeldInsertEffects(int32_t effects) = 0;

    /** Ends held machines from the front while the freed synthesis cost is below synthesis or the freed
        mixer cost below mixer; called by the system cost when a reservation finds its budget short.
    */
    virtual void ReleaseHeldFixedCosts(int32_t synthesis, int32_t mixer) = 0;

    /** Ends every held machine, front first; true when there was one. */
    virtual bool ReleaseAllHeld() = 0;

    /** A start offset in MIDI clocks (24 per quarter note) for an arpeggiator of the performance in
        the engine slot, whose steps are stepLengthInClocks long: true when a running component of that
        performance supplies one. None does here.
    */
    virtual bool QueryArpeggiatorSyncOffset(int32_t /*stepLengthInClocks*/, int32_t /*engineSlot*/,
                                            double& offset)
    {
        offset = 0.0;
        return false;
    }

    /** The performance block of the engine slot (0 or 1), which the performance in the slot writes
        every block; null when the manager keeps none.
    */
    virtual PerformanceSlotBlock* GetPerformanceSlotBlock(int32_t /*engineSlot*/) { return nullptr; }

    /** The output stage of the engine slot; null when the manager keeps none. */
    virtual SlotMixState* GetSlotMixState(int32_t /*engineSlot*/) { return nullptr; }

    /** On the engine thread ("Panic"): resets the play state of the performance of each transition
        slot that holds one; nothing without performances.
    */
    virtual void ResetActivePlayStates() {}

    /** On the engine thread: clears the poly pressure of the performance of each transition slot
        that holds one; nothing without performances.
    */
    virtual void ClearActivePolyPressure() {}

    /** On the engine thread: resets the physics modulator's controller state of each transition slot
        and clears its physics MIDI flag; nothing without performances.
    */
    virtual void ResetActiveOrbikPhysicsMidiState() {}

    //==============================================================================
    // The block work of both transition slots, as the audio thread manager runs it. Lanes are the
    // synthesis threads' lanes 0 to 2; the phases of a lane run after every lane's earlier phase.

    /** Threaded blocks: hands the tracks to prepare to the four audio threads' job lists (three
        synthesis threads, then the mixer thread), which arrive empty. The lists have room for twice
        the nominal number of tracks, and must not grow beyond it: blocks allocate nothing.
    */
    virtual void DistributeTrackJobs(std::array<std::vector<TrackJob*>, 4>& jobLists) = 0;

    /** Threaded blocks: the block preparation of one track of a job list, on its audio thread. */
    virtual void PrepareTrack(TrackJob* track) = 0;

    /** Blocks on the callback thread alone: the block preparation of every track. */
    virtual void PrepareTracks() = 0;

    virtual void RunSynthesisPhase1(int32_t lane) = 0;
    virtual void RunSynthesisPhase2(int32_t lane) = 0;
    virtual void RunSynthesisPhase3(int32_t lane) = 0;

    /** The mix of both slots, beside the synthesis phases. */
    virtual void MixBlock() = 0;

    /** After the block: the slot (0 or 1), while its fade runs and has not finished, takes over the
        finished mark of its performance's slot block.
    */
    virtual void CheckSlotFadeFinished(int32_t engineSlot) = 0;

    //==============================================================================
    // The engine's block start calls these in this order, around its own steps; a manager without
    // that work leaves them as they are, doing nothing.

    /** First in the block, before the MIDI clock moves on. */
    virtual void BeginBlock() {}

    /** Beside the freeing of stolen clusters, before the block's notes ask for voices: the patches
        of the sounding programs hand the voices that have finished back to the voice pool.
    */
    virtual void CollectFinishedVoices() {}

    /** Before the block's queued events and MIDI are handled. */
    virtual void ProcessVoiceModelsBeforeEvents() {}

    /** After the events: the performances' block processing. */
    virtual void ProcessPerformances() {}

    /** After the pending voices have started. */
    virtual void ProcessVoiceModelsAfterEvents() {}

    //==============================================================================
    /** The engine's stop, under the edit lock, before its threads stop. */
    virtual void Shutdown() {}

    /** The engine's stop, once its edit thread has stopped: the transition timer goes. */
    virtual void StopTimer() {}

    /** Lets the voice models of the sounding patches drop their sample references, runs the action,
        and lets them take the samples up again, then runs the completion. Called under the edit
        lock. Without sounding patches, the action and then the completion run; either may be empty,
        which does nothing.
    */
    virtual void RunWithSamplesDetached(const std::function<void()>& action,
                                        const std::function<void()>& completion)
    {
        if (action)
            action();
        if (completion)
            completion();
    }
};

} // namespace Corvane
