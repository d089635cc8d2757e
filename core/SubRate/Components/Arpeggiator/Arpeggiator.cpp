/*
 * Drives one arpeggiator: key events go to the engine core, which queues note events in the
 * owner's shared event pool, and each Advance or NoteOff flushes that queue into the note table,
 * which sounds the notes through the owner. Settings are edited in a pending copy and copied to
 * the applied one, which the core is given, only when Advance starts. Without an owner nothing
 * sounds and every flush answers 1 tick.
 */
#include "SubRate/Components/Arpeggiator/Arpeggiator.h"

#include "MIDI/Message/MidiMessage.h"
#include "MIDI/Message/MidiNumbers.h"
#include "SubRate/Components/Arpeggiator/ArpEventPool.h"
#include "SubRate/Components/Arpeggiator/ArpeggiatorOwner.h"

#include <limits>

namespace Corvane
{

namespace
{

constexpr uint32_t everyNote = std::numeric_limits<uint32_t>::max();

} // namespace

Arpeggiator::Arpeggiator()
    : applied(pending)
{
    noteTable.Clear();
    // With no owner set yet, this sends nothing.
    ReleaseAllNotes(); // nothing sounds yet
    core.InstallSettings(&applied);
}

void Arpeggiator::SetOwner(ArpeggiatorOwner* newOwner)
{
    owner = newOwner;
    noteTable.SetOwner(newOwner);
    core.SetOwner(newOwner);
}

void Arpeggiator::SetTicksPerQuarter(int32_t q)
{
    ticksPerQuarter = q;
    core.Init(q, false);
    noteTable.Clear();
}

void Arpeggiator::Start()
{
    if (started != 0)
        return;
    core.Init(ticksPerQuarter, false);
    noteTable.Clear();
    core.MarkRestart();
    ReleaseAllNotes();
    core.Reset(false, 0);
    started = 1;
}

void Arpeggiator::Stop()
{
    if (started == 0)
        return;
    ReleaseAllNotes();
    core.Init(ticksPerQuarter, false);
    noteTable.Clear();
    started = 0;
}

void Arpeggiator::ReleaseAndReset(bool release, bool force)
{
    if (release)
        ReleaseAllNotes();
    core.Reset(force, 0);
}

uint32_t Arpeggiator::Advance(int32_t ticks, int64_t hostPosition, int32_t hostTicksPerQuarter, bool resync)
{
    ApplyPendingSettings();
    if (resync)
    {
        core.AddAllNotesOffEvent(1);
        resyncPending = 0;
        core.SyncToPosition(hostPosition, hostTicksPerQuarter, false);
        ticks = 0;
    }
    core.ProcessStep(ticks, started != 0, 0);
    return Flush();
}

bool Arpeggiator::NoteOn(int32_t key, int32_t velocity, bool& restarted, int32_t engineSlot,
                         double& pendingSyncOffset)
{
    restarted = false;
    // Bytes from a remote client must not index the per-key tables.
    if (!MidiMessage::IsDataByte(key) || !MidiMessage::IsDataByte(velocity))
        return false;
    if (velocity == 0)
        return NoteOff(key, Midi::impliedReleaseVelocity);

    if (!core.IsInKeyZone(key) || !core.IsInVelocityZone(velocity))
    {
        core.AddPassedNote(key); // it sounds directly, and so will its note-off
        return true;
    }

    bool restart = false;
    bool syncRequest = false;
    core.NoteOn(key, velocity, restart, syncRequest);
    if (syncRequest)
    {
        double offset = 0.0;
        if (owner != nullptr && owner->QueryArpeggiatorSyncOffset(
                                    ArpStep::GetStepLengthInClocks(applied.resolution), engineSlot, offset))
            pendingSyncOffset = offset;
        // The restart happens even when no offset comes back; pendingSyncOffset is then left as it
        // was.
        restart = true;
    }
    if (restart)
    {
        if (core.IsRestartPending())
            resyncPending = 1;
        // Sounding notes end before Reset puts the pattern back.
        ReleaseAllNotes();
        core.ClearRestartPending();
        core.Reset(true, 0); // the pattern starts again at step 0 with the next Advance
        restarted = true;
    }

    if (started != 0 && applied.keyboard == 0)
        return false; // the arpeggiator plays it
    core.AddPassedNote(key);
    return true;
}

bool Arpeggiator::NoteOff(int32_t key, int32_t releaseVelocity)
{
    if (!MidiMessage::IsDataByte(key) || !MidiMessage::IsDataByte(releaseVelocity))
        return false;
    const bool passes = core.NoteOff(key, releaseVelocity, started != 0);
    // Flushing here plays at once any events the core queued for the release, instead of waiting
    // for the next Advance.
    Flush();
    return passes;
}

void Arpeggiator::ApplyPendingSettings()
{
    if (pending.changed == 0)
        return;
    applied = pending;
    ReleaseAllNotes();
    core.InstallSettings(&applied); // applies the resolution again
    pending.changed = 0;
}

void Arpeggiator::ReleaseAllNotes()
{
    // Notes are released only once the core reports itself configured; otherwise the table is left
    // as it is.
    noteTable.ReleaseUntil(everyNote, core.IsConfigured() ? 1 : 0);
}

uint32_t Arpeggiator::Flush()
{
    if (owner == nullptr)
        return 1;
    return owner->GetArpEventPool().Flush(noteTable, core);
}

} // namespace Corvane
