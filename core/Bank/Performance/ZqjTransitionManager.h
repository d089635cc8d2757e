#pragma once

#include "Bank/Performance/ZqjStateMachine.h"
#include "Bank/Performance/ZqjTransitions.h"
#include "Engine/Slots/PerformanceSlotBlock.h"
#include "Engine/Slots/SlotMixState.h"
#include "Engine/Threads/SynthesisWorkSource.h"
#include "Engine/Timers/SharedThreadTimer.h"
#include "Sample/SampleBankManager.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace Corvane
{

class EngineContext;
class MidiMessage;
class Performance;
class SoundingInstrumentTrackData;
class SoundingProgram;
struct MidiMessageContext;

/** The engine's two transition slots: a newly selected performance starts in one slot while the
    previous one sounds on in the other until its notes end, holds and fades out.

    The performance selector hands it the next performance (SetNextPerformance, which is
    SelectPerformance); the selection waits as the pending performance until it is loaded and its
    target slot is empty, and the 20 ms timer then installs it. The same timer gives each sounding
    performance its periodic update and releases the slots whose performance has finished.

    The held list holds the transition machines of performances, tracks and patches that have left
    their active phase but still sound; it is changed only under the fixed-cost mutex, which every
    release operation expects its caller to hold (it takes it again, as the mutex is recursive).

    Slots change only on the engine thread, so that the audio side sees a change between blocks;
    the timer runs under the engine root's edit lock.

    The audio threads do the slots' block work through it: the tracks of both sounding performances
    are prepared (their activation and block) from the job lists, and the synthesis lanes run the
    passes of the programs that the tracks' current and retiring sounds play.
*/
class ZqjTransitionManager : public ZqjTransitions,
                             public SynthesisWorkSource,
                             public SharedThreadTimer,
                             public SampleBankManager::Listener
{
public:
    /** The period of the transition timer. */
    static constexpr int32_t timerPeriodMilliseconds = 20;

    /** Starts the timer on the root's shared timer thread and listens to the root's sample banks. */
    explicit ZqjTransitionManager(EngineContext* context);

    /** Stops listening and the timer, waiting for a running tick, and drops every reference it holds. */
    ~ZqjTransitionManager() override;

    //==============================================================================
    /** The selection of a performance (null: none), on any engine-side thread. A performance that
        is not in a slot, or is fading out of one, becomes the pending performance; one still active
        or waiting for release in its slot becomes current again and restarts. The performance in
        the current slot ends its active phase.
    */
    void SelectPerformance(Performance* performance);
    void SetNextPerformance(Performance* performance) override { SelectPerformance(performance); }

    /** Every 20 ms: updates the sounding performances, releases finished ones and installs the
        pending performance once it is loaded and its target slot is empty.
    */
    void OnTimer();
    void TimerCallback() override { OnTimer(); }

    /** The first empty slot; else, from the slot after the current one, the first whose performance
        can end its transition; else the slot after the current one.
    */
    int32_t FindSlotForNew();

    /** Detaches the slot's performance and empties the slot; unless keep is set, the performance
        returns from the engine (its unsaved edits are reverted).
    */
    void ReleaseSlot(int32_t slot, bool keep);

    /** Drops the pending performance and releases both slots, keeping their performances; no
        selection is taken afterwards.
    */
    void Shutdown() override;

    /** Detaches both slots' performances from the engine; they stay in their slots, silent, until
        the next tick releases them.
    */
    void DetachPerformances();

    void StopTimer() override;

    //==============================================================================
    Performance* GetSlotPerformance(int32_t slot) const;
    Performance* GetPendingPerformance() const { return pending.load(); }
    int32_t GetCurrentSlot() const { return currentSlot.load(); }
    int32_t GetTargetSlot() const { return targetSlot.load(); }

    PerformanceSlotBlock* GetPerformanceSlotBlock(int32_t slot) override;

    /** The slot's output stage on the root's mixer; null for a root without one. */
    SlotMixState* GetSlotMixState(int32_t slot) override;

    /** The root's vector-envelope pool, which plays the vector envelopes of both slots. */
    VectorEGPool* GetVectorEGPool() override;

    /** On the engine thread ("Panic"): resets the play state of each slot's sounding performance. */
    void ResetActivePlayStates() override;

    /** On the audio side: each slot's sounding performance takes the message, slot 0 first. */
    void HandleMidiMessage(const MidiMessageContext& midiContext, const MidiMessage& message);

    /** On the engine thread: clears the poly pressure of each slot's sounding performance. */
    void ClearActivePolyPressure() override;

    /** On the engine thread: both slots' physics balls forget what the MIDI controllers told them
        (their controller state and the held-from-outside mark); the balls stay where they are.
    */
    void ResetActiveOrbikPhysicsMidiState() override;

    //==============================================================================
    // The held list.
    void Register(ZqjStateMachine* machine) override;
    void Unregister(ZqjStateMachine* machine) override;
    void ReleaseHeldResources(int32_t voices, int32_t slots, int32_t channels) override;
    void ReleaseHeldInsertEffects(int32_t effects) override;
    void ReleaseHeldFixedCosts(int32_t synthesis, int32_t mixer) override;
    bool ReleaseAllHeld() override;
    CostRecord ReleaseHeldInFadeStates(StealRequest& request) override;

    /** Ends every held machine, front first, each giving its voices to the request before it ends;
        answers the summed cost record of what they held.
    */
    CostRecord ReleaseAllHeldWith(StealRequest& request);

    /** The held machines, front first. */
    std::vector<ZqjStateMachine*> GetHeld() const;

    /** On the engine thread: every cluster of every sounding program's voice allocator is stolen. */
    void StealAllHeldClusters();

    //==============================================================================
    // Samples.

    /** Under the edit lock: the held clusters are stolen and the sounding voice models let go of their
        samples; the action runs; the voice models take the samples up again, also when the action
        throws; then the completion runs. An empty action or completion does nothing.
    */
    void RunWithSamplesDetached(const std::function<void()>& action,
                                const std::function<void()>& completion) override;

    /** A bank is about to go: under the edit lock, the held clusters are stolen and the sounding voice
        models let go of their samples.
    */
    void SampleBankRemoving(SampleBankManager& banks, const SampleObjectId& bankId) override;

    /** The bank has gone: under the edit lock, the sounding voice models take their samples up again,
        refreshed, on the calling thread.
    */
    void SampleBankRemoved(SampleBankManager& banks, const SampleObjectId& bankId) override;

    //==============================================================================
    // The block work of the slots' performances.
    void BeginBlock() override;
    void ProcessPerformances() override;

    /** Every sounding program's patches give back their finished voices. */
    void CollectFinishedVoices() override;

    /** Every sounding program's voice models, before and after the block's events. */
    void ProcessVoiceModelsBeforeEvents() override;
    void ProcessVoiceModelsAfterEvents() override;
    void MixBlock() override;

    /** Deals the tracks of the sounding performances, slot 0 first, round-robin into the lists. */
    void DistributeTrackJobs(std::array<std::vector<TrackJob*>, 4>& jobLists) override;
    /** The job is a track slot that DistributeTrackJobs dealt. */
    void PrepareTrack(TrackJob* track) override;
    void PrepareTracks() override;

    /** The lane's pass of every program that a sounding track's sounds play. */
    void RunSynthesisPhase1(int32_t lane) override;
    void RunSynthesisPhase2(int32_t lane) override;
    void RunSynthesisPhase3(int32_t lane) override;

    /** A stage still mixing its performance's fade stops once the performance reports it aborted. */
    void CheckSlotFadeFinished(int32_t slot) override;

    /** Puts the patches of every sounding program on the synthesis threads. */
    bool AssignSynthesisThreads(SynthesisThreadBalance& balance) override;

private:
    using Freed = ZqjStateMachine::Released;

    Freed EndHeldWhile(const std::function<bool(const Freed&)>& more);
    CostRecord EndHeldForSteal(StealRequest& request, bool onlyHoldingOrFading);
    void CountAsSoonFree(const Freed& freed);
    bool AnySlotTaken() const;
    void DetachSamples();
    void ReattachSamples(bool refresh);
    void InstallPerformance(Performance* performance, int32_t slot, Performance* outgoing);
    void CallOnEngineThread(const std::function<void()>& call);
    static bool IsSounding(const Performance* performance);

    /** Runs the function on each performance whose state is above idle, slot 0 first. */
    template <typename Function> void ForEachSoundingPerformance(Function function);

    /** Runs the function on the program of every instrument sound, current or retiring, of every
        track in the engine of each sounding performance.
    */
    template <typename Function> void ForEachSoundingProgram(Function function);

    /** The same over the active instrument sounds of those tracks. */
    template <typename Function> void ForEachSoundingInstrument(Function function);

    EngineContext* context;
    SampleBankManager* sampleBanks = nullptr;
    // Written on the engine thread, read by the audio side without a lock.
    std::array<std::atomic<Performance*>, 2> slots{};
    std::atomic<Performance*> pending{nullptr};
    std::atomic<int32_t> targetSlot{0};
    std::atomic<int32_t> currentSlot{0};
    std::atomic<bool> shutdown{false};
    std::vector<ZqjStateMachine*> held;
    std::vector<ZqjStateMachine*> heldCopy; // of the held list, for a pass that ends machines
    std::array<PerformanceSlotBlock, 2> slotBlocks{};
    std::array<std::unique_ptr<SlotMixState>, 2> slotStages;

    ZqjTransitionManager(const ZqjTransitionManager&) = delete;
    ZqjTransitionManager& operator=(const ZqjTransitionManager&) = delete;
};

} // namespace Corvane
