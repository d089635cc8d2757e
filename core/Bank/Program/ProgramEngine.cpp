/*
 * Gives Program its engine side: attaching to and detaching from a track's sounding data,
 * per-block work, cost accounting and fan-out to patches. soundingData is an atomic pointer that
 * AttachToSoundingData sets first and DetachFromSoundingData clears last. The controller, slot and
 * warning queries read it and fall back when it is null. Patch work goes through ForEachPatch,
 * which skips empty slots, or ForEachEngagedPatch, which also skips patches that are not engaged.
 * Thread-indexed steps run only the patches that AssignSynthesisThreads gave that thread.
 */
#include "Bank/Program/Program.h"

#include "Bank/Effect/EffectRackOwner.h"
#include "Bank/ModelServices.h"
#include "Bank/Program/ProgramTrack.h"
#include "Bank/Program/VoiceModelBase.h"
#include "Bank/Track/SoundingInstrumentTrackData.h"
#include "Bank/Track/Track.h"
#include "Bank/Track/TrackPerformance.h"
#include "Engine/EngineContext.h"
#include "SubRate/Modulation/ChannelValues/ChannelValues.h"

#include <algorithm>

namespace Corvane
{

namespace
{

/** Runs the function on the patch of every slot of the list that has one. */
template <typename Function> void ForEachPatch(ProgramPatchList& patches, Function function)
{
    // The count is read again on each pass, and slots without an entry or a patch are skipped.
    for (int32_t i = 0; i < patches.GetNumChildren(); ++i)
        if (DynamicProgramPatch* slot = patches.GetEntry(i))
            if (ProgramPatchBase* patch = slot->GetPatch())
                function(*slot, *patch);
}

/** Runs the function on every patch that takes part in the engine's work. */
template <typename Function> void ForEachEngagedPatch(ProgramPatchList& patches, Function function)
{
    ForEachPatch(patches,
                 [&function](DynamicProgramPatch&, ProgramPatchBase& patch)
                 {
                     if (patch.IsEngaged())
                         function(patch);
                 });
}

} // namespace

void Program::AttachToSoundingData(SoundingInstrumentTrackData* data, uint8_t)
{
    // The data is stored first, because the fixed-cost allocation below reads the controllers
    // through GetNoteControllers.
    soundingData.store(data);
    GetModulatorList().AllocateFixedCosts(GetNoteControllers());
    for (int32_t i = 0; i < patches.GetNumChildren(); ++i)
        if (DynamicProgramPatch* slot = patches.GetEntry(i))
            slot->Engage();
    effectRack.Activate(data);
}

void Program::DetachFromSoundingData()
{
    // Teardown runs in reverse, with the data cleared last so the controllers stay readable while
    // fixed costs are released.
    for (int32_t i = 0; i < patches.GetNumChildren(); ++i)
        if (DynamicProgramPatch* slot = patches.GetEntry(i))
            slot->Disengage();
    effectRack.Deactivate();
    GetModulatorList().ReleaseFixedCosts();
    soundingData.store(nullptr);
}

ProgramVoicePool* Program::GetVoicePool() const
{
    // The program's own pool wins; otherwise the engine context's pool is used.
    if (ProgramVoicePool* pool = voicePool.load())
        return pool;
    return ProgramVoicePoolOf(engineContext);
}

void Program::ProcessBlock()
{
    // The solo state is refreshed once per block, before anything else runs.
    anySoloPatch = AnyPatchSoloed();
    if (GetModulatorList().IsBound())
        GetModulatorList().ProcessDelayedActivations();
    PublishUnisonValues();
    macroModifiers.UpdateMacroValues(GetNoteControllers());
}

//==============================================================================
void Program::GetCost(CostRecord& costRecord)
{
    // GetPatchesCost resets the record, so the rack and the modulators must be added after it.
    GetPatchesCost(costRecord);
    costRecord += effectRack.GetFixedCost();
    // The global cost lock is held while modulator amounts are read. Only DynamicCommonModulator
    // entries are counted.
    std::lock_guard lock(FixedCostAllocationTrackerBase::GetGlobalCostMutex());
    for (int32_t i = 0; i < GetModulatorList().GetNumChildren(); ++i)
        if (auto* modulator = dynamic_cast<DynamicCommonModulator*>(GetModulatorList().GetModulator(i)))
            costRecord.synthesisCost += modulator->GetCostAmount();
}

void Program::GetPatchesCost(CostRecord& costRecord)
{
    // Whatever the caller's record held is discarded.
    costRecord = CostRecord();
    ForEachPatch(patches,
                 [&costRecord](DynamicProgramPatch&, ProgramPatchBase& patch)
                 {
                     CostRecord cost;
                     patch.GetCost(cost);
                     costRecord += cost;
                 });
}

int32_t Program::CountEngagedPatches()
{
    std::lock_guard lock(FixedCostAllocationTrackerBase::GetGlobalCostMutex());
    int32_t engaged = 0;
    ForEachPatch(patches,
                 [&engaged](DynamicProgramPatch&, ProgramPatchBase& patch)
                 {
                     // A patch counts when it holds a patch slot or is counted in the slot budget.
                     if (patch.GetPatchSlotIndex() != -1 || patch.IsCountedInSlotBudget())
                         ++engaged;
                 });
    return engaged;
}

void Program::ReleaseVoiceModelResources()
{
    ForEachPatch(patches,
                 [](DynamicProgramPatch&, ProgramPatchBase& patch) { patch.ReleaseVoiceModelResources(); });
}

void Program::StartSampleLoading(PoolObject::LoadStatusListener* listener, bool loadFlag)
{
    ForEachPatch(patches, [listener, loadFlag](DynamicProgramPatch&, ProgramPatchBase& patch)
                 { patch.StartSampleLoading(listener, loadFlag); });
}

void Program::DropSampleReferences()
{
    ForEachEngagedPatch(patches, [](ProgramPatchBase& patch) { patch.DropSampleReferences(); });
}

void Program::RefreshSamples(bool refresh)
{
    ForEachEngagedPatch(patches, [refresh](ProgramPatchBase& patch) { patch.RefreshSamples(refresh); });
}

void Program::ProcessVoiceModelsBeforeEvents()
{
    ForEachEngagedPatch(patches, [](ProgramPatchBase& patch) { patch.ProcessBlockBeforeEvents(); });
}

void Program::ProcessVoiceModelsAfterEvents()
{
    ForEachEngagedPatch(patches, [](ProgramPatchBase& patch) { patch.ProcessBlockAfterEvents(); });
}

void Program::CollectFinishedVoices()
{
    ForEachPatch(patches,
                 [](DynamicProgramPatch& slot, ProgramPatchBase& patch)
                 {
                     // A paused slot's patch may be changing under the edit.
                     if (slot.IsEngaged() && slot.GetPauseCount() == 0)
                         patch.CollectFinishedVoices();
                 });
}

int32_t Program::GetVolumeTenths()
{
    // Returns the volume parameter's integer value as stored.
    return volume.GetValue().GetInt();
}

//==============================================================================
void Program::ProcessPatchBlocks(int32_t thread)
{
    ForEachPatch(patches,
                 [thread](DynamicProgramPatch& slot, ProgramPatchBase& patch)
                 {
                     // Only patches on this thread are processed.
                     if (patch.GetThreadIndex() != thread)
                         return;
                     if (slot.GetPauseCount() == 0)
                         patch.ProcessBlock(thread);
                     // A paused slot skips its block, but its first slot stage still runs.
                     patch.ProcessSlotFirstStage();
                 });
}

void Program::ProcessThreadVoices(int32_t thread)
{
    ForEachPatch(patches,
                 [thread](DynamicProgramPatch& slot, ProgramPatchBase& patch)
                 {
                     if (slot.GetPauseCount() == 0)
                         patch.ProcessThreadList(thread);
                     // The thread list is finished even when the slot is paused.
                     patch.FinishThreadList(thread);
                 });
}

void Program::ProcessPatchSlots(int32_t thread)
{
    ForEachPatch(patches,
                 [thread](DynamicProgramPatch&, ProgramPatchBase& patch)
                 {
                     if (patch.GetThreadIndex() == thread)
                         patch.ProcessSlotSecondStage();
                 });
}

bool Program::AssignSynthesisThreads(SynthesisThreadBalance& balance)
{
    bool assigned = true;
    ForEachPatch(
        patches,
        [&](DynamicProgramPatch&, ProgramPatchBase& patch)
        {
            VoiceModelBase* model = patch.GetVoiceModel();
            // Patches without a voice model, or whose model uses no patch slot, are skipped.
            if (model == nullptr || !model->UsesPatchSlot())
                return;
            PatchSlotRecord* patchSlotRecord = patch.GetPatchSlotRecord();
            if (patchSlotRecord == nullptr)
            {
                // A missing record marks the result false, but the remaining patches are still
                // assigned.
                assigned = false;
                return;
            }
            CostRecord cost;
            patch.GetCost(cost);
            const auto lightest = std::min_element(balance.loads.begin(), balance.loads.end());
            const int32_t thread = balance.forcedThread >= 0
                                       ? balance.forcedThread
                                       : static_cast<int32_t>(lightest - balance.loads.begin());
            patchSlotRecord->threadIndices = {static_cast<uint8_t>(thread), static_cast<uint8_t>(thread)};
            patch.SetThreadIndex(thread);
            // Each patch's cost is added straight away, so the next patch sees the new loads. With
            // loads {5, 2}, this patch goes to thread 1; ties go to the lower thread. A forced
            // thread overrides the choice.
            balance.loads[static_cast<size_t>(thread)] += cost.synthesisCost;
        });
    return assigned;
}

//==============================================================================
bool Program::AnyPatchSoloed()
{
    bool soloed = false;
    ForEachPatch(patches, [&soloed](DynamicProgramPatch&, ProgramPatchBase& patch)
                 { soloed = soloed || patch.GetOutput().GetSoloParameter().GetValue().GetInt() != 0; });
    return soloed;
}

bool Program::AnyPatchSupportsDuoMode()
{
    bool duo = false;
    ForEachPatch(patches, [&duo](DynamicProgramPatch&, ProgramPatchBase& patch)
                 { duo = duo || patch.SupportsDuoMode(); });
    return duo;
}

void Program::RenumberPatches()
{
    // Each entry's index becomes its list position, and positions without an entry are left as
    // gaps.
    for (int32_t i = 0; i < patches.GetNumChildren(); ++i)
        if (DynamicProgramPatch* slot = patches.GetEntry(i))
            slot->SetPatchIndex(i);
}

int32_t Program::GetMinimumVoiceCountHint(bool hintFlag)
{
    int32_t smallest = 0;
    ForEachPatch(patches,
                 [&](DynamicProgramPatch&, ProgramPatchBase& patch)
                 {
                     const int32_t hint = patch.GetVoiceCountHint(hintFlag);
                     // Hints of 0 or less are ignored: hints 0, 8 and 4 give 4, and 0 is returned
                     // when no patch gives a positive hint.
                     if (hint > 0 && (smallest == 0 || hint < smallest))
                         smallest = hint;
                 });
    return smallest;
}

void Program::PublishUnisonValues()
{
    SoundingInstrumentTrackData* data = soundingData.load();
    if (data == nullptr)
        return;
    // The first lane stands for the program: the values serve every voice of its patches.
    const ChannelValues* controllers = GetNoteControllers();
    const FloatLanes unscaled = AllLanes(1.0f);
    SoundingInstrumentTrackData::UnisonValues& values = data->GetUnisonValues();
    // Relaxed stores suffice because each value is read on its own, with no order between them.
    values.thickness.store(
        voiceAssign.GetUnisonThickness().GetScaledModulatedValues(controllers, unscaled)[0],
        std::memory_order_relaxed);
    values.detune.store(voiceAssign.GetUnisonDetune().GetModulatedValues(controllers)[0],
                        std::memory_order_relaxed);
    values.stereoSpread.store(
        voiceAssign.GetUnisonStereoSpread().GetScaledModulatedValues(controllers, unscaled)[0],
        std::memory_order_relaxed);
}

//==============================================================================
const ChannelValues* Program::GetNoteControllers() const
{
    const SoundingInstrumentTrackData* data = soundingData.load();
    return data != nullptr ? data->GetLiveChannelValues() : nullptr;
}

int32_t Program::GetPerformanceSlot() const
{
    const SoundingInstrumentTrackData* data = soundingData.load();
    Track* soundingTrack = data != nullptr ? data->GetTrack() : nullptr;
    TrackPerformance* performance = soundingTrack != nullptr ? soundingTrack->GetTrackPerformance() : nullptr;
    // Gives -1 when any link from the data to the performance is missing.
    return performance != nullptr ? performance->GetTransitionSlot() : -1;
}

int32_t Program::GetMixerChannelSlot() const
{
    const SoundingInstrumentTrackData* data = soundingData.load();
    return data != nullptr ? data->GetMixerSlot() : -1;
}

bool Program::IsSlotOutputLive() const
{
    const SoundingInstrumentTrackData* data = soundingData.load();
    // Output counts as live only for a mixer slot of 0 or above.
    if (data == nullptr || data->GetMixerSlot() < 0)
        return false;
    // Active, waiting for its release or holding: not yet fading out or finished.
    const int32_t state = data->GetTransitionState();
    return state >= 1 && state <= 3;
}

void Program::ReportResourceWarning(const std::string& text)
{
    const SoundingInstrumentTrackData* data = soundingData.load();
    // The sounding track is preferred, then the owning track's effect rack owner. With neither,
    // the warning is dropped.
    if (Track* soundingTrack = data != nullptr ? data->GetTrack() : nullptr)
        soundingTrack->ReportResourceWarning(text);
    else if (EffectRackOwner* owner = track != nullptr ? track->GetEffectRackOwner() : nullptr)
        owner->ReportResourceWarning(text);
}

} // namespace Corvane
