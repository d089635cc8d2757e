#pragma once

#include "Bank/Program/PatchNoteEntry.h"
#include "Bank/Program/Voices/NoteOnRecord.h"
#include "Bank/Program/Voices/ProgramVoice.h"
#include "Bank/Program/Voices/ProgramVoicePool.h"
#include "Bank/Program/Voices/SoundingProgramVoices.h"
#include "Bank/Program/Voices/VoiceClusterOwner.h"
#include "Bank/Track/TrackVoiceAllocator.h"
#include "Engine/Voices/LinkedListGroup.h"
#include "Engine/Voices/VoiceNoteRecord.h"
#include "MIDI/Message/MidiMessage.h"
#include "Object/Object.h"

#include <array>
#include <bitset>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace Corvane
{

class EngineContext;
class MillisecondClock;
class Program;
class ProgramPatchBase;
class ProgramVoicePool;
class TimbreVoiceAllocatorList;
struct StealRequest;

/** Turns an instrument track's notes and pedals into voice clusters. Every instrument sound owns one,
    bound to its sounding data.

    A note-on restarts a cluster that already sounds (mono, legato, a repeated note) or builds a new
    cluster with one voice per voice record the program makes for the note; a note-off releases the
    cluster, or keeps it held by sostenuto, the damper or the program's "Hold". It keeps "Max # of
    Notes", the voices per note, "Single Trigger", the mono priorities and the patches' exclusive voice
    groups, and keeps per-patch voice lists for the voice code.

    Clusters sit in six holding lists (ClusterHoldingState); the head of each is the one that has been
    there longest. Everything runs on the engine thread, except the patch-list notifications, which
    hand their work to it.
*/
class TimbreVoiceAllocator : public TrackVoiceAllocator,
                             public SoundingProgramVoices,
                             public VoiceClusterOwner,
                             public Object::Listener
{
public:
    enum ClusterHoldingState : int32_t
    {
        keyDown = 0,
        heldBySostenuto = 1,
        heldByDamper = 2,
        keptByHold = 3,
        released = 4,
        cut = 5
    };
    static constexpr int32_t numHoldingStates = 6;

    /** Poly mode counts a second key as legato only this long after the first of the chord. */
    static constexpr uint32_t chordMilliseconds = 30;

    static constexpr int32_t numNotes = 128;
    static constexpr int32_t maxDeferredEvents = 128;

    explicit TimbreVoiceAllocator(EngineContext* engineContext);

    /** Detaches and leaves the engine's list of allocators. */
    ~TimbreVoiceAllocator() override;

    //==============================================================================
    /** A record per patch of the track's program, listening to the patches and their list. */
    void Attach(SoundingInstrumentTrackData* data);

    /** Stops listening, drops the patch records and forgets the track data. */
    void Detach();

    void SetActive() { active = true; }
    void DeactivateAndFreeAll();
    bool IsActive() const { return active; }

    /** Once per block while active. */
    void ProcessDelayedStarts();
    void ProcessDeferredEvents();

    /** Re-reads both pedals after cutting every voice. */
    void QuickReleaseAndResetPedals();

    /** The damper is down from 80, sostenuto from 64, as the track's live controllers say. */
    void UpdatePedals();

    /** Every cluster, the stolen ones too, goes back through the pool. */
    void FreeAll();

    /** Offers every held, released and cut cluster to the request's stealing. */
    void StealAll(StealRequest& request) override;

    /** The patch's most recently assigned voice that is playing (playingOnly) or started and not
        releasing; null for none.
    */
    ProgramVoice* FindSoundingVoice(ProgramPatchBase& patch, bool playingOnly);

    //==============================================================================
    // What the voice pool tells and asks the allocator.
    void ClusterFreed(VoiceCluster& cluster) override;
    void ClusterStolen(VoiceCluster& cluster) override;
    void VoiceFreed(ProgramVoice& voice) override;
    void VoiceStolen(ProgramVoice& voice) override;

    /** Restarts the cluster for the note when it may sound on (the reuse of stealing). */
    bool TryReuse(VoiceCluster& cluster, const MidiMessage& noteMessage) override;

    int32_t GetHoldingState(const VoiceCluster& cluster) const override { return holding.IndexOf(cluster); }
    int32_t CountHeldClustersInGroup(int32_t group) const override;

    /** Another held cluster has the cluster's note. */
    bool IsNoteDuplicated(const VoiceCluster& cluster) const override;

    /** The track keeps no steal weight of its own: every track weighs the same. */
    float GetStealWeight() const override { return 1.0f; }

    /** The program's "Stealing Priority". */
    bool HasStealingPriority() const override;
    bool IsPerformanceInTransition() const override;

    /** The patch's, the allocator's and the pool's counts of released voices grow by delta. */
    void AddReleasedVoices(int32_t patchIndex, int32_t delta);

    /** The patch's voices not yet released; 0 for an unknown patch. */
    int32_t GetPatchActiveVoiceCount(int32_t patchIndex) const;

    //==============================================================================
    // As the sounding data's allocator.
    void BindToSoundingData(SoundingInstrumentTrackData* data) override;
    void Refresh() override;
    void RefreshControllers() override;
    void Start() override;
    void Stop() override;
    void Reset() override;
    void HandleMidiMessage(const MidiMessageContext& context, const MidiMessage& message) override;
    bool AreVoicesReleasing() override;
    void AttachVoiceVector(SoundingVoiceVector* vector) override;
    int32_t GetVoiceCount() override { return activeVoices; }
    int32_t GetVoiceTotal() override { return releasedVoices; }

    //==============================================================================
    // As the program's voices.
    void ReleaseAllVoices() override;

    /** Cuts every voice of every patch. */
    void QuickReleaseAllVoices() override;
    void QuickReleasePatchVoices(int32_t patchIndex) override;
    int32_t GetNumPatchVoiceLists() override { return static_cast<int32_t>(patchLists.size()); }
    void ForgetPreparedNotes() override;

    //==============================================================================
    void ObjectDeleted(Object* object) override;
    void ObjectValueAboutToChange(Object* object) override;
    void ObjectValueChanged(Object* object, ChangeMode changeMode) override;
    void ObjectChildAdded(Object* object, int32_t firstIndex, int32_t count) override;
    void ObjectChildRemoved(Object* object, int32_t firstIndex, int32_t count) override;
    void ObjectChildRearranged(Object* object, const std::vector<int32_t>& newPositions) override;

    //==============================================================================
    // For the tests and the voice code.
    using HoldingLists = LinkedListGroup<VoiceCluster, numHoldingStates, &VoiceCluster::holdingLink>;
    using NoteLists = LinkedListGroup<VoiceCluster, numNotes, &VoiceCluster::noteLink>;
    using PatchVoiceList = LinkedList<ProgramVoice, &ProgramVoice::patchLink>;

    const HoldingLists& GetHoldingLists() const { return holding; }
    const NoteLists& GetNoteLists() const { return noteLists; }
    const PatchVoiceList* GetPatchVoices(int32_t patchIndex) const;
    int32_t GetLowestHeldNote() const override { return lowestHeldNote; }
    int32_t GetNumDeferredEvents() const { return deferredCount; }
    bool IsDamperDown() const { return damperDown; }
    bool IsSostenutoDown() const { return sostenutoDown; }
    bool IsSostenutoKey(int32_t note) const { return sostenutoKeys.test(static_cast<size_t>(note & 0x7F)); }

private:
    /** A note that waits for a later block, with the voice records made for it when they were: the
        program's per voice, and the note records the pool places and the voices keep.
    */
    struct NoteEvent
    {
        uint32_t block = 0;
        MidiMessage message;
        bool legato = false;
        bool returning = false;
        /** Its key went up before it started: noteOff follows the start one block later. */
        bool keyUp = false;
        MidiMessage noteOff;
        bool prepared = false;
        /** The pool has reserved the note's voices. */
        bool reserved = false;
        NoteOnRecord record;
        std::array<PatchNoteEntry, NoteOnRecord::maxEntries> noteEntries{};
        int32_t noteEntryCount = 0;
    };

    struct ChannelNoteLists
    {
        LinkedListGroup<VoiceCluster, numNotes, &VoiceCluster::channelNoteLink> notes;
        LinkedListGroup<VoiceCluster, numNotes, &VoiceCluster::pairNoteLink> pairNotes;
    };

    struct PatchRecord
    {
        using NoteVoiceLists = LinkedListGroup<ProgramVoice, numNotes, &ProgramVoice::noteLink>;

        ProgramPatchBase* patch = nullptr;
        /** In the order they were assigned; the tail is the newest. */
        PatchVoiceList voices;
        std::vector<std::unique_ptr<NoteVoiceLists>> channelNotes;
        LinkedListGroup<ProgramVoice, numNotes, &ProgramVoice::groupLink> groups;
        int32_t releasedVoices = 0;
    };

    //==============================================================================
    Program* GetProgram() const;
    ProgramVoicePool* GetPool() const;
    TimbreVoiceAllocatorList* GetList() const;
    uint32_t GetBlock() const;
    bool IsMono();
    int32_t GetMonoPriority();
    int32_t GetMaxNotes();
    bool IsSingleTrigger();
    bool IsMonoLegato();

    /** While the sound is still on its way in, notes wait. */
    bool IsDeferring() const;

    void HandleMessage(const MidiMessage& message);

    /** What became of a note-on once it tried to restart a cluster and reserved its voices: nothing
        to play, a cluster restarted for it, wait for stolen voices, or start.
    */
    enum class NoteOnStep
    {
        done,
        restarted,
        wait,
        start
    };

    /** A note-on as it arrives: it starts, or waits behind the notes that wait already. */
    void NoteOn(const MidiMessage& message, bool returning);
    NoteOnStep PrepareNoteOn(const MidiMessage& message, bool returning, NoteEvent& event);

    /** The note-on at the head of the waiting events starts, or goes; false when it waits longer. */
    bool TakeWaitingNoteOn(NoteEvent& head);
    /** The note's new cluster, or null when it started no voice. */
    VoiceCluster* StartNote(NoteEvent& event);
    void NewNoteCluster(const MidiMessage& message, VoiceCluster& cluster);
    void AssignVoice(NoteEvent& event, ProgramVoice& voice, VoiceNoteRecord& record, VoiceCluster& cluster);

    /** A note record per voice record of the event, for the pool to reserve and place. */
    void PrepareNoteRecords(NoteEvent& event);

    /** Asks the pool to reserve the event's voices. */
    ReservationAnswer Reserve(NoteEvent& event);
    bool TryMonoRestart(const MidiMessage& message, bool legato, bool returning);
    bool TryPolyRestart(const MidiMessage& message, bool legato);
    void RestartCluster(VoiceCluster& cluster, int32_t channel, int32_t note, int32_t pairNote,
                        int32_t velocity, bool legato, bool returning);
    /** findWaitingNoteOn: without a cluster on the key, the release ends a note-on that waits. */
    void NoteOff(const MidiMessage& message, bool findWaitingNoteOn);

    /** The key's oldest waiting note-on without a release takes this one. */
    void ReleaseWaitingNoteOn(const MidiMessage& message);

    /** A note whose key went up before it started: its cluster (null: the one a restart took over)
        and its note-off, released in the next block.
    */
    struct PendingRelease
    {
        VoiceCluster* cluster = nullptr;
        int32_t startBlock = 0;
        uint32_t block = 0;
        MidiMessage noteOff;
    };

    void QueueRelease(VoiceCluster* cluster, const MidiMessage& noteOff);
    void ReleasePendingNotes();
    void Release(const PendingRelease& release);
    void KeyReleased(VoiceCluster& cluster, const MidiMessage& message);
    void ReleaseCluster(VoiceCluster& cluster, int32_t velocity);
    void ReleaseHeldCluster(VoiceCluster& cluster);
    bool IsBlockedByMonoPriority(int32_t note);

    void DamperReleased();
    void SostenutoPressed();
    void SostenutoReleased();

    void CutVoice(ProgramVoice& voice);
    void CutCluster(VoiceCluster& cluster);
    void CutOldest(int32_t count);
    void FreeVoiceThroughPool(ProgramVoice& voice);
    void FreeClusterThroughPool(VoiceCluster& cluster);
    /** The event's voice records go back to the pool's stock, its note records to the root's. */
    void ReturnRecords(NoteEvent& event);
    void ReturnEntry(NoteOnEntry& entry);
    void ReleaseNoteRecords(PatchNoteEntry& entry);

    /** The keys down on the track, from its live controllers; without is left out once. */
    std::vector<uint8_t> HeldKeys(int32_t without = -1) const;

    /** LOW and DUO: the lowest key; HIGH: the highest; LAST: the last; 0 with no key held. */
    int32_t PriorityNote(const std::vector<uint8_t>& keys);

    void AddHeldNote(const VoiceCluster& cluster);
    void RemoveHeldNote(const VoiceCluster& cluster);
    void UpdateLowestHeldNote();
    int32_t CountHeldClusters() const;

    PatchRecord* RecordOf(const ProgramPatchBase* patch);
    void RebuildPatchRecords();

    /** Listens to every entry of the patch list again, or to none. */
    void ListenToPatches(bool listen);

    /** The work runs on the engine thread, or here without an engine. */
    void OnEngineThread(const std::function<void()>& work);

    bool PushDeferred(const NoteEvent& event);

    /** Pops the head, a note-on, which no longer counts as pending on the list. */
    void PopDeferredNoteOn();

    /** Every waiting event goes: a prepared note gives back its records and what the pool reserved,
        and a note-on no longer counts as pending on the list.
    */
    void DropDeferredEvents();

    /** The waiting notes whose key is already up go as DropDeferredEvents lets them go, unstarted;
        the others keep their order.
    */
    void DropReleasedWaitingNotes();

    /** What a waiting note holds goes back, and it no longer counts as pending; it stays in its slot. */
    void LetGoOfWaitingNote(NoteEvent& event);
    NoteEvent& DeferredAt(int32_t position);

    //==============================================================================
    EngineContext* engineContext;
    SoundingInstrumentTrackData* trackData = nullptr;
    MillisecondClock& clock;
    bool active = false;

    HoldingLists holding;
    std::vector<std::unique_ptr<ChannelNoteLists>> channelNoteLists;
    NoteLists noteLists;
    LinkedList<VoiceCluster, &VoiceCluster::stolenLink> stolenClusters;
    std::vector<std::unique_ptr<PatchRecord>> patchLists;
    LinkedList<ProgramVoice, &ProgramVoice::delayedLink> delayedStarts;
    Object* listenedPatchList = nullptr;
    std::vector<Object*> listenedPatches;

    uint32_t lastBlock = 0;
    uint32_t firstKeyTime = 0;
    std::bitset<numNotes> sostenutoKeys;

    std::vector<NoteEvent> deferredEvents;
    /** Room for as many as notes can wait; made ahead. */
    std::vector<PendingRelease> pendingReleases;
    int32_t deferredFirst = 0;
    int32_t deferredCount = 0;
    NoteEvent scratch;
    /** The voices the pool places for one patch entry; made ahead for the largest note. */
    std::vector<ProgramVoice*> placedVoices;

    bool damperDown = false;
    bool sostenutoDown = false;
    bool noteStarted = false;
    int32_t activeVoices = 0;
    int32_t releasedVoices = 0;
    int32_t lowestHeldNote = numNotes - 1;
    std::array<int32_t, 18> noteGroupCounts{};
    uint32_t randomState;
};

} // namespace Corvane
