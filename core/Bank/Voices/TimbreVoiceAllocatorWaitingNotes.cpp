#include "Bank/Voices/TimbreVoiceAllocator.h"

#include "Bank/Voices/TimbreVoiceAllocatorList.h"
#include "Engine/Cost/SubrateEventProcessor.h"
#include "Engine/Engine.h"
#include "Engine/EngineContext.h"
#include "Object/Threads/CycleCounter.h"

// The note-ons that wait for a later block: while the sound comes in or its performance retires,
// while the pool steals voices for them, and behind other sounds' notes that wait. A release of a
// waiting note's key waits with the note; it never needs room of its own. A block with no time left to
// start notes ends the ones whose key is up, unstarted.

namespace Corvane
{

void TimbreVoiceAllocator::ProcessDeferredEvents()
{
    if (!active)
        return;
    ReleasePendingNotes();
    if (IsDeferring() || IsPerformanceInTransition())
        return;
    const uint32_t now = GetBlock();
    Engine* engine = engineContext != nullptr ? engineContext->GetEngine() : nullptr;
    const SubrateEventProcessor* processor = engine != nullptr ? engine->GetSubrateEventProcessor() : nullptr;
    const uint64_t deadline = processor != nullptr ? processor->GetAllocationDeadline() : 0;
    while (deferredCount > 0)
    {
        NoteEvent& event = DeferredAt(0);
        if (static_cast<int32_t>(event.block - now) >= 0)
            break;
        if (deadline != 0 && CycleCounter::Now() >= deadline)
        {
            // No time left in this block to start notes, but ending one whose key is up costs
            // nothing: blocks that run out of time one after another would keep it waiting for good.
            DropReleasedWaitingNotes();
            break;
        }
        // A note that must wait longer keeps its place, ahead of the notes that came after it.
        if (!TakeWaitingNoteOn(event))
            break;
    }
}

bool TimbreVoiceAllocator::TakeWaitingNoteOn(NoteEvent& head)
{
    if (!head.prepared)
    {
        if (IsBlockedByMonoPriority(head.message.GetData1()))
        {
            PopDeferredNoteOn();
            return true;
        }
        // Prepared now, as on arrival; the notes that wait in the other sounds do not hold it back.
        const bool keyUp = head.keyUp;
        const MidiMessage noteOff = head.noteOff;
        const uint32_t block = head.block;
        const NoteOnStep step = PrepareNoteOn(head.message, head.returning, scratch);
        if (step == NoteOnStep::wait)
        {
            head = scratch;
            head.block = block;
            head.keyUp = keyUp;
            head.noteOff = noteOff;
            return false;
        }
        PopDeferredNoteOn();
        if (step == NoteOnStep::start)
        {
            VoiceCluster* cluster = StartNote(scratch);
            if (keyUp && cluster != nullptr)
                QueueRelease(cluster, noteOff);
        }
        else if (step == NoteOnStep::restarted && keyUp)
            QueueRelease(nullptr, noteOff);
        return true;
    }
    if (!head.reserved)
    {
        // A note that waited for stolen voices asks the pool again.
        const ReservationAnswer answer = Reserve(head);
        if (answer == ReservationAnswer::wait)
            return false;
        if (answer == ReservationAnswer::restarted)
        {
            ReturnRecords(head);
            const bool keyUp = head.keyUp;
            const MidiMessage noteOff = head.noteOff;
            PopDeferredNoteOn();
            if (keyUp)
                QueueRelease(nullptr, noteOff);
            return true;
        }
    }
    scratch = head;
    PopDeferredNoteOn();
    VoiceCluster* cluster = StartNote(scratch);
    if (scratch.keyUp && cluster != nullptr)
        QueueRelease(cluster, scratch.noteOff);
    return true;
}

void TimbreVoiceAllocator::PopDeferredNoteOn()
{
    deferredFirst = (deferredFirst + 1) % maxDeferredEvents;
    --deferredCount;
    if (TimbreVoiceAllocatorList* list = GetList())
        list->AddPendingNoteOns(-1);
}

bool TimbreVoiceAllocator::PushDeferred(const NoteEvent& event)
{
    if (deferredCount >= maxDeferredEvents)
        return false;
    NoteEvent& slot =
        deferredEvents[static_cast<size_t>((deferredFirst + deferredCount) % maxDeferredEvents)];
    slot.block = event.block;
    slot.message = event.message;
    slot.legato = event.legato;
    slot.returning = event.returning;
    slot.keyUp = event.keyUp;
    slot.noteOff = event.noteOff;
    slot.prepared = event.prepared;
    slot.reserved = event.reserved;
    slot.record = event.record;
    slot.noteEntries = event.noteEntries;
    slot.noteEntryCount = event.noteEntryCount;
    ++deferredCount;
    return true;
}

void TimbreVoiceAllocator::DropDeferredEvents()
{
    while (deferredCount > 0)
    {
        NoteEvent& event = DeferredAt(0);
        deferredFirst = (deferredFirst + 1) % maxDeferredEvents;
        --deferredCount;
        LetGoOfWaitingNote(event);
    }
    deferredFirst = 0;
}

void TimbreVoiceAllocator::DropReleasedWaitingNotes()
{
    int32_t kept = 0;
    for (int32_t i = 0; i < deferredCount; ++i)
    {
        NoteEvent& waiting = DeferredAt(i);
        if (waiting.keyUp)
            LetGoOfWaitingNote(waiting);
        else
        {
            if (kept != i)
                DeferredAt(kept) = waiting;
            ++kept;
        }
    }
    deferredCount = kept;
}

void TimbreVoiceAllocator::LetGoOfWaitingNote(NoteEvent& event)
{
    if (TimbreVoiceAllocatorList* list = GetList())
        list->AddPendingNoteOns(-1);
    if (event.prepared)
        ReturnRecords(event);
    event.prepared = false;
    event.reserved = false;
}

void TimbreVoiceAllocator::ForgetPreparedNotes()
{
    for (int32_t i = 0; i < deferredCount; ++i)
    {
        NoteEvent& waiting = DeferredAt(i);
        if (!waiting.prepared)
            continue;
        // Its records and what the pool reserved go back while the patches still exist.
        ReturnRecords(waiting);
        waiting.prepared = false;
        waiting.reserved = false;
    }
}

TimbreVoiceAllocator::NoteEvent& TimbreVoiceAllocator::DeferredAt(int32_t position)
{
    return deferredEvents[static_cast<size_t>((deferredFirst + position) % maxDeferredEvents)];
}

//==============================================================================
void TimbreVoiceAllocator::ReleaseWaitingNoteOn(const MidiMessage& message)
{
    // The key's oldest note-on that waits without a release is the one this release ends; it needs
    // no room of its own, so that no release is ever lost.
    for (int32_t i = 0; i < deferredCount; ++i)
    {
        NoteEvent& waiting = DeferredAt(i);
        if (!waiting.keyUp && waiting.message.GetChannel() == message.GetChannel() &&
            waiting.message.GetData1() == message.GetData1())
        {
            waiting.keyUp = true;
            waiting.noteOff = message;
            return;
        }
    }
}

void TimbreVoiceAllocator::QueueRelease(VoiceCluster* cluster, const MidiMessage& noteOff)
{
    // Its key is already up: no later release may take it for its own.
    if (cluster != nullptr)
    {
        LinkedList<VoiceCluster, &VoiceCluster::channelNoteLink>::Unlink(*cluster);
        LinkedList<VoiceCluster, &VoiceCluster::pairNoteLink>::Unlink(*cluster);
    }
    const PendingRelease release{cluster, cluster != nullptr ? cluster->startBlock : 0, GetBlock(), noteOff};
    if (pendingReleases.size() < pendingReleases.capacity())
        pendingReleases.push_back(release);
    else
        Release(release);
}

void TimbreVoiceAllocator::ReleasePendingNotes()
{
    const uint32_t now = GetBlock();
    size_t kept = 0;
    for (size_t i = 0; i < pendingReleases.size(); ++i)
    {
        // A release made in this block waits for the next: the note sounds for one block at least.
        if (static_cast<int32_t>(pendingReleases[i].block - now) >= 0)
            pendingReleases[kept++] = pendingReleases[i];
        else
            Release(pendingReleases[i]);
    }
    pendingReleases.resize(kept);
}

void TimbreVoiceAllocator::Release(const PendingRelease& release)
{
    VoiceCluster* cluster = release.cluster;
    if (cluster == nullptr)
    {
        // A restart took the note over: the key's first cluster goes, as a release of the key would.
        NoteOff(release.noteOff, false);
        return;
    }
    // Unless the cluster went meanwhile (stolen, cut, freed, or restarted for another key).
    if (cluster->allocator == this && holding.IndexOf(*cluster) == keyDown &&
        cluster->startBlock == release.startBlock && cluster->channelNoteLink.list == nullptr)
        KeyReleased(*cluster, release.noteOff);
}

} // namespace Corvane
