/*
 * Turns MIDI note and pedal messages into voice clusters for one timbre allocator.
 * HandleMidiMessage defers note-ons while the track's activation is pending or its performance is
 * in transition, counting them on the shared list, and sends every other message through
 * HandleMessage to NoteOn, NoteOff or the pedal update. NoteOn first tries to restart a sounding
 * cluster. Failing that, the program fills a note record, PrepareNoteRecords attaches one pooled
 * voice note record per voice, and Reserve asks the pool whether the note may start now. StartNote
 * then takes a cluster, cuts voices as limits, same-note and exclusive-group rules demand, and
 * places each pooled voice through AssignVoice. Key releases move clusters between holding states
 * according to the damper and sostenuto, and ProcessDelayedStarts counts down the voices that
 * start later.
 */
#include "Bank/Voices/TimbreVoiceAllocator.h"

#include "Bank/Program/Program.h"
#include "Bank/Program/ProgramPatchBase.h"
#include "Bank/Program/Voices/ProgramVoicePool.h"
#include "Bank/Track/SoundingInstrumentTrackData.h"
#include "Bank/Track/Track.h"
#include "Bank/Track/TrackPerformance.h"
#include "Bank/Voices/TimbreVoiceAllocatorList.h"
#include "Engine/Cost/SubrateEventProcessor.h"
#include "Engine/Engine.h"
#include "Engine/EngineContext.h"
#include "Engine/Voices/VoiceNoteRecord.h"
#include "Engine/Voices/VoiceNoteRecordPool.h"
#include "MIDI/Message/MidiNumbers.h"
#include "Object/Threads/CycleCounter.h"
#include "Object/Threads/MillisecondClock.h"
#include "Parameter/Descriptors/Voice/SynthLimits.h"
#include "Parameter/Signal/RandomSeed.h"
#include "SubRate/ComponentPools.h"
#include "SubRate/Components/WaveSequencer/WaveSequencerSubRateParamsPool.h"
#include "SubRate/Modulation/ChannelValues/ChannelValues.h"
#include "SubRate/Modulation/Modulators/DelayedActivationBase.h"

#include <algorithm>

namespace Corvane
{

namespace
{

// These priority values are compared against GetMonoPriority; the duo and last modes come from
// VoiceAssignmentSettings.
constexpr int32_t monoPriorityLow = 0;
constexpr int32_t monoPriorityHigh = 1;

bool IsNoteOnMessage(const MidiMessage& message)
{
    // The high nibble of the status selects the kind, and a note-on with velocity 0 is excluded
    // because it counts as a note-off.
    return (message.GetStatus() & 0xF0) == Midi::noteOn && message.GetData2() != 0;
}

bool IsNoteOffMessage(const MidiMessage& message)
{
    const int32_t kind = message.GetStatus() & 0xF0;
    return kind == Midi::noteOff || (kind == Midi::noteOn && message.GetData2() == 0);
}

/** A note-off's velocity; 64 for a note-on of velocity 0. */
int32_t ReleaseVelocity(const MidiMessage& message)
{
    return (message.GetStatus() & 0xF0) == Midi::noteOn ? Midi::impliedReleaseVelocity : message.GetData2();
}

MidiMessage NoteOnMessage(int32_t channel, int32_t note, int32_t velocity)
{
    // The channel is capped at Midi::lastChannel, the key is masked to seven bits and the velocity
    // is clamped to 0..127, so note 200 with velocity 140 becomes note 72 with velocity 127.
    const uint8_t bytes[3] = {static_cast<uint8_t>(Midi::noteOn | std::min(channel, Midi::lastChannel)),
                              static_cast<uint8_t>(note & 0x7F),
                              static_cast<uint8_t>(std::clamp(velocity, 0, 127))};
    return MidiMessage(bytes, 3);
}

bool IsPlayingOrReleasing(const ProgramVoice& voice)
{
    return voice.GetState() == ProgramVoice::State::Playing ||
           voice.GetState() == ProgramVoice::State::Releasing;
}

int32_t IntValue(ServerObject& parameter)
{
    return parameter.GetValue().GetInt();
}

} // namespace

//==============================================================================
void TimbreVoiceAllocator::HandleMidiMessage(const MidiMessageContext&, const MidiMessage& message)
{
    // Only note-ons wait. A note-off acts at once: a retiring performance's keys would otherwise
    // sound on through the hold until the fade, and one whose note-on waits goes with it (NoteOff).
    if (IsNoteOnMessage(message) && (IsDeferring() || IsPerformanceInTransition()))
    {
        // The event keeps the block it arrived in. The list's pending count grows only when
        // PushDeferred accepts the event, and a refused note-on is neither counted nor played.
        NoteEvent event;
        event.block = GetBlock();
        event.message = message;
        if (PushDeferred(event))
            if (TimbreVoiceAllocatorList* list = GetList())
                list->AddPendingNoteOns(1);
        return;
    }
    HandleMessage(message);
}

bool TimbreVoiceAllocator::IsDeferring() const
{
    // Deferral lasts while the track data's activation is pending; with no track data nothing is
    // deferred.
    return trackData != nullptr &&
           trackData->GetActivationState() == DelayedActivationBase::activationPending;
}

bool TimbreVoiceAllocator::IsPerformanceInTransition() const
{
    if (trackData == nullptr || trackData->GetTrack() == nullptr)
        return false;
    TrackPerformance* performance = trackData->GetTrack()->GetTrackPerformance();
    if (performance == nullptr)
        return false;
    const int32_t state = performance->GetPerformanceTransitionState();
    // Transition covers every state from waitingForRelease through fading inclusive, which depends
    // on those constants being ordered.
    return state >= ZqjStateMachine::waitingForRelease && state <= ZqjStateMachine::fading;
}

void TimbreVoiceAllocator::HandleMessage(const MidiMessage& message)
{
    const int32_t kind = message.GetStatus() & 0xF0;
    // Damper and sostenuto controllers re-read both pedal states from the live channel values
    // rather than from this message's data byte.
    if (kind == Midi::controlChange &&
        (message.GetData1() == Midi::damperController || message.GetData1() == Midi::sostenutoController))
    {
        UpdatePedals();
        return;
    }
    const int32_t channel = message.GetChannel();
    // Channels outside channelNoteLists and messages with bad data bytes are dropped here, before
    // NoteOff indexes channelNoteLists.
    if (channel < 0 || static_cast<size_t>(channel) >= channelNoteLists.size() ||
        !message.HasValidDataBytes())
        return;
    // A note-off may look for a waiting note-on when no sounding cluster matches; a note-on goes
    // ahead only if mono priority does not block its key.
    if (IsNoteOffMessage(message))
        NoteOff(message, true);
    else if (IsNoteOnMessage(message) && !IsBlockedByMonoPriority(message.GetData1()))
        NoteOn(message, false);
}

//==============================================================================
void TimbreVoiceAllocator::NoteOn(const MidiMessage& message, bool returning)
{
    // scratch is a member event that is reused for each note-on instead of a local.
    NoteEvent& event = scratch;
    const NoteOnStep step = PrepareNoteOn(message, returning, event);
    if (step == NoteOnStep::done || step == NoteOnStep::restarted)
        return;
    TimbreVoiceAllocatorList* list = GetList();
    // A note starts at once only when the pool answered start and no note-on waits in any
    // allocator of the list. A wait answer, or any waiting note, queues it instead.
    if (step == NoteOnStep::start && (list == nullptr || list->GetPendingNoteOns() == 0))
    {
        StartNote(event);
        return;
    }
    // Behind the notes that wait already, so that notes start in the order they came.
    if (!PushDeferred(event))
        ReturnRecords(event);
    else if (list != nullptr)
        list->AddPendingNoteOns(1);
}

TimbreVoiceAllocator::NoteOnStep TimbreVoiceAllocator::PrepareNoteOn(const MidiMessage& message,
                                                                     bool returning, NoteEvent& event)
{
    Program* program = GetProgram();
    ProgramVoicePool* pool = GetPool();
    if (program == nullptr || pool == nullptr)
        return NoteOnStep::done;

    const bool mono = IsMono();
    // now - firstKeyTime is unsigned, so the difference stays correct when the millisecond counter
    // wraps.
    const uint32_t now = clock.GetMillisecondCounter();
    const bool anyKeyDown = !holding[keyDown].IsEmpty();
    // firstKeyTime resets only when no key is down, so it marks the first key of the group
    // currently held.
    if (!anyKeyDown)
        firstKeyTime = now;
    // In mono play any key already down makes the note legato. In poly play the first key of the
    // group must also be older than chordMilliseconds, so keys struck together form a chord: with
    // 30 ms, a key 50 ms after the first is legato and one 10 ms after is not.
    const bool legato = mono ? anyKeyDown : anyKeyDown && now - firstKeyTime > chordMilliseconds;

    // A restart reuses a sounding cluster, so no records are prepared and the note counts as
    // started.
    if (mono ? TryMonoRestart(message, legato, returning) : TryPolyRestart(message, legato))
    {
        noteStarted = true;
        return NoteOnStep::restarted;
    }

    // Every field is set here because scratch may still hold the previous note's values.
    event.block = GetBlock();
    event.message = message;
    event.legato = legato;
    event.returning = returning;
    event.keyUp = false;
    event.prepared = true;
    event.reserved = false;
    event.noteEntryCount = 0;
    // The program fills event.record with one entry per patch and its chain of voices; if it
    // refuses, any records already taken go back.
    if (!program->PrepareNoteOn(message, event.record))
    {
        ReturnRecords(event);
        return NoteOnStep::done;
    }
    PrepareNoteRecords(event);
    noteStarted = true;

    // Reserve answers start, wait or restarted. On restarted the records attached above are
    // returned, because no new voice will use them.
    const ReservationAnswer reserved = Reserve(event);
    if (reserved == ReservationAnswer::restarted)
    {
        // Stealing restarted one of this sound's clusters for the note.
        ReturnRecords(event);
        return NoteOnStep::restarted;
    }
    return reserved == ReservationAnswer::wait ? NoteOnStep::wait : NoteOnStep::start;
}

ReservationAnswer TimbreVoiceAllocator::Reserve(NoteEvent& event)
{
    ProgramVoicePool* pool = GetPool();
    Program* program = GetProgram();
    // With no pool or program the answer is restarted, which makes PrepareNoteOn return the
    // records and treat the note as handled.
    if (pool == nullptr || program == nullptr)
        return ReservationAnswer::restarted;
    // Restarting one of this sound's clusters in place only suits poly play of patches that start
    // their voices at once.
    const bool allowReuse = !IsMono() && program->CheckAllPatches();
    const ReservationAnswer answer =
        pool->ReserveForNote(event.noteEntries.data(), event.noteEntryCount, event.message, this, allowReuse);
    // The pool reserves only for a note that may start now.
    event.reserved = answer == ReservationAnswer::start;
    return answer;
}

void TimbreVoiceAllocator::PrepareNoteRecords(NoteEvent& event)
{
    VoiceNoteRecordPool* records =
        engineContext != nullptr ? engineContext->GetVoiceNoteRecordPool() : nullptr;
    WaveSequencerSubRateParamsPool* blocks = WaveSequencerSubRateParamsPoolOf(engineContext);
    Program* program = GetProgram();
    // Slot 0 is used when no program is set.
    const int32_t performanceSlot = program != nullptr ? program->GetPerformanceSlot() : 0;
    event.noteEntryCount = 0;
    for (int32_t i = 0; i < event.record.entryCount; ++i)
    {
        const NoteOnEntry& entry = event.record.entries[static_cast<size_t>(i)];
        PatchNoteEntry& notes = event.noteEntries[static_cast<size_t>(i)];
        // Each entry is cleared before it is filled, so nothing from an earlier note stays
        // attached to it.
        notes = PatchNoteEntry();
        notes.patch = entry.patch;
        ++event.noteEntryCount;
        // Without the record pool, or for an entry with no patch, the entry still counts but gets
        // no voice note records.
        if (records == nullptr || entry.patch == nullptr)
            continue;
        // Each patch plays the message transposed by its own amount, and both the note message and
        // the pair message of every record start as that one key.
        const MidiMessage transposed = event.message.Transposed(entry.patch->GetTransposedNote());
        // The two voices of a wave-sequence note take turns on one block.
        const bool sequenced = blocks != nullptr && entry.patch->PlaysWaveSequences();
        WaveSequencerSubRateParams* sharedBlock = nullptr;
        // One record is taken per voice in the entry's chain, in chain order; StartNote pairs
        // records with voices by this position.
        for (const ProgramVoice* voice = entry.head; voice != nullptr; voice = voice->next)
        {
            // The record carries what the program's note-on decided for the voice.
            VoiceNoteRecord& record = records->Acquire();
            record.voice = nullptr;
            record.patch = entry.patch;
            record.randomStateBlock = nullptr;
            record.startListener = nullptr;
            record.noteMessage = transposed;
            record.pairNoteMessage = transposed;
            // noChord becomes -1, and other chord indices are narrowed to int8_t.
            record.chordIndex =
                static_cast<int8_t>(voice->chordIndex == ProgramVoice::noChord ? -1 : voice->chordIndex);
            record.chordOffset = voice->chordNoteOffset;
            // Chord velocity is capped at 127 to fit int8_t, and a negative unison position
            // becomes 0.
            record.chordVelocity = static_cast<int8_t>(std::min<int32_t>(voice->chordVelocity, 127));
            record.unisonPosition = static_cast<uint8_t>(std::max<int32_t>(voice->unisonPosition, 0));
            record.unisonLayout = voice->unisonLayout;
            record.unisonRest = voice->unisonRank;
            record.seedLock = 0;
            record.randomSeed = voice->seed;
            record.linkedRecord = nullptr;
            record.bipolarRandom = voice->sharedRandom;
            record.startMode = voice->startMode;
            record.startDelay = voice->delay;
            record.zoneGain = voice->zoneGain;
            record.voiceCost = 0;
            record.streamingLoad = 0;
            record.voiceWeight = voice->weight;
            record.returning = event.returning;
            record.secondary = false;
            // The block stays shared between records until AttachUser has filled its userB slot;
            // after that, the next record takes a fresh block.
            if (sequenced)
            {
                if (sharedBlock == nullptr)
                    sharedBlock = blocks->Acquire(performanceSlot, nullptr);
                blocks->AttachUser(*sharedBlock, record);
                if (sharedBlock->userB != nullptr)
                    sharedBlock = nullptr;
            }
            notes.records.PushBack(&record);
        }
    }
}

VoiceCluster* TimbreVoiceAllocator::StartNote(NoteEvent& event)
{
    ProgramVoicePool* pool = GetPool();
    Program* program = GetProgram();
    if (pool == nullptr || program == nullptr)
    {
        ReturnRecords(event);
        return nullptr;
    }

    // Mono play cuts every cluster in every holding state from keyDown through released before the
    // new note starts.
    if (IsMono())
    {
        for (int32_t state = keyDown; state <= released; ++state)
            holding[static_cast<size_t>(state)].ForEach([this](VoiceCluster& c) { CutCluster(c); });
    }
    else if (const int32_t limit = GetMaxNotes(); limit > 0)
    {
        const int32_t held = CountHeldClusters();
        if (held >= limit)
            CutOldest(held - limit + 1);
    }

    VoiceCluster* cluster = pool->AcquireCluster();
    if (cluster == nullptr)
    {
        // Without a cluster the note starts no voice.
        ReturnRecords(event);
        return nullptr;
    }
    // NewNoteCluster files the cluster under key-down and under its channel, pair and note lists
    // before any voice joins it.
    NewNoteCluster(event.message, *cluster);
    AddHeldNote(*cluster);

    // The key is masked to 0..127 and a negative channel is read as channel 0 for the per-patch
    // lists.
    const int32_t note = event.message.GetData1() & 0x7F;
    const int32_t channel = std::max(0, event.message.GetChannel());
    bool reusable = true;
    for (int32_t i = 0; i < event.record.entryCount; ++i)
    {
        NoteOnEntry& entry = event.record.entries[static_cast<size_t>(i)];
        PatchNoteEntry& notes = event.noteEntries[static_cast<size_t>(i)];
        ProgramPatchBase* patch = entry.patch;
        // A missing patch counts as inactive. Only patches in states from activationPending
        // through deactivationPending that have a record in this allocator receive voices; the
        // others give back their entry and records.
        const int32_t state = patch != nullptr ? patch->GetState() : DelayedActivationBase::inactive;
        PatchRecord* record = RecordOf(patch);
        if (record == nullptr || state < DelayedActivationBase::activationPending ||
            state > DelayedActivationBase::deactivationPending)
        {
            ReturnEntry(entry);
            ReleaseNoteRecords(notes);
            continue;
        }

        // The exclusive group is looked up per key; group 0, or any group of numNotes and above,
        // cuts nothing below.
        const int32_t group = patch->GetExclusiveGroup(note);
        if (static_cast<size_t>(channel) < record->channelNotes.size())
        {
            // Voices of this patch already on the same key and channel decide the same-note
            // policy. skip drops this patch from the note, while quickRelease or single trigger
            // cuts those voices first.
            auto& sameNote = (*record->channelNotes[static_cast<size_t>(channel)])[static_cast<size_t>(note)];
            if (!sameNote.IsEmpty())
            {
                const SameNotePolicy policy = patch->GetSameNotePolicy(note, channel, group);
                if (policy == SameNotePolicy::skip)
                {
                    ReturnEntry(entry);
                    ReleaseNoteRecords(notes);
                    continue;
                }
                if (policy == SameNotePolicy::quickRelease || IsSingleTrigger())
                    sameNote.ForEach([this](ProgramVoice& voice) { CutVoice(voice); });
            }
        }
        // Within a valid group, voices of the patch on other keys are cut, and so is any voice
        // with no cluster.
        if (group > 0 && group < numNotes)
            record->groups[static_cast<size_t>(group)].ForEach(
                [&](ProgramVoice& voice)
                {
                    if (voice.cluster == nullptr || (voice.cluster->noteMessage.GetData1() & 0x7F) != note)
                        CutVoice(voice);
                });

        // The pool's voices take the voice records' fields and the note records, in order; records
        // left without a voice go back.
        if (placedVoices.size() < static_cast<size_t>(notes.records.GetCount()))
            placedVoices.resize(static_cast<size_t>(notes.records.GetCount()));
        // placedVoices only grows, so it holds room for the largest record count seen; the pool
        // reports how many entries it filled.
        const int32_t placed = pool->AllocateVoices(notes, placedVoices.data());
        ProgramVoice* model = entry.head;
        // Placed voices, entry voices and records advance together, so the k-th placed voice
        // copies the k-th voice of the entry and takes the k-th record. The loop stops at
        // whichever runs out first.
        for (int32_t k = 0; k < placed && model != nullptr; ++k, model = model->next)
        {
            VoiceNoteRecord* noteRecord = notes.records.PopFront();
            if (noteRecord == nullptr)
                break;
            ProgramVoice& voice = *placedVoices[static_cast<size_t>(k)];
            voice.CopyNoteFieldsFrom(*model);
            // The voice takes the record's place in its vector envelope.
            model->vectorEnvelope = nullptr;
            // Those point into the voice records, which go back to the stock.
            voice.source = nullptr;
            voice.leader = nullptr;
            voice.next = nullptr;
            AssignVoice(event, voice, *noteRecord, *cluster);
        }
        // Records of the entry that found no voice are released after the loop.
        ReturnEntry(entry);
        ReleaseNoteRecords(notes);
        // The cluster can be restarted in place later only if every patch that passed the checks
        // above starts its voices immediately.
        reusable = reusable && patch->GetVoiceStartMode() == ProgramPatchBase::voiceStartImmediate;
    }
    // The counts are zeroed because the entries and records now belong to voices or have gone
    // back.
    event.record.entryCount = 0;
    event.noteEntryCount = 0;
    cluster->reusable = reusable;
    // A cluster that ended up with no voice goes back to the pool at once, and the caller gets
    // null.
    if (!cluster->voiceList.IsEmpty())
        return cluster;
    FreeClusterThroughPool(*cluster);
    return nullptr;
}

void TimbreVoiceAllocator::NewNoteCluster(const MidiMessage& message, VoiceCluster& cluster)
{
    const int32_t note = message.GetData1() & 0x7F;
    const int32_t k = SynthLimits::GetNumVoicesPerNote();
    // A velocity of 0 is passed on as 64.
    const uint8_t velocity = static_cast<uint8_t>(message.GetData2() != 0 ? message.GetData2() : 64);

    // The voices already on the key hear of the new strike; of k earlier strikes the quietest goes.
    VoiceCluster* quietest = nullptr;
    float lowestScore = 0.0f;
    int32_t collected = 0;
    // Up to k primary clusters already on the key are counted from the head of the note list.
    // Every started voice on the clusters walked, secondary ones included, receives the new
    // strike's velocity.
    for (VoiceCluster* other = noteLists[static_cast<size_t>(note)].GetHead();
         other != nullptr && collected < k; other = NoteLists::List::Next(*other))
    {
        for (ProgramVoice* voice = other->voiceList.GetHead(); voice != nullptr;
             voice = VoiceCluster::VoiceList::Next(*voice))
            if (voice->HasStarted())
                voice->SendPatchEvent(velocity);
        if (other->secondary)
            continue;
        ++collected;
        const float score = other->ComputeScore();
        // The lowest score is chosen. On a tie the earlier startBlock wins, compared by signed
        // difference so that a block counter wrap still orders them.
        if (quietest == nullptr || score < lowestScore ||
            (score == lowestScore && other->startBlock - quietest->startBlock < 0))
        {
            quietest = other;
            lowestScore = score;
        }
    }
    // A cluster is cut only when exactly k were found: with k = 2 and two earlier strikes, the
    // quieter one goes before the third sounds. A k of 0 never cuts.
    if (k > 0 && collected == k && quietest != nullptr)
        CutCluster(*quietest);

    cluster.allocator = this;
    cluster.noteMessage = message;
    cluster.pairNoteMessage = message;
    cluster.secondary = false;
    cluster.reusable = false;
    cluster.score = 0.0f;
    cluster.startBlock = static_cast<int32_t>(GetBlock());
    // randomState advances once per new cluster, giving each cluster its own bipolar random value.
    randomState = RandomSeed::Advance(randomState);
    cluster.randomValue = RandomSeed::ToBipolar(randomState);
    // The cluster is filed under its key in the holding, channel, pair and note lists, which
    // NoteOff and the restart paths later search.
    holding.MoveTo(cluster, keyDown);
    const size_t channel = static_cast<size_t>(std::max(0, message.GetChannel()));
    channelNoteLists[channel]->notes.MoveTo(cluster, static_cast<size_t>(note));
    channelNoteLists[channel]->pairNotes.MoveTo(cluster, static_cast<size_t>(note));
    noteLists.MoveTo(cluster, static_cast<size_t>(note));
}

void TimbreVoiceAllocator::AssignVoice(NoteEvent& event, ProgramVoice& voice, VoiceNoteRecord& record,
                                       VoiceCluster& cluster)
{
    ProgramPatchBase* patch = static_cast<ProgramPatchBase*>(record.patch);
    PatchRecord* patchRecord = RecordOf(patch);
    // A voice whose patch has no record here is still assigned, then freed straight back to the
    // pool.
    if (patchRecord == nullptr)
    {
        voice.Assign(record, event.legato);
        FreeVoiceThroughPool(voice);
        return;
    }

    // activeVoices counts only voices that are filed under a patch record.
    ++activeVoices;
    voice.Assign(record, event.legato);
    cluster.AddVoice(voice);

    const int32_t note = event.message.GetData1() & 0x7F;
    const size_t channel = static_cast<size_t>(std::max(0, event.message.GetChannel()));
    patchRecord->voices.PushBack(voice);
    if (channel < patchRecord->channelNotes.size())
        patchRecord->channelNotes[channel]->MoveTo(voice, static_cast<size_t>(note));
    const int32_t group = patch->GetExclusiveGroup(note);
    // Group values are clamped to 0..numNotes-1, so a voice in group 0 sits in slot 0.
    patchRecord->groups.MoveTo(voice, static_cast<size_t>(std::clamp(group, 0, numNotes - 1)));

    // startNow voices are queued on the pool, and startLater voices wait in delayedStarts for
    // ProcessDelayedStarts. Other modes are started elsewhere, such as at note-off in
    // ReleaseCluster.
    if (voice.startMode == ProgramVoice::startNow)
    {
        if (ProgramVoicePool* pool = GetPool())
            pool->QueueStart(voice);
    }
    else if (voice.startMode == ProgramVoice::startLater)
        delayedStarts.PushBack(voice);
}

//==============================================================================
bool TimbreVoiceAllocator::TryMonoRestart(const MidiMessage& message, bool legato, bool returning)
{
    Program* program = GetProgram();
    // A mono restart needs every patch ready.
    if (program == nullptr || !program->AllPatchesReady())
        return false;
    VoiceCluster* cluster = nullptr;
    // The first cluster found scanning from keyDown to released is the one that mono play reuses.
    for (int32_t state = keyDown; state <= released && cluster == nullptr; ++state)
        cluster = holding[static_cast<size_t>(state)].GetHead();
    if (cluster == nullptr || cluster->voiceList.IsEmpty())
        return false;

    const int32_t priority = GetMonoPriority();
    // Duo priority also glides on a returning note, and legato applies at all only when the
    // program's mono legato setting is on.
    const bool useLegato =
        (legato || (priority == VoiceAssignmentSettings::monoPriorityDuo && returning)) && IsMonoLegato();
    // Every voice must be playing or releasing. A cluster not marked reusable also needs each
    // voice playing and legato in use, so it is restarted only as a legato glide.
    for (ProgramVoice* voice = cluster->voiceList.GetHead(); voice != nullptr;
         voice = VoiceCluster::VoiceList::Next(*voice))
    {
        if (!IsPlayingOrReleasing(*voice))
            return false;
        if (!cluster->reusable && (voice->GetState() != ProgramVoice::State::Playing || !useLegato))
            return false;
    }

    // The restarted key comes from the held keys under the priority, not from the message. Duo
    // splits it into the lowest held key and the highest as the pair note, so holding 60 and 67
    // gives note 60 and pair 67.
    const std::vector<uint8_t> keys = HeldKeys();
    int32_t note = PriorityNote(keys);
    int32_t pairNote = note;
    if (priority == VoiceAssignmentSettings::monoPriorityDuo && !keys.empty())
    {
        note = *std::min_element(keys.begin(), keys.end());
        pairNote = *std::max_element(keys.begin(), keys.end());
    }
    // Velocity 0 falls back to the implied release velocity.
    const int32_t velocity = message.GetData2() != 0 ? message.GetData2() : Midi::impliedReleaseVelocity;
    RestartCluster(*cluster, std::max(0, message.GetChannel()), note, pairNote, velocity, useLegato,
                   returning);
    return true;
}

bool TimbreVoiceAllocator::TryPolyRestart(const MidiMessage& message, bool legato)
{
    Program* program = GetProgram();
    if (program == nullptr || !program->CheckAllPatches())
        return false;
    const int32_t note = message.GetData1() & 0x7F;
    const int32_t limit = GetMaxNotes();
    const int32_t perNote = SynthLimits::GetNumVoicesPerNote();
    // Held clusters are first trimmed down to the note limit.
    if (limit > 0 && CountHeldClusters() > limit)
        CutOldest(CountHeldClusters() - limit);

    // k is how many clusters one key may keep: one under single trigger, otherwise the per-note
    // voice count. Any extras are cut from the head of the key's list.
    const int32_t k = IsSingleTrigger() ? 1 : perNote;
    NoteLists::List& onNote = noteLists[static_cast<size_t>(note)];
    while (onNote.GetCount() > k)
        CutCluster(*onNote.GetHead());

    VoiceCluster* candidate = nullptr;
    // With exactly k clusters on the key, its head becomes the candidate. Otherwise another is
    // sought only when the held count reaches the limit, or the per-note count when there is no
    // limit.
    if (onNote.GetCount() == k)
        candidate = onNote.GetHead();
    else if (CountHeldClusters() >= (limit > 0 ? limit : perNote))
    {
        if (limit > 0)
        {
            // With a limit, the first cluster found scanning from released back to keyDown is
            // taken.
            for (int32_t state = released; state >= keyDown && candidate == nullptr; --state)
                candidate = holding[static_cast<size_t>(state)].GetHead();
        }
        else
            for (VoiceCluster* c = holding[released].GetHead(); c != nullptr && candidate == nullptr;
                 c = HoldingLists::List::Next(*c))
            {
                bool quiet = true;
                for (ProgramVoice* voice = c->voiceList.GetHead(); voice != nullptr;
                     voice = VoiceCluster::VoiceList::Next(*voice))
                    quiet = quiet && (voice->GetState() == ProgramVoice::State::Assigned ||
                                      voice->GetState() == ProgramVoice::State::NoteOffBeforeStart ||
                                      voice->GetState() == ProgramVoice::State::Releasing);
                if (quiet)
                    candidate = c;
            }
    }
    if (candidate == nullptr)
        return false;

    // A candidate that cannot restart in place is cut, and the note then takes the normal path
    // with a fresh cluster.
    bool restartable = candidate->reusable && !candidate->voiceList.IsEmpty();
    for (ProgramVoice* voice = candidate->voiceList.GetHead(); voice != nullptr && restartable;
         voice = VoiceCluster::VoiceList::Next(*voice))
        restartable = IsPlayingOrReleasing(*voice);
    if (!restartable)
    {
        CutCluster(*candidate);
        return false;
    }
    const int32_t velocity = message.GetData2() != 0 ? message.GetData2() : Midi::impliedReleaseVelocity;
    RestartCluster(*candidate, std::max(0, message.GetChannel()), note, note, velocity, legato, false);
    return true;
}

void TimbreVoiceAllocator::RestartCluster(VoiceCluster& cluster, int32_t channel, int32_t note,
                                          int32_t pairNote, int32_t velocity, bool legato, bool returning)
{
    // The note and pair messages share status and velocity; only the key byte differs.
    const uint8_t status = static_cast<uint8_t>(Midi::noteOn | std::min(channel, Midi::lastChannel));
    const uint8_t noteBytes[3] = {status, static_cast<uint8_t>(note & 0x7F),
                                  static_cast<uint8_t>(std::clamp(velocity, 0, 127))};
    const uint8_t pairBytes[3] = {status, static_cast<uint8_t>(pairNote & 0x7F), noteBytes[2]};
    const MidiMessage noteMessage(noteBytes, 3);
    const MidiMessage pairMessage(pairBytes, 3);

    // A primary cluster already in a holding list is taken out of the held-note count and added
    // back after the move to keyDown. A primary cluster not yet in one is only added.
    const bool counted = holding.IndexOf(cluster) >= 0 && !cluster.secondary;
    if (counted)
        RemoveHeldNote(cluster);
    cluster.noteMessage = noteMessage;
    cluster.pairNoteMessage = pairMessage;
    holding.MoveTo(cluster, keyDown);
    if (!cluster.secondary)
        AddHeldNote(cluster);
    // The channel is clamped into the range of channelNoteLists, so channel 20 with 16 lists uses
    // list 15.
    const size_t lists =
        static_cast<size_t>(std::clamp(channel, 0, static_cast<int32_t>(channelNoteLists.size()) - 1));
    channelNoteLists[lists]->notes.MoveTo(cluster, static_cast<size_t>(note & 0x7F));
    channelNoteLists[lists]->pairNotes.MoveTo(cluster, static_cast<size_t>(pairNote & 0x7F));
    noteLists.MoveTo(cluster, static_cast<size_t>(note & 0x7F));

    for (ProgramVoice* voice = cluster.voiceList.GetHead(); voice != nullptr;
         voice = VoiceCluster::VoiceList::Next(*voice))
    {
        ProgramPatchBase* patch = voice->patch;
        if (patch == nullptr)
            continue;
        if (PatchRecord* record = RecordOf(patch))
        {
            // Per-patch lists are updated only for voices that the patch record already holds.
            if (lists < record->channelNotes.size() && record->voices.Contains(*voice))
                record->channelNotes[lists]->MoveTo(*voice, static_cast<size_t>(note & 0x7F));
            if (record->voices.Contains(*voice))
                record->groups.MoveTo(
                    *voice, static_cast<size_t>(std::clamp(patch->GetExclusiveGroup(note), 0, numNotes - 1)));
        }
        // The patch transposes the cluster's key as it transposed the first one: folded into the key
        // range, never wrapped into another octave.
        const int32_t transpose = patch->GetTransposedNote();
        // A legato restart applies only to voices still playing; releasing voices restart without
        // it.
        voice->Restart(noteMessage.Transposed(transpose), pairMessage.Transposed(transpose), 1,
                       legato && voice->GetState() == ProgramVoice::State::Playing, returning);
    }
}

//==============================================================================
void TimbreVoiceAllocator::NoteOff(const MidiMessage& message, bool findWaitingNoteOn)
{
    // The channel must already lie within channelNoteLists; HandleMessage checks that before
    // calling.
    const size_t channel = static_cast<size_t>(message.GetChannel());
    const size_t note = static_cast<size_t>(message.GetData1() & 0x7F);
    auto* list = &channelNoteLists[channel]->notes[note];
    // At most eight clusters are released per note-off.
    std::array<VoiceCluster*, 8> targets{};
    size_t count = 0;
    // collect takes the first primary cluster on the list and every secondary one, up to eight.
    // Later primaries on the same key stay for later note-offs.
    auto collect = [&](auto& clusters)
    {
        bool firstTaken = false;
        for (VoiceCluster* c = clusters.GetHead(); c != nullptr && count < targets.size();
             c = std::remove_reference_t<decltype(clusters)>::Next(*c))
            if (c->secondary || !firstTaken)
            {
                firstTaken = firstTaken || !c->secondary;
                targets[count++] = c;
            }
    };
    // Clusters filed by note are tried before those filed by pair note. If neither list has any,
    // the note-off may cancel a waiting note-on instead.
    if (!list->IsEmpty())
        collect(*list);
    else if (!channelNoteLists[channel]->pairNotes[note].IsEmpty())
        collect(channelNoteLists[channel]->pairNotes[note]);
    else
    {
        if (findWaitingNoteOn)
            ReleaseWaitingNoteOn(message);
        return;
    }
    // Targets are gathered first because KeyReleased unlinks clusters from the lists being walked.
    for (size_t i = 0; i < count; ++i)
        KeyReleased(*targets[i], message);
}

void TimbreVoiceAllocator::KeyReleased(VoiceCluster& cluster, const MidiMessage& message)
{
    // Unlinking from the channel and pair lists first keeps NoteOff from finding this cluster
    // again.
    LinkedList<VoiceCluster, &VoiceCluster::channelNoteLink>::Unlink(cluster);
    LinkedList<VoiceCluster, &VoiceCluster::pairNoteLink>::Unlink(cluster);
    const int32_t velocity = ReleaseVelocity(message);

    // In mono play with other keys still held, the voices release and a returning note-on follows
    // for the priority key. It uses the last live velocity capped at 127, or 100 without channel
    // values.
    if (IsMono())
    {
        const std::vector<uint8_t> keys = HeldKeys();
        if (!keys.empty())
        {
            for (ProgramVoice* voice = cluster.voiceList.GetHead(); voice != nullptr;
                 voice = VoiceCluster::VoiceList::Next(*voice))
                voice->NoteReleased(velocity, ProgramVoice::keyReleased);
            const ChannelValues* values = trackData != nullptr ? trackData->GetLiveChannelValues() : nullptr;
            const int32_t lastVelocity =
                values != nullptr ? std::min<int32_t>(values->lastVelocity, 127) : 100;
            const int32_t channel = std::max(0, message.GetChannel());
            NoteOn(NoteOnMessage(channel, PriorityNote(keys), lastVelocity), true);
            return;
        }
    }

    const int32_t note = cluster.noteMessage.GetData1() & 0x7F;
    int32_t holdKind = ProgramVoice::keyReleased;
    // Sostenuto on the key outranks the damper; either one keeps the cluster in a held state
    // instead of releasing it.
    if (sostenutoKeys.test(static_cast<size_t>(note)))
        holdKind = ProgramVoice::heldBySostenuto;
    else if (damperDown)
        holdKind = ProgramVoice::heldByDamper;
    for (ProgramVoice* voice = cluster.voiceList.GetHead(); voice != nullptr;
         voice = VoiceCluster::VoiceList::Next(*voice))
        voice->NoteReleased(velocity, holdKind);
    if (holdKind == ProgramVoice::heldBySostenuto)
        holding.MoveTo(cluster, heldBySostenuto);
    else if (holdKind == ProgramVoice::heldByDamper)
        holding.MoveTo(cluster, heldByDamper);
    else
        ReleaseCluster(cluster, velocity);
}

void TimbreVoiceAllocator::ReleaseCluster(VoiceCluster& cluster, int32_t velocity)
{
    bool kept = false;
    cluster.voiceList.ForEach(
        [&](ProgramVoice& voice)
        {
            // A voice that does not start at note-off and whose note lies in its key zone keeps
            // sounding, and the cluster then moves to keptByHold.
            if (voice.startMode != ProgramVoice::startAtNoteOff && voice.IsNoteInKeyZone())
            {
                kept = true;
                return;
            }
            switch (voice.GetState())
            {
            // For voices not yet started, startNow voices get a note-off before start and
            // startLater voices go back to the pool. A voice in any other mode takes the release
            // velocity and is queued to start now.
            case ProgramVoice::State::Assigned:
            case ProgramVoice::State::NoteOffBeforeStart:
                if (voice.startMode == ProgramVoice::startNow)
                    voice.NoteOffBeforeStart(velocity);
                else if (voice.startMode == ProgramVoice::startLater)
                    FreeVoiceThroughPool(voice);
                else
                {
                    voice.SetReleaseVelocity(velocity);
                    if (ProgramVoicePool* pool = GetPool())
                        pool->QueueStart(voice);
                }
                break;
            case ProgramVoice::State::Playing:
                voice.Release(velocity);
                break;
            default:
                break;
            }
        });
    // Only a cluster owned by this allocator moves between its holding states.
    if (cluster.allocator == this)
        holding.MoveTo(cluster, kept ? keptByHold : released);
}

void TimbreVoiceAllocator::ReleaseHeldCluster(VoiceCluster& cluster)
{
    // The note-on velocity serves as the release velocity, because the key-up velocity is not kept
    // on the cluster.
    const int32_t velocity = cluster.noteMessage.GetData2();
    LinkedList<VoiceCluster, &VoiceCluster::channelNoteLink>::Unlink(cluster);
    LinkedList<VoiceCluster, &VoiceCluster::pairNoteLink>::Unlink(cluster);
    for (ProgramVoice* voice = cluster.voiceList.GetHead(); voice != nullptr;
         voice = VoiceCluster::VoiceList::Next(*voice))
        voice->NoteReleased(velocity, ProgramVoice::keyReleased);
    ReleaseCluster(cluster, velocity);
}

bool TimbreVoiceAllocator::IsBlockedByMonoPriority(int32_t note)
{
    if (!IsMono())
        return false;
    // The held keys exclude the last occurrence of the incoming note, so a lone key is never
    // blocked.
    const std::vector<uint8_t> keys = HeldKeys(note);
    if (keys.empty())
        return false;
    const int32_t lowest = *std::min_element(keys.begin(), keys.end());
    const int32_t highest = *std::max_element(keys.begin(), keys.end());
    Program* program = GetProgram();
    switch (GetMonoPriority())
    {
    // Low priority blocks keys above the lowest held, and high blocks keys below the highest. Duo
    // with legato or ready patches blocks only keys strictly between, so with 60 and 67 held it
    // blocks 64 but not 70; without them it blocks 70 as well.
    case monoPriorityLow:
        return note > lowest;
    case monoPriorityHigh:
        return note < highest;
    case VoiceAssignmentSettings::monoPriorityDuo:
        if (IsMonoLegato() || (program != nullptr && program->CheckAllPatches()))
            return note > lowest && note < highest;
        return note > lowest;
    default:
        return false;
    }
}

//==============================================================================
void TimbreVoiceAllocator::UpdatePedals()
{
    const ChannelValues* values = trackData != nullptr ? trackData->GetLiveChannelValues() : nullptr;
    const bool damper = values != nullptr && values->IsDamperDown();
    const bool sostenuto = values != nullptr && values->IsSostenutoDown();
    // Only a change in either pedal acts. Pressing the damper needs nothing here because
    // KeyReleased reads damperDown.
    if (damper != damperDown)
    {
        damperDown = damper;
        if (!damper)
            DamperReleased();
    }
    if (sostenuto != sostenutoDown)
    {
        sostenutoDown = sostenuto;
        if (sostenuto)
            SostenutoPressed();
        else
            SostenutoReleased();
    }
}

void TimbreVoiceAllocator::DamperReleased()
{
    // With sostenuto down, damper-held clusters on sostenuto keys pass to the sostenuto hold
    // first, and the remaining ones are released.
    if (sostenutoDown)
        holding[heldByDamper].ForEach(
            [this](VoiceCluster& cluster)
            {
                if (sostenutoKeys.test(static_cast<size_t>(cluster.noteMessage.GetData1() & 0x7F)))
                    holding.MoveTo(cluster, heldBySostenuto);
            });
    holding[heldByDamper].ForEach([this](VoiceCluster& cluster) { ReleaseHeldCluster(cluster); });
}

void TimbreVoiceAllocator::SostenutoPressed()
{
    // While the damper is down every key is marked for sostenuto; otherwise only the keys
    // currently held are marked.
    if (damperDown)
    {
        sostenutoKeys.set();
        return;
    }
    sostenutoKeys.reset();
    for (uint8_t key : HeldKeys())
        sostenutoKeys.set(key & 0x7F);
}

void TimbreVoiceAllocator::SostenutoReleased()
{
    sostenutoKeys.reset();
    // Sostenuto-held clusters fall back to the damper hold while the damper is down; otherwise
    // they are released.
    holding[heldBySostenuto].ForEach(
        [this](VoiceCluster& cluster)
        {
            if (damperDown)
                holding.MoveTo(cluster, heldByDamper);
            else
                ReleaseHeldCluster(cluster);
        });
}

//==============================================================================
void TimbreVoiceAllocator::ProcessDelayedStarts()
{
    if (!active)
        return;
    const uint32_t now = GetBlock();
    // Elapsed blocks come from an unsigned difference, so a wrap of the block counter still gives
    // a small positive step.
    const int32_t elapsed = static_cast<int32_t>(now - lastBlock);
    lastBlock = now;
    // A retiring performance starts no more voices; their delays still run out.
    const bool retiring = IsPerformanceInTransition();
    delayedStarts.ForEach(
        [&](ProgramVoice& voice)
        {
            // A voice whose delay has run out stays in the list while its patch is still pending
            // activation or the performance is retiring, and starts on a later call.
            if (!voice.CountDownStartDelay(elapsed))
                return;
            if (voice.patch != nullptr && voice.patch->GetState() == DelayedActivationBase::activationPending)
                return;
            if (retiring)
                return;
            delayedStarts.Remove(voice);
            if (ProgramVoicePool* pool = GetPool())
                pool->QueueStart(voice);
        });
}

//==============================================================================
std::vector<uint8_t> TimbreVoiceAllocator::HeldKeys(int32_t without) const
{
    const ChannelValues* values = trackData != nullptr ? trackData->GetLiveChannelValues() : nullptr;
    std::vector<uint8_t> keys = values != nullptr ? values->heldNotes : std::vector<uint8_t>();
    // Only the last occurrence of without is removed, so held keys 60, 64, 60 without 60 give 60,
    // 64.
    if (without >= 0)
        if (auto found = std::find(keys.rbegin(), keys.rend(), static_cast<uint8_t>(without));
            found != keys.rend())
            keys.erase(std::next(found).base());
    return keys;
}

int32_t TimbreVoiceAllocator::PriorityNote(const std::vector<uint8_t>& keys)
{
    // With no key held the result is 0. Low and duo priority take the lowest key, high takes the
    // highest, and any other mode takes the most recent key at the back.
    if (keys.empty())
        return 0;
    switch (GetMonoPriority())
    {
    case monoPriorityLow:
    case VoiceAssignmentSettings::monoPriorityDuo:
        return *std::min_element(keys.begin(), keys.end());
    case monoPriorityHigh:
        return *std::max_element(keys.begin(), keys.end());
    default:
        return keys.back();
    }
}

bool TimbreVoiceAllocator::IsMono()
{
    Program* program = GetProgram();
    return program != nullptr && program->GetVoiceAssignment().IsMono();
}

int32_t TimbreVoiceAllocator::GetMonoPriority()
{
    Program* program = GetProgram();
    // Without a program the priority reads as last-note.
    return program != nullptr ? IntValue(program->GetVoiceAssignment().GetMonoPriority())
                              : VoiceAssignmentSettings::monoPriorityLast;
}

int32_t TimbreVoiceAllocator::GetMaxNotes()
{
    Program* program = GetProgram();
    // Without a program the limit reads as 0, which the callers treat as no limit.
    return program != nullptr ? IntValue(program->GetVoiceAssignment().GetMaxNumNotes()) : 0;
}

bool TimbreVoiceAllocator::IsSingleTrigger()
{
    Program* program = GetProgram();
    return program != nullptr && IntValue(program->GetVoiceAssignment().GetSingleTrigger()) != 0;
}

bool TimbreVoiceAllocator::IsMonoLegato()
{
    Program* program = GetProgram();
    return program != nullptr && IntValue(program->GetVoiceAssignment().GetMonoLegato()) != 0;
}

} // namespace Corvane
