/*
 * Keeps the bookkeeping of one instrument sound's voices: binding to sounding data builds a
 * PatchRecord per patch of the program, with per-channel note lists, and listens to the patch list
 * and to each patch so that later changes rebuild those records on the engine thread. Clusters and
 * voices sit in intrusive lists; cutting and freeing go through the program's voice pool, whose
 * callbacks (ClusterFreed, ClusterStolen, VoiceFreed, VoiceStolen) unlink them again. Held notes
 * are counted per group of eight keys and by the lowest held key, which the pool reads when it
 * steals. The per-sound lifecycle runs Bind, Refresh, Start, then Stop, Reset or Detach.
 */
#include "Bank/Voices/TimbreVoiceAllocator.h"

#include "Bank/Program/Program.h"
#include "Bank/Program/ProgramPatchBase.h"
#include "Bank/Program/VoiceModelBase.h"
#include "Bank/Program/Voices/ProgramVoicePool.h"
#include "Bank/Track/SoundingInstrumentTrackData.h"
#include "Bank/Voices/TimbreVoiceAllocatorList.h"
#include "Engine/EngineCallQueue.h"
#include "Engine/EngineContext.h"
#include "Engine/Voices/VoiceNoteRecordPool.h"
#include "Object/Threads/MillisecondClock.h"
#include "Parameter/Descriptors/Voice/SynthLimits.h"
#include "Parameter/Signal/RandomSeed.h"
#include "Parameter/Signal/SeedSource.h"
#include "SubRate/ComponentPools.h"
#include "SubRate/Components/WaveSequencer/WaveSequencerSubRateParamsPool.h"

#include <algorithm>

namespace Corvane
{

namespace
{

// A voice that was assigned but has not started, including one whose note-off came first; CutVoice
// frees such voices outright instead of fast-releasing them.
bool IsUnstarted(const ProgramVoice& voice)
{
    return voice.GetState() == ProgramVoice::State::Assigned ||
           voice.GetState() == ProgramVoice::State::NoteOffBeforeStart;
}

} // namespace

//==============================================================================
TimbreVoiceAllocator::TimbreVoiceAllocator(EngineContext* context)
    : engineContext(context)
    , clock(MillisecondClock::GetCurrent())
    , deferredEvents(static_cast<size_t>(maxDeferredEvents))
{
    const uint32_t stackWord = 0;
    // The address of this local is passed to SeedSource::Take, and the result is advanced once to
    // give the allocator its own random state.
    randomState = RandomSeed::Advance(SeedSource::Take(&stackWord));
    // Sized ahead to the synth's voice limit so the engine thread never has to grow it; a negative
    // limit is clamped to an empty vector.
    placedVoices.resize(static_cast<size_t>(std::max(0, SynthLimits::GetMaxNumVoices())));
    pendingReleases.reserve(static_cast<size_t>(maxDeferredEvents));
    // The allocator joins the engine's walk only when the context provides a
    // TimbreVoiceAllocatorList; without an engine context it stays off the list.
    if (TimbreVoiceAllocatorList* list = GetList())
        list->Add(this);
}

TimbreVoiceAllocator::~TimbreVoiceAllocator()
{
    // Out of the engine's walk first, so that no block sees the allocator half taken apart.
    if (TimbreVoiceAllocatorList* list = GetList())
        list->Remove(this);
    // Frees every cluster through the pool and drops all listeners while trackData still reaches
    // the program.
    Detach();
}

//==============================================================================
void TimbreVoiceAllocator::Attach(SoundingInstrumentTrackData* data)
{
    // Rebinding first drops the old program's voices, listeners and waiting notes; otherwise
    // clusters of the old program would stay linked after trackData changes.
    Detach();
    trackData = data;
    // Must come after trackData is set, because GetProgram reads it.
    RebuildPatchRecords();
    if (Program* program = GetProgram())
    {
        // The list itself is listened to so that adding, removing or reordering patches rebuilds
        // the records; ListenToPatches covers each entry.
        listenedPatchList = &program->GetPatches();
        listenedPatchList->AddListener(this);
    }
    ListenToPatches(true);
}

void TimbreVoiceAllocator::Detach()
{
    // Listeners go first and trackData is cleared last, because ListenToPatches, GetProgram and
    // GetPool all reach the program through trackData.
    ListenToPatches(false);
    if (listenedPatchList != nullptr)
        listenedPatchList->RemoveListener(this);
    listenedPatchList = nullptr;
    // Cleared only while the program still points at this allocator, so an allocator that has
    // taken the program over is left alone.
    if (Program* program = GetProgram(); program != nullptr && program->GetSoundingVoices() == this)
        program->SetSoundingVoices(nullptr);
    // While the program's pool is still known, for the records of the notes that wait.
    DropDeferredEvents();
    FreeAll();
    patchLists.clear();
    trackData = nullptr;
}

void TimbreVoiceAllocator::DeactivateAndFreeAll()
{
    // A stopped sound starts none of its waiting notes, and they must not hold back other sounds'.
    DropDeferredEvents();
    // active is cleared only after the voices are gone, so nothing sees an active sound with freed
    // clusters.
    FreeAll();
    active = false;
}

void TimbreVoiceAllocator::ListenToPatches(bool listen)
{
    // Every listener is removed first, so calling this again with true re-listens without
    // duplicates: three old entries go and then all current entries are added.
    for (Object* patch : listenedPatches)
        patch->RemoveListener(this);
    listenedPatches.clear();

    Program* program = GetProgram();
    if (!listen || program == nullptr)
        return;
    Program::PatchList& patches = program->GetPatches();
    // Null entries are skipped, so listenedPatches can hold fewer entries than the list has
    // children.
    for (int32_t i = 0; i < patches.GetNumChildren(); ++i)
        if (DynamicProgramPatch* entry = patches.GetEntry(i))
        {
            entry->AddListener(this);
            listenedPatches.push_back(entry);
        }
}

// One record per patch index, including null entries (null patch, one channel), so that record
// index matches patch index, which RecordOf's fast path relies on.
void TimbreVoiceAllocator::RebuildPatchRecords()
{
    // The voices of a record that goes are cut loose: nothing may point into a deleted list.
    FreeAll();
    patchLists.clear();
    Program* program = GetProgram();
    int32_t channels = 1;
    if (program != nullptr)
    {
        Program::PatchList& patches = program->GetPatches();
        for (int32_t i = 0; i < patches.GetNumChildren(); ++i)
        {
            auto record = std::make_unique<PatchRecord>();
            record->patch = patches.GetEntry(i) != nullptr ? patches.GetEntry(i)->GetPatch() : nullptr;
            // At least one note list per patch: a model reporting 0 channels gets 1, and one
            // reporting 4 gets 4.
            const int32_t patchChannels =
                record->patch != nullptr && record->patch->GetVoiceModel() != nullptr
                    ? std::max(1, record->patch->GetVoiceModel()->GetNumMidiChannels())
                    : 1;
            for (int32_t c = 0; c < patchChannels; ++c)
                record->channelNotes.push_back(std::make_unique<PatchRecord::NoteVoiceLists>());
            channels = std::max(channels, patchChannels);
            patchLists.push_back(std::move(record));
        }
    }
    // Sized to the largest patch channel count and to at least one even without a program; patches
    // with 1, 4 and 2 channels give 4.
    channelNoteLists.clear();
    for (int32_t c = 0; c < channels; ++c)
        channelNoteLists.push_back(std::make_unique<ChannelNoteLists>());
}

void TimbreVoiceAllocator::OnEngineThread(const std::function<void()>& work)
{
    // Without an engine context or call queue, the work runs at once on the calling thread.
    EngineCallQueue* queue = engineContext != nullptr ? engineContext->GetEngineCallQueue() : nullptr;
    if (queue != nullptr)
        queue->CallOnEngineThread(work);
    else
        work();
}

//==============================================================================
void TimbreVoiceAllocator::ObjectDeleted(Object* object)
{
    // Forgetting deleted objects keeps Detach and ListenToPatches from calling RemoveListener on
    // them.
    if (object == listenedPatchList)
        listenedPatchList = nullptr;
    listenedPatches.erase(std::remove(listenedPatches.begin(), listenedPatches.end(), object),
                          listenedPatches.end());
}

void TimbreVoiceAllocator::ObjectValueAboutToChange(Object*)
{
    // A patch changes its model: its voices must not outlive the patch they play.
    OnEngineThread([this] { FreeAll(); });
}

void TimbreVoiceAllocator::ObjectValueChanged(Object*, ChangeMode)
{
    OnEngineThread([this] { RebuildPatchRecords(); });
}

void TimbreVoiceAllocator::ObjectChildAdded(Object*, int32_t, int32_t)
{
    // Records rebuild on the engine thread, while listening is updated here at once so that a
    // newly added entry is heard straight away.
    OnEngineThread([this] { RebuildPatchRecords(); });
    ListenToPatches(true);
}

void TimbreVoiceAllocator::ObjectChildRemoved(Object*, int32_t, int32_t)
{
    OnEngineThread([this] { RebuildPatchRecords(); });
    ListenToPatches(true);
}

void TimbreVoiceAllocator::ObjectChildRearranged(Object*, const std::vector<int32_t>&)
{
    // Only the order changed, so the set of listened entries stays as it is.
    OnEngineThread([this] { RebuildPatchRecords(); });
}

//==============================================================================
void TimbreVoiceAllocator::BindToSoundingData(SoundingInstrumentTrackData* data)
{
    Attach(data);
}

void TimbreVoiceAllocator::Refresh()
{
    // Before the sound starts: no voice plays yet.
    RebuildPatchRecords();
    ListenToPatches(true);
}

void TimbreVoiceAllocator::RefreshControllers()
{
    UpdatePedals();
}

void TimbreVoiceAllocator::Start()
{
    // Start makes this the program's sounding voices, takes the current block as lastBlock, reads
    // both pedals and only then becomes active.
    if (Program* program = GetProgram())
        program->SetSoundingVoices(this);
    lastBlock = GetBlock();
    UpdatePedals();
    SetActive();
}

void TimbreVoiceAllocator::Stop()
{
    // Voices go before the program forgets this allocator, which it does only if it still points
    // here.
    DeactivateAndFreeAll();
    if (Program* program = GetProgram(); program != nullptr && program->GetSoundingVoices() == this)
        program->SetSoundingVoices(nullptr);
}

void TimbreVoiceAllocator::Reset()
{
    // Cuts every voice and re-reads the pedals from the track's controllers.
    QuickReleaseAndResetPedals();
}

bool TimbreVoiceAllocator::AreVoicesReleasing()
{
    // True only with active voices and at least one cluster kept by Hold, released, cut or stolen;
    // clusters that are down or held by sostenuto or the damper do not count.
    return activeVoices > 0 && (!holding[keptByHold].IsEmpty() || !holding[released].IsEmpty() ||
                                !holding[cut].IsEmpty() || !stolenClusters.IsEmpty());
}

void TimbreVoiceAllocator::AttachVoiceVector(SoundingVoiceVector*)
{
    // The voices sit in the pool's vectors; the sound keeps none of its own.
}

//==============================================================================
void TimbreVoiceAllocator::QuickReleaseAllVoices()
{
    for (size_t p = 0; p < patchLists.size(); ++p)
        QuickReleasePatchVoices(static_cast<int32_t>(p));
}

void TimbreVoiceAllocator::QuickReleasePatchVoices(int32_t patchIndex)
{
    // An out-of-range index does nothing.
    if (patchIndex < 0 || static_cast<size_t>(patchIndex) >= patchLists.size())
        return;
    patchLists[static_cast<size_t>(patchIndex)]->voices.ForEach([this](ProgramVoice& voice)
                                                                { CutVoice(voice); });
}

void TimbreVoiceAllocator::QuickReleaseAndResetPedals()
{
    QuickReleaseAllVoices();
    // The pedal flags and sostenuto keys are cleared before UpdatePedals re-reads the controllers,
    // so a pedal that is still down is set again.
    damperDown = false;
    sostenutoDown = false;
    sostenutoKeys.reset();
    UpdatePedals();
}

void TimbreVoiceAllocator::ReleaseAllVoices()
{
    // Only keyDown, heldBySostenuto and heldByDamper (states 0 to 2) are released; kept, released
    // and cut clusters are left as they are.
    for (int32_t state = keyDown; state <= heldByDamper; ++state)
        holding[static_cast<size_t>(state)].ForEach([this](VoiceCluster& cluster)
                                                    { ReleaseHeldCluster(cluster); });
}

void TimbreVoiceAllocator::FreeAll()
{
    // Pending releases point at clusters about to be freed, so they are dropped first.
    pendingReleases.clear();
    for (size_t state = 0; state < HoldingLists::size(); ++state)
        while (VoiceCluster* cluster = holding[state].GetHead())
            FreeClusterThroughPool(*cluster);
    while (VoiceCluster* cluster = stolenClusters.GetHead())
        FreeClusterThroughPool(*cluster);
}

void TimbreVoiceAllocator::StealAll(StealRequest& request)
{
    ProgramVoicePool* pool = GetPool();
    // Without a pool nothing is offered.
    if (pool == nullptr)
        return;
    // Clusters on all six holding lists are offered; those already on stolenClusters are not.
    for (size_t state = 0; state < HoldingLists::size(); ++state)
        holding[state].ForEach([&](VoiceCluster& cluster) { pool->StealCluster(request, cluster); });
}

ProgramVoice* TimbreVoiceAllocator::FindSoundingVoice(ProgramPatchBase& patch, bool playingOnly)
{
    PatchRecord* record = RecordOf(&patch);
    if (record == nullptr)
        return nullptr;
    // Walks from the newest voice backward: with A playing and a newer B releasing, playingOnly
    // gives A, otherwise B.
    for (ProgramVoice* voice = record->voices.GetTail(); voice != nullptr;
         voice = PatchVoiceList::Previous(*voice))
    {
        const ProgramVoice::State state = voice->GetState();
        if (state == ProgramVoice::State::Playing ||
            (!playingOnly && state == ProgramVoice::State::Releasing))
            return voice;
    }
    return nullptr;
}

//==============================================================================
void TimbreVoiceAllocator::ClusterFreed(VoiceCluster& cluster)
{
    // Computed before the unlinking, because afterwards neither list would find the cluster.
    const bool wasHeld = holding.IndexOf(cluster) >= 0 || stolenClusters.Contains(cluster);
    HoldingLists::List::Unlink(cluster);
    LinkedList<VoiceCluster, &VoiceCluster::channelNoteLink>::Unlink(cluster);
    LinkedList<VoiceCluster, &VoiceCluster::pairNoteLink>::Unlink(cluster);
    NoteLists::List::Unlink(cluster);
    stolenClusters.Remove(cluster);
    // Only a primary cluster that sat on a holding or stolen list gives back its held-note count;
    // that cluster is already unlinked, so UpdateLowestHeldNote does not see it.
    if (wasHeld && !cluster.secondary)
        RemoveHeldNote(cluster);
    cluster.allocator = nullptr;
    // StartZqjHold is called once no voice of the sound is active and the allocator is still
    // bound.
    if (activeVoices == 0 && trackData != nullptr)
        trackData->StartZqjHold();
}

void TimbreVoiceAllocator::ClusterStolen(VoiceCluster& cluster)
{
    // Its note stays counted in its group until the pool frees it.
    HoldingLists::List::Unlink(cluster);
    LinkedList<VoiceCluster, &VoiceCluster::channelNoteLink>::Unlink(cluster);
    LinkedList<VoiceCluster, &VoiceCluster::pairNoteLink>::Unlink(cluster);
    NoteLists::List::Unlink(cluster);
    // It leaves the holding and note lists but keeps its held-note count until ClusterFreed.
    stolenClusters.PushBack(cluster);
    if (activeVoices == 0 && trackData != nullptr)
        trackData->StartZqjHold();
}

void TimbreVoiceAllocator::VoiceFreed(ProgramVoice& voice)
{
    // The voice leaves the same lists as a stolen one, then its cluster, and only then stops
    // counting as active.
    VoiceStolen(voice);
    VoiceCluster::LeaveCluster(voice);
    --activeVoices;
}

void TimbreVoiceAllocator::VoiceStolen(ProgramVoice& voice)
{
    // A stolen voice leaves the patch, note, group and delayed-start lists but stays in its
    // cluster and stays counted in activeVoices.
    PatchVoiceList::Unlink(voice);
    LinkedList<ProgramVoice, &ProgramVoice::noteLink>::Unlink(voice);
    LinkedList<ProgramVoice, &ProgramVoice::groupLink>::Unlink(voice);
    delayedStarts.Remove(voice);
}

bool TimbreVoiceAllocator::TryReuse(VoiceCluster& cluster, const MidiMessage& noteMessage)
{
    // Only clusters on a holding list other than cut and marked reusable may be restarted, and
    // only while every voice is playing or releasing.
    if (holding.IndexOf(cluster) < 0 || holding.IndexOf(cluster) == cut || !cluster.reusable)
        return false;
    for (ProgramVoice* voice = cluster.voiceList.GetHead(); voice != nullptr;
         voice = VoiceCluster::VoiceList::Next(*voice))
        if (voice->GetState() != ProgramVoice::State::Playing &&
            voice->GetState() != ProgramVoice::State::Releasing)
            return false;
    // A velocity of 0 becomes 64; a channel-less message (negative channel) is clamped to channel
    // 0; the note is also its own pair note.
    const int32_t velocity = noteMessage.GetData2() != 0 ? noteMessage.GetData2() : 64;
    RestartCluster(cluster, std::max(0, noteMessage.GetChannel()), noteMessage.GetData1(),
                   noteMessage.GetData1(), velocity, false, false);
    return true;
}

bool TimbreVoiceAllocator::IsNoteDuplicated(const VoiceCluster& cluster) const
{
    // Only the low seven bits are compared, against primary clusters in keyDown through released;
    // cut clusters are ignored.
    const int32_t note = cluster.noteMessage.GetData1() & 0x7F;
    for (int32_t state = keyDown; state <= released; ++state)
        for (VoiceCluster* other = holding[static_cast<size_t>(state)].GetHead(); other != nullptr;
             other = HoldingLists::List::Next(*other))
            if (other != &cluster && !other->secondary && (other->noteMessage.GetData1() & 0x7F) == note)
                return true;
    return false;
}

bool TimbreVoiceAllocator::HasStealingPriority() const
{
    Program* program = GetProgram();
    // Any nonzero value of the parameter counts as on.
    return program != nullptr && program->GetVoiceAssignment().GetStealingPriority().GetValue().GetInt() != 0;
}

void TimbreVoiceAllocator::AddReleasedVoices(int32_t patchIndex, int32_t delta)
{
    // With an out-of-range patch index, only the allocator's and the pool's totals change.
    if (patchIndex >= 0 && static_cast<size_t>(patchIndex) < patchLists.size())
        patchLists[static_cast<size_t>(patchIndex)]->releasedVoices += delta;
    releasedVoices += delta;
    if (ProgramVoicePool* pool = GetPool())
        pool->AddReleasedVoices(delta);
}

int32_t TimbreVoiceAllocator::GetPatchActiveVoiceCount(int32_t patchIndex) const
{
    if (patchIndex < 0 || static_cast<size_t>(patchIndex) >= patchLists.size())
        return 0;
    const PatchRecord& record = *patchLists[static_cast<size_t>(patchIndex)];
    // Five voices in the patch list with two released give 3.
    return record.voices.GetCount() - record.releasedVoices;
}

const TimbreVoiceAllocator::PatchVoiceList* TimbreVoiceAllocator::GetPatchVoices(int32_t patchIndex) const
{
    if (patchIndex < 0 || static_cast<size_t>(patchIndex) >= patchLists.size())
        return nullptr;
    return &patchLists[static_cast<size_t>(patchIndex)]->voices;
}

//==============================================================================
void TimbreVoiceAllocator::CutVoice(ProgramVoice& voice)
{
    // An unstarted voice is freed through the pool; voices neither playing nor releasing are left
    // alone.
    if (IsUnstarted(voice))
    {
        FreeVoiceThroughPool(voice);
        return;
    }
    if (voice.GetState() != ProgramVoice::State::Playing &&
        voice.GetState() != ProgramVoice::State::Releasing)
        return;
    voice.FastRelease();
    // It stays in its cluster until the pool frees it.
    PatchVoiceList::Unlink(voice);
    LinkedList<ProgramVoice, &ProgramVoice::noteLink>::Unlink(voice);
    LinkedList<ProgramVoice, &ProgramVoice::groupLink>::Unlink(voice);
}

void TimbreVoiceAllocator::CutCluster(VoiceCluster& cluster)
{
    // Cutting its last unstarted voice frees the cluster; the pool may hand it out again.
    cluster.voiceList.ForEach([this](ProgramVoice& voice) { CutVoice(voice); });
    // Freeing the last unstarted voice may already have freed the cluster (ClusterFreed clears its
    // allocator) and the pool may have handed it to another owner.
    if (cluster.allocator != this)
        return;
    holding.MoveTo(cluster, cut);
    LinkedList<VoiceCluster, &VoiceCluster::channelNoteLink>::Unlink(cluster);
    LinkedList<VoiceCluster, &VoiceCluster::pairNoteLink>::Unlink(cluster);
    NoteLists::List::Unlink(cluster);
}

void TimbreVoiceAllocator::CutOldest(int32_t count)
{
    // Runs from released back to keyDown, taking heads (the oldest); count 3 with one released and
    // four keyDown clusters cuts the released one and the two oldest keyDown ones. Cut clusters
    // are not counted again.
    for (int32_t state = released; state >= keyDown && count > 0; --state)
        while (count > 0 && !holding[static_cast<size_t>(state)].IsEmpty())
        {
            CutCluster(*holding[static_cast<size_t>(state)].GetHead());
            --count;
        }
}

void TimbreVoiceAllocator::FreeVoiceThroughPool(ProgramVoice& voice)
{
    // The pool tells VoiceFreed, and ClusterFreed when the voice was its cluster's last.
    if (ProgramVoicePool* pool = GetPool())
        pool->FreeVoiceAndEmptyCluster(voice, false);
}

void TimbreVoiceAllocator::FreeClusterThroughPool(VoiceCluster& cluster)
{
    // Without a pool, or when the pool left the cluster with this allocator, the voices and the
    // cluster are unlinked here, so FreeAll's loops always advance.
    if (ProgramVoicePool* pool = GetPool())
        pool->FreeCluster(cluster);
    // A cluster the pool did not hand out in use is let go here.
    if (cluster.allocator == this)
    {
        while (ProgramVoice* voice = cluster.voiceList.GetHead())
        {
            VoiceCluster::LeaveCluster(*voice);
            VoiceFreed(*voice);
        }
        ClusterFreed(cluster);
    }
}

void TimbreVoiceAllocator::ReturnEntry(NoteOnEntry& entry)
{
    ProgramVoicePool* pool = GetPool();
    for (ProgramVoice* voice = entry.head; voice != nullptr;)
    {
        // The next link is read before the record goes back to the pool's stock; without a pool
        // the chain is simply dropped.
        ProgramVoice* next = voice->next;
        if (pool != nullptr)
            pool->ReturnVoiceRecord(*voice);
        voice = next;
    }
    entry.head = entry.tail = nullptr;
    entry.count = 0;
}

void TimbreVoiceAllocator::ReleaseNoteRecords(PatchNoteEntry& entry)
{
    VoiceNoteRecordPool* records =
        engineContext != nullptr ? engineContext->GetVoiceNoteRecordPool() : nullptr;
    WaveSequencerSubRateParamsPool* blocks = WaveSequencerSubRateParamsPoolOf(engineContext);
    // An entry dropped before its voices were taken gives back what the pool reserved for it.
    if (ProgramVoicePool* pool = GetPool())
        pool->CancelReservation(entry);
    while (VoiceNoteRecord* record = entry.records.PopFront())
    {
        // A record that no voice plays gives its share of the note's block back.
        if (blocks != nullptr)
            blocks->ReleaseUser(*record, nullptr);
        if (records != nullptr)
            records->Release(*record);
    }
    entry.patch = nullptr;
}

void TimbreVoiceAllocator::ReturnRecords(NoteEvent& event)
{
    for (int32_t i = 0; i < event.record.entryCount; ++i)
        ReturnEntry(event.record.entries[static_cast<size_t>(i)]);
    // Counts are zeroed so that a second call returns nothing twice.
    event.record.entryCount = 0;
    for (int32_t i = 0; i < event.noteEntryCount; ++i)
        ReleaseNoteRecords(event.noteEntries[static_cast<size_t>(i)]);
    event.noteEntryCount = 0;
}

//==============================================================================
void TimbreVoiceAllocator::AddHeldNote(const VoiceCluster& cluster)
{
    const int32_t note = cluster.noteMessage.GetData1() & 0x7F;
    // Groups of eight keys stored one slot in: note 60 is group 7, stored at index 8; notes 0 to
    // 127 use indexes 1 to 16.
    ++noteGroupCounts[static_cast<size_t>(note / 8 + 1)];
    lowestHeldNote = std::min(lowestHeldNote, note);
}

void TimbreVoiceAllocator::RemoveHeldNote(const VoiceCluster& cluster)
{
    const int32_t note = cluster.noteMessage.GetData1() & 0x7F;
    int32_t& count = noteGroupCounts[static_cast<size_t>(note / 8 + 1)];
    // Clamped at zero, so a removal with no matching add cannot go negative; the lowest note is
    // rescanned only when the removed note was the lowest.
    count = std::max(0, count - 1);
    if (note == lowestHeldNote)
        UpdateLowestHeldNote();
}

void TimbreVoiceAllocator::UpdateLowestHeldNote()
{
    // With no primary cluster in keyDown through released, the lowest held note falls back to 127.
    lowestHeldNote = numNotes - 1;
    for (int32_t state = keyDown; state <= released; ++state)
        for (VoiceCluster* cluster = holding[static_cast<size_t>(state)].GetHead(); cluster != nullptr;
             cluster = HoldingLists::List::Next(*cluster))
            if (!cluster->secondary)
                lowestHeldNote = std::min(lowestHeldNote, cluster->noteMessage.GetData1() & 0x7F);
}

int32_t TimbreVoiceAllocator::CountHeldClustersInGroup(int32_t group) const
{
    // The counts keep an empty entry at each end.
    if (group < 0 || group >= static_cast<int32_t>(noteGroupCounts.size()) - 2)
        return 0;
    // Valid groups are 0 to 15; group 15 reads index 16, and group 16 returns 0.
    return noteGroupCounts[static_cast<size_t>(group + 1)];
}

int32_t TimbreVoiceAllocator::CountHeldClusters() const
{
    int32_t count = 0;
    for (int32_t state = keyDown; state <= released; ++state)
        count += holding[static_cast<size_t>(state)].GetCount();
    return count;
}

//==============================================================================
TimbreVoiceAllocator::PatchRecord* TimbreVoiceAllocator::RecordOf(const ProgramPatchBase* patch)
{
    if (patch == nullptr)
        return nullptr;
    const int32_t index = patch->GetPatchIndex();
    // The fast path trusts the patch's own index; the scan covers a record whose index is stale,
    // such as after a reorder before the rebuild has run.
    if (index >= 0 && static_cast<size_t>(index) < patchLists.size() &&
        patchLists[static_cast<size_t>(index)]->patch == patch)
        return patchLists[static_cast<size_t>(index)].get();
    for (auto& record : patchLists)
        if (record->patch == patch)
            return record.get();
    return nullptr;
}

Program* TimbreVoiceAllocator::GetProgram() const
{
    // Null also when the track's program is not a Program.
    return trackData != nullptr ? dynamic_cast<Program*>(trackData->GetProgram()) : nullptr;
}

ProgramVoicePool* TimbreVoiceAllocator::GetPool() const
{
    Program* program = GetProgram();
    return program != nullptr ? program->GetVoicePool() : nullptr;
}

TimbreVoiceAllocatorList* TimbreVoiceAllocator::GetList() const
{
    return engineContext != nullptr
               ? dynamic_cast<TimbreVoiceAllocatorList*>(engineContext->GetVoiceAllocatorList())
               : nullptr;
}

uint32_t TimbreVoiceAllocator::GetBlock() const
{
    // 0 without an engine context.
    return engineContext != nullptr ? engineContext->GetCurrentBlock() : 0;
}

} // namespace Corvane
