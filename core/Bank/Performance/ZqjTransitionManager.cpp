/*
 * Runs two performance slots, so that a newly selected performance can start while the previous
 * one fades out, and ends held sounds early when the engine runs short. SelectPerformance, on the
 * engine thread, ends the current performance's active phase and either makes a still-playing
 * performance current again or parks the new one as pending with a target slot. OnTimer, under the
 * edit lock, frees idle or finished slots and installs the loaded pending performance once its
 * target slot is empty. The pending pointer and each slot own one counted reference, which moves
 * between them and is dropped off the engine thread. The held list of state machines, changed
 * under the fixed-cost mutex, feeds the Release calls, which end machines in the order they joined
 * and book what they held as pending release.
 */
#include "Bank/Performance/ZqjTransitionManager.h"

#include "Bank/Effect/EffectSlotManager.h"
#include "Bank/Mixer/MixerDsp.h"
#include "Bank/Mixer/MixerSlots.h"
#include "Bank/ModelServices.h"
#include "Bank/Performance/Performance.h"
#include "Bank/Program/Voices/StealRequest.h"
#include "Bank/Track/SoundingInstrumentTrackData.h"
#include "Bank/Track/Track.h"
#include "Bank/Track/TrackList.h"
#include "Engine/EngineCallQueue.h"
#include "Engine/EngineContext.h"
#include "Engine/Slots/PatchSlotManager.h"
#include "Object/ParameterSmoothing.h"
#include "Object/Product/ProductBase.h"
#include "Object/Threads/TimeCounters.h"
#include "Parameter/Descriptors/Voice/SynthLimits.h"
#include "Parameter/Signal/SeedSource.h"
#include "Sample/SampleServices.h"
#include "SubRate/Modulation/Costs/FixedCostAllocationTrackerBase.h"
#include "SubRate/Modulation/Costs/FixedCostBudgets.h"

#include <algorithm>
#include <mutex>

namespace Corvane
{

namespace
{

int32_t OtherSlot(int32_t slot)
{
    // Any value other than 0 counts as slot 0 here, so its other slot is 1.
    return slot == 0 ? 1 : 0;
}

size_t Index(int32_t slot)
{
    // Only 1 maps to the second entry; every other slot number, even an out-of-range one, maps to
    // the first.
    return slot == 1 ? 1 : 0;
}

/** Drops a counted reference, when there is one. */
void Drop(Performance* performance)
{
    // Balances the Retain taken in SelectPerformance; the reference moves from pending to a slot
    // and ends here.
    if (performance != nullptr)
        performance->PoolObject::Release(false);
}

/** Runs the function on every slot of the performance's track list that holds a track, unless the
    performance is suspended: an edit then changes its slots (a slot's type replaces its track), and
    its own block steps leave them alone as well.
*/
template <typename Function> void ForEachTrackSlot(Performance& performance, Function function)
{
    if (performance.GetSuspendCount() != 0)
        return;
    TrackList& tracks = performance.GetTrackList();
    // Empty slots, and slots whose type has not produced a track yet, are skipped.
    for (int32_t i = 0; i < tracks.GetNumChildren(); ++i)
        if (DynamicTrack* slot = tracks.GetEntry(i); slot != nullptr && slot->GetTrack() != nullptr)
            function(*slot, *slot->GetTrack());
}

} // namespace

ZqjTransitionManager::ZqjTransitionManager(EngineContext* engineContext)
    : context(engineContext)
{
    // Room for every track of both slots and the two performances, so that registering a machine
    // on the engine thread does not allocate.
    held.reserve(static_cast<size_t>(2 * SynthLimits::GetNominalMaxTracks() + 2));
    // The copy gets the same room, so that EndHeldForSteal's assign does not allocate either.
    heldCopy.reserve(held.capacity());
    for (PerformanceSlotBlock& block : slotBlocks)
    {
        for (AudioOutputMixerRecord& output : block.outputs)
            output.gain = 1.0f;
        // Each slot block takes its own seed, keyed by its own address.
        block.randomSeed = SeedSource::Take(&block);
    }
    // Without a mixer no slot stage is made, and GetSlotMixState then returns null for both slots.
    if (MixerDsp* mixer = MixerDspOf(context))
        for (int32_t slot = 0; slot < 2; ++slot)
            slotStages[Index(slot)] = std::make_unique<SlotMixState>(*mixer, slot);
    StartTimer(context, timerPeriodMilliseconds);
    sampleBanks = SampleBankManagerOf(context);
    if (sampleBanks != nullptr)
        sampleBanks->AddListener(this);
}

ZqjTransitionManager::~ZqjTransitionManager()
{
    // The sample-bank listener goes before the timer stops, so no bank callback can start a detach
    // while the manager is being torn down.
    if (sampleBanks != nullptr)
        sampleBanks->RemoveListener(this);
    SharedThreadTimer::StopTimer(context, true);
    {
        std::lock_guard lock(FixedCostAllocationTrackerBase::GetGlobalCostMutex());
        // The list is cleared under the same mutex the Release calls hold, so none of them walks
        // it while it empties.
        held.clear();
    }
    Drop(pending.exchange(nullptr));
    for (auto& slot : slots)
        Drop(slot.exchange(nullptr));
}

//==============================================================================
void ZqjTransitionManager::SelectPerformance(Performance* performance)
{
    // After Shutdown every selection is ignored, and no reference is taken.
    if (shutdown.load())
        return;

    // The current performance is read before the engine call, so EndActive applies to the one that
    // was playing when the selection came.
    Performance* const current = slots[Index(currentSlot.load())].load();
    // The reference is taken before the engine call, so the performance cannot go while the call
    // is queued.
    if (performance != nullptr)
        performance->PoolObject::Retain();
    Performance* dropped = nullptr;
    bool keptAsPending = false;

    CallOnEngineThread(
        [&]
        {
            // Selecting the current performance again ends its active phase too, so the state read
            // below is the one that EndActive left.
            if (current != nullptr && current->GetState() == ZqjStateMachine::active)
                current->EndActive();
            if (performance == nullptr)
            {
                // A null selection only cancels a pending performance; the slots keep what they
                // hold.
                dropped = pending.exchange(nullptr);
                return;
            }

            const int32_t state = performance->GetState();
            // A holding or fading performance is stopped, so it goes through its slot again as
            // pending instead of being taken back while it fades.
            if (state == ZqjStateMachine::holding || state == ZqjStateMachine::fading)
                performance->Stop();

            const bool idle = state == ZqjStateMachine::idle;
            if (idle || state == ZqjStateMachine::finished || performance->IsStopped() ||
                performance->IsAborted())
            {
                if (!idle)
                {
                    // A performance that has ended or been stopped waits to return to its own
                    // slot, which OnTimer frees once it has finished.
                    targetSlot.store(performance->GetSlotNumber());
                }
                else if (pending.load() == nullptr)
                {
                    // A pending performance that is replaced leaves targetSlot as it was, and the
                    // performance in that slot has already been stopped.
                    const int32_t target = FindSlotForNew();
                    targetSlot.store(target);
                    if (Performance* displaced = slots[Index(target)].load())
                        displaced->Stop();
                }
                // The new pending performance keeps the reference taken above.
                dropped = pending.exchange(performance);
                keptAsPending = true;
                return;
            }

            // Still playing in its slot: it takes the input again.
            currentSlot.store(performance->GetSlotNumber());
            // A performance still waiting for release is made current again without a new install;
            // it only reloads.
            performance->RequestReload();
            if (current != nullptr && current != performance)
                if (ProductBase* product = ProductBase::GetCurrentProduct())
                    product->CarryOverDamper(current, performance);
            // Taking back a playing performance cancels whatever was pending.
            dropped = pending.exchange(nullptr);
        });

    // The references go here, off the engine thread: a last one may delete the performance.
    Drop(dropped);
    // A performance kept as pending keeps its reference; in every other case the reference taken
    // above is dropped here.
    if (!keptAsPending)
        Drop(performance);
}

void ZqjTransitionManager::OnTimer()
{
    // The whole pass runs under the edit lock, so the slots do not change between the checks and
    // the install.
    const TimeCounters::Scope counted(TimeCounters::transitionTimer);
    EngineContext::EditLock lock(*context);
    const int32_t current = currentSlot.load();
    // The non-current slot is checked first, so an old performance is freed before the current
    // one.
    for (const int32_t slot : {OtherSlot(current), current})
    {
        Performance* performance = slots[Index(slot)].load();
        if (performance == nullptr)
            continue;
        const int32_t state = performance->GetState();
        if (state != ZqjStateMachine::idle && state != ZqjStateMachine::finished)
        {
            // A performance that still sounds stays in its slot and only takes up any reload it
            // was asked for.
            performance->ProcessPendingReload();
            continue;
        }
        // A finished performance waits in its slot while a pending one has room elsewhere; the slot
        // the pending one is meant for is given up all the same, or it would wait there for ever.
        const bool anyEmpty = slots[0].load() == nullptr || slots[1].load() == nullptr;
        // For example, with slot 1 empty and a pending performance meant for slot 1, a finished
        // performance in slot 0 stays; if it were meant for slot 0, slot 0 would be freed.
        if (pending.load() == nullptr || !anyEmpty || slot == targetSlot.load())
            ReleaseSlot(slot, false);
    }

    Performance* incoming = pending.load();
    const int32_t target = targetSlot.load();
    // Installing waits until the pending performance has loaded and its target slot is empty; the
    // next tick tries again.
    if (incoming == nullptr || incoming->GetLoadStatus() != PoolObject::Loaded ||
        slots[Index(target)].load() != nullptr)
        return;

    // The pending pointer is taken on the engine thread; null means a selection cancelled or took
    // it in the meantime.
    CallOnEngineThread([&] { incoming = pending.exchange(nullptr); });
    if (incoming == nullptr)
        return;
    Performance* outgoing = slots[Index(currentSlot.load())].load();
    // The damper carries over from the current slot's performance, or from the other slot's when
    // the current slot is empty.
    if (outgoing == nullptr)
        outgoing = slots[Index(OtherSlot(currentSlot.load()))].load();
    InstallPerformance(incoming, target, outgoing);
}

int32_t ZqjTransitionManager::FindSlotForNew()
{
    // An empty slot is taken first, slot 0 before slot 1.
    for (int32_t slot = 0; slot < 2; ++slot)
        if (slots[Index(slot)].load() == nullptr)
            return slot;
    const int32_t after = OtherSlot(currentSlot.load());
    // With both slots full, the non-current slot wins if its performance can end, then the current
    // slot; for example, with current slot 0 whose notes are all released and slot 1 still held,
    // slot 0 is chosen.
    for (const int32_t slot : {after, OtherSlot(after)})
        if (slots[Index(slot)].load()->CanEnd())
            return slot;
    return after;
}

void ZqjTransitionManager::InstallPerformance(Performance* performance, int32_t slot, Performance* outgoing)
{
    // The slot's reference is the one the pending performance carried.
    CallOnEngineThread(
        [&]
        {
            // The current slot and the slot's pointer change in one engine call, so a block never
            // sees one without the other.
            currentSlot.store(slot);
            slots[Index(slot)].store(performance);
        });
    // Attaching runs on the calling thread, after the engine can already see the performance in
    // its slot.
    performance->AttachToEngine(slot, true);
    if (outgoing != nullptr && outgoing != performance)
        CallOnEngineThread(
            [&]
            {
                if (ProductBase* product = ProductBase::GetCurrentProduct())
                    product->CarryOverDamper(outgoing, performance);
            });
}

void ZqjTransitionManager::ReleaseSlot(int32_t slot, bool keep)
{
    Performance* performance = slots[Index(slot)].load();
    if (performance == nullptr)
        return;
    // The performance is detached before its slot is cleared, and its reference is dropped only
    // after the engine call, so the engine never holds a freed performance.
    performance->DetachFromEngine();
    CallOnEngineThread(
        [&]
        {
            if (ParameterSmoothing* smoothing = context->GetParameterSmoothing())
                smoothing->StopSmoothing(performance, false);
            slots[Index(slot)].store(nullptr);
        });
    // keep skips ReturnFromEngine; Shutdown passes true.
    if (!keep)
        performance->ReturnFromEngine();
    Drop(performance);
}

void ZqjTransitionManager::Shutdown()
{
    Performance* dropped = nullptr;
    CallOnEngineThread([&] { dropped = pending.exchange(nullptr); });
    Drop(dropped);
    // Both slots are freed with keep set, and the flag is set only after that, so
    // SelectPerformance is refused once Shutdown has returned.
    ReleaseSlot(0, true);
    ReleaseSlot(1, true);
    shutdown.store(true);
}

void ZqjTransitionManager::DetachPerformances()
{
    // Only detaches; the slots and their references stay as they are.
    for (auto& slot : slots)
        if (Performance* performance = slot.load())
            performance->DetachFromEngine();
}

void ZqjTransitionManager::StopTimer()
{
    SharedThreadTimer::StopTimer(context, true);
}

Performance* ZqjTransitionManager::GetSlotPerformance(int32_t slot) const
{
    return slots[Index(slot)].load();
}

PerformanceSlotBlock* ZqjTransitionManager::GetPerformanceSlotBlock(int32_t slot)
{
    return &slotBlocks[Index(slot)];
}

SlotMixState* ZqjTransitionManager::GetSlotMixState(int32_t slot)
{
    return slotStages[Index(slot)].get();
}

VectorEGPool* ZqjTransitionManager::GetVectorEGPool()
{
    return VectorEGPoolOf(context);
}

void ZqjTransitionManager::CheckSlotFadeFinished(int32_t slot)
{
    SlotMixState* stage = slotStages[Index(slot)].get();
    // Only an active stage that is not yet cut off is handed the slot block's aborted value.
    if (stage != nullptr && stage->IsActive() && !stage->IsCutOff())
        stage->CutOffWhenAborted(slotBlocks[Index(slot)].aborted);
}

void ZqjTransitionManager::ResetActivePlayStates()
{
    for (auto& slot : slots)
        if (Performance* performance = slot.load(); IsSounding(performance))
            performance->ResetPlayState();
}

void ZqjTransitionManager::HandleMidiMessage(const MidiMessageContext& midiContext,
                                             const MidiMessage& message)
{
    // Both sounding performances get each message, so a performance that is fading out still hears
    // note-offs.
    for (auto& slot : slots)
        if (Performance* performance = slot.load(); IsSounding(performance))
            performance->HandleMidiMessage(midiContext, message, false);
}

void ZqjTransitionManager::ClearActivePolyPressure()
{
    for (auto& slot : slots)
        if (Performance* performance = slot.load(); IsSounding(performance))
            performance->ClearPolyPressure();
}

void ZqjTransitionManager::ResetActiveOrbikPhysicsMidiState()
{
    // The blocks belong to the slots, not to their performances: an empty slot's is reset too, so
    // that the next performance there does not start from the old protocol's controllers.
    CallOnEngineThread(
        [this]
        {
            for (PerformanceSlotBlock& block : slotBlocks)
            {
                block.physics.controller.Reset();
                block.physics.heldFromOutside = 0;
            }
        });
}

//==============================================================================
void ZqjTransitionManager::Register(ZqjStateMachine* machine)
{
    std::lock_guard lock(FixedCostAllocationTrackerBase::GetGlobalCostMutex());
    // A machine already on the list is not added again; the room reserved in the constructor keeps
    // the append from allocating in the usual case.
    if (std::find(held.begin(), held.end(), machine) == held.end())
        held.push_back(machine);
}

void ZqjTransitionManager::Unregister(ZqjStateMachine* machine)
{
    std::lock_guard lock(FixedCostAllocationTrackerBase::GetGlobalCostMutex());
    const auto found = std::find(held.begin(), held.end(), machine);
    // Erase keeps the remaining machines in order, so the Release calls still end them in the
    // order they joined.
    if (found != held.end())
        held.erase(found);
}

void ZqjTransitionManager::ReleaseHeldResources(int32_t voices, int32_t slotCount, int32_t channels)
{
    EndHeldWhile(
        [=](const Freed& freed) {
            // Machines are ended while any one of the three targets is still short; with targets
            // 4, 0 and 0, ending stops once 4 voices are freed or the list is empty, and targets
            // of 0, 0 and 0 end none.
            return freed.cost.count < voices || freed.patchSlots < slotCount ||
                   freed.mixerChannels < channels;
        });
}

void ZqjTransitionManager::ReleaseHeldInsertEffects(int32_t effects)
{
    EndHeldWhile([=](const Freed& freed) { return freed.insertEffects < effects; });
}

void ZqjTransitionManager::ReleaseHeldFixedCosts(int32_t synthesis, int32_t mixer)
{
    // Both fixed costs have to reach their targets before ending stops.
    EndHeldWhile([=](const Freed& freed)
                 { return freed.cost.mixerCost < mixer || freed.cost.synthesisCost < synthesis; });
}

bool ZqjTransitionManager::ReleaseAllHeld()
{
    // The predicate is always true, so the whole list is ended; the result is whether anything
    // was.
    return EndHeldWhile([](const Freed&) { return true; }).machines > 0;
}

std::vector<ZqjStateMachine*> ZqjTransitionManager::GetHeld() const
{
    std::lock_guard lock(FixedCostAllocationTrackerBase::GetGlobalCostMutex());
    // A copy, so that the caller can walk it without holding the mutex.
    return held;
}

CostRecord ZqjTransitionManager::ReleaseHeldInFadeStates(StealRequest& request)
{
    return EndHeldForSteal(request, true);
}

CostRecord ZqjTransitionManager::ReleaseAllHeldWith(StealRequest& request)
{
    return EndHeldForSteal(request, false);
}

CostRecord ZqjTransitionManager::EndHeldForSteal(StealRequest& request, bool onlyHoldingOrFading)
{
    std::lock_guard lock(FixedCostAllocationTrackerBase::GetGlobalCostMutex());
    // Ending a machine takes it off the held list, and a performance's end may take its sounds off
    // too: the pass runs over a copy, in room kept for it.
    heldCopy.assign(held.begin(), held.end());
    Freed freed;
    for (ZqjStateMachine* machine : heldCopy)
    {
        // A machine taken off by an earlier end in this pass is skipped, so no machine is ended
        // twice.
        if (std::find(held.begin(), held.end(), machine) == held.end())
            continue;
        const int32_t state = machine->GetState();
        // With the filter on, waiting and still-active machines are passed over and stay on the
        // list.
        if (onlyHoldingOrFading && state != ZqjStateMachine::holding && state != ZqjStateMachine::fading)
            continue;
        // Voices go to the request before the machine ends, so what they hold counts for the
        // steal.
        machine->GiveUpVoices(request);
        machine->EndHeld(freed);
    }
    heldCopy.clear();
    // Only the cost is returned; the slot, channel and effect counts are booked through
    // CountAsSoonFree.
    CountAsSoonFree(freed);
    return freed.cost;
}

void ZqjTransitionManager::StealAllHeldClusters()
{
    StealRequest request;
    // One request gathers the steals from the allocators of every active instrument in the
    // sounding performances.
    ForEachSoundingInstrument(
        [&request](SoundingInstrumentTrackData& instrument)
        {
            if (TrackVoiceAllocator* allocator = instrument.GetAllocator())
                allocator->StealAll(request);
        });
}

//==============================================================================
void ZqjTransitionManager::RunWithSamplesDetached(const std::function<void()>& action,
                                                  const std::function<void()>& completion)
{
    // The lock covers the detach, the action, the reattach and the completion, so no edit runs
    // between them.
    EngineContext::EditLock lock(*context);
    DetachSamples();
    {
        // Voice models left without their samples would stay silent for good.
        struct Reattach
        {
            ZqjTransitionManager& manager;
            // The reattach runs when the scope ends, even if the action throws, and before the
            // completion.
            ~Reattach() { manager.ReattachSamples(false); }
        } reattach{*this};
        if (action)
            action();
    }
    if (completion)
        completion();
}

void ZqjTransitionManager::SampleBankRemoving(SampleBankManager&, const SampleObjectId&)
{
    EngineContext::EditLock lock(*context);
    // Sample references are dropped before the bank goes; SampleBankRemoved takes them up again.
    DetachSamples();
}

void ZqjTransitionManager::SampleBankRemoved(SampleBankManager&, const SampleObjectId&)
{
    EngineContext::EditLock lock(*context);
    // true lets the programs refresh their samples, because a bank has gone;
    // RunWithSamplesDetached passes false.
    ReattachSamples(true);
}

bool ZqjTransitionManager::AnySlotTaken() const
{
    return slots[0].load() != nullptr || slots[1].load() != nullptr;
}

void ZqjTransitionManager::DetachSamples()
{
    // Slots change only under the edit lock, which the caller holds: without a performance there is
    // nothing to visit, and no need to wait for the engine thread, which may not be running.
    if (!AnySlotTaken())
        return;
    CallOnEngineThread(
        [this]
        {
            StealAllHeldClusters();
            ForEachSoundingProgram([](SoundingProgram& program) { program.DropSampleReferences(); });
        });
}

void ZqjTransitionManager::ReattachSamples(bool refresh)
{
    if (!AnySlotTaken())
        return;
    // The engine thread, which changes the tracks' sounds, lists the programs; they take their
    // samples up again here, under the caller's edit lock, as every other edit of what they play
    // does: they look their samples up in the sample banks, whose mutex the caller may hold, and an
    // engine thread waiting for it would never return. A sound lets go of its program only under the
    // edit lock, so the listed ones stay.
    std::vector<SoundingProgram*> programs;
    // The held list's room is only a starting size; the vector grows if there are more programs.
    programs.reserve(held.capacity());
    CallOnEngineThread(
        [this, &programs]
        { ForEachSoundingProgram([&programs](SoundingProgram& program) { programs.push_back(&program); }); });
    for (SoundingProgram* program : programs)
        program->RefreshSamples(refresh);
}

ZqjTransitionManager::Freed ZqjTransitionManager::EndHeldWhile(const std::function<bool(const Freed&)>& more)
{
    std::lock_guard lock(FixedCostAllocationTrackerBase::GetGlobalCostMutex());
    Freed freed;
    // The predicate is checked before each end, starting from an empty record; each EndHeld takes
    // the front machine off, so the loop ends.
    while (!held.empty() && more(freed))
        held.front()->EndHeld(freed);
    CountAsSoonFree(freed);
    return freed;
}

void ZqjTransitionManager::CountAsSoonFree(const Freed& freed)
{
    // If no machine was ended, no budget is touched.
    if (freed.machines == 0)
        return;
    // What the ended machines held counts as soon free, so that the request that ran short can go on.
    if (FixedCostBudgets* budgets = context->GetSystemCost())
        budgets->AddPendingRelease(freed.cost);
    if (PatchSlotManager* patchSlots = context->GetPatchSlotManager())
        patchSlots->pendingReleaseCount += freed.patchSlots;
    if (MixerSlots* mixerSlots = MixerSlotsOf(context))
    {
        mixerSlots->channelSlots.pendingReleaseCount += freed.mixerChannels;
        mixerSlots->GetEffectSlotManager().pendingReleaseCount += freed.insertEffects;
    }
}

//==============================================================================
void ZqjTransitionManager::BeginBlock()
{
    // Every performance in a slot begins the block, sounding or not.
    for (auto& slot : slots)
        if (Performance* performance = slot.load())
            performance->BeginBlock();
}

void ZqjTransitionManager::ProcessPerformances()
{
    for (auto& slot : slots)
        if (Performance* performance = slot.load(); IsSounding(performance))
            performance->ProcessBlock();
}

void ZqjTransitionManager::MixBlock()
{
    for (auto& slot : slots)
        if (Performance* performance = slot.load(); IsSounding(performance))
            performance->MixBlock();
}

bool ZqjTransitionManager::IsSounding(const Performance* performance)
{
    // Any state above idle counts, so a finished performance still in its slot is processed and
    // mixed.
    return performance != nullptr && performance->GetState() > ZqjStateMachine::idle;
}

template <typename Function> void ZqjTransitionManager::ForEachSoundingPerformance(Function function)
{
    for (auto& slot : slots)
        if (Performance* performance = slot.load(); IsSounding(performance))
            function(*performance);
}

template <typename Function> void ZqjTransitionManager::ForEachSoundingInstrument(Function function)
{
    const auto visit = [&function](SoundingTrackData* data)
    {
        // Only a sound that became active has its program attached.
        auto* instrument = dynamic_cast<SoundingInstrumentTrackData*>(data);
        // Tracks of other kinds are skipped.
        if (instrument != nullptr && instrument->IsActiveOrDeactivating())
            function(*instrument);
    };
    ForEachSoundingPerformance(
        [&visit](Performance& performance)
        {
            ForEachTrackSlot(performance,
                             [&visit](DynamicTrack& slot, Track& track)
                             {
                                 // A track that fades out after it was disabled still renders its fade.
                                 if (!slot.IsActiveInEngine())
                                     return;
                                 visit(track.GetCurrentData());
                                 // The current data comes first, then each retiring one in list
                                 // order.
                                 for (const auto& retiring : track.GetRetiringData())
                                     visit(retiring.get());
                             });
        });
}

template <typename Function> void ZqjTransitionManager::ForEachSoundingProgram(Function function)
{
    ForEachSoundingInstrument(
        [&function](SoundingInstrumentTrackData& instrument)
        {
            if (SoundingProgram* program = instrument.GetProgram())
                function(*program);
        });
}

//==============================================================================
void ZqjTransitionManager::DistributeTrackJobs(std::array<std::vector<TrackJob*>, 4>& jobLists)
{
    for (auto& jobList : jobLists)
        jobList.clear();
    size_t list = 0;
    ForEachSoundingPerformance(
        [&](Performance& performance)
        {
            ForEachTrackSlot(performance,
                             [&](DynamicTrack& slot, Track&)
                             {
                                 // The counter runs across both performances, so the lists stay
                                 // balanced: six tracks give 2, 2, 1 and 1. Tracks that are
                                 // disabled in the engine are included here.
                                 jobLists[list].push_back(&slot);
                                 list = (list + 1) % jobLists.size();
                             });
        });
}

void ZqjTransitionManager::PrepareTrack(TrackJob* track)
{
    // Every job comes from DistributeTrackJobs, which adds only DynamicTrack slots, so the cast
    // holds.
    static_cast<DynamicTrack*>(track)->ProcessBlock();
}

void ZqjTransitionManager::PrepareTracks()
{
    ForEachSoundingPerformance(
        [](Performance& performance)
        { ForEachTrackSlot(performance, [](DynamicTrack& slot, Track&) { slot.ProcessBlock(); }); });
}

void ZqjTransitionManager::RunSynthesisPhase1(int32_t lane)
{
    // The three phases run for one lane at a time; each visits every program of the sounding
    // instruments.
    ForEachSoundingProgram([lane](SoundingProgram& program) { program.ProcessPatchBlocks(lane); });
}

void ZqjTransitionManager::RunSynthesisPhase2(int32_t lane)
{
    ForEachSoundingProgram([lane](SoundingProgram& program) { program.ProcessThreadVoices(lane); });
}

void ZqjTransitionManager::RunSynthesisPhase3(int32_t lane)
{
    ForEachSoundingProgram([lane](SoundingProgram& program) { program.ProcessPatchSlots(lane); });
}

void ZqjTransitionManager::CollectFinishedVoices()
{
    ForEachSoundingProgram([](SoundingProgram& program) { program.CollectFinishedVoices(); });
}

void ZqjTransitionManager::ProcessVoiceModelsBeforeEvents()
{
    ForEachSoundingProgram([](SoundingProgram& program) { program.ProcessVoiceModelsBeforeEvents(); });
}

void ZqjTransitionManager::ProcessVoiceModelsAfterEvents()
{
    ForEachSoundingProgram([](SoundingProgram& program) { program.ProcessVoiceModelsAfterEvents(); });
}

bool ZqjTransitionManager::AssignSynthesisThreads(SynthesisThreadBalance& balance)
{
    bool assigned = true;
    ForEachSoundingProgram([&](SoundingProgram& program)
                           { assigned = program.AssignSynthesisThreads(balance) && assigned; });
    return assigned;
}

void ZqjTransitionManager::CallOnEngineThread(const std::function<void()>& call)
{
    // Without a queue the call runs at once on the calling thread, and the caller waits either
    // way.
    if (EngineCallQueue* queue = context->GetEngineCallQueue())
        queue->CallOnEngineThread(call);
    else
        call();
}

} // namespace Corvane
