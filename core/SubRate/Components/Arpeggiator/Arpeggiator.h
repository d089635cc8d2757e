#pragma once

#include "SubRate/Components/Arpeggiator/ArpEngine.h"
#include "SubRate/Components/Arpeggiator/ArpNoteTable.h"
#include "SubRate/Components/Arpeggiator/ArpSettings.h"

#include <cstdint>

namespace Corvane
{

class ArpeggiatorOwner;

/** An arpeggiator as its slot drives it: the engine core, the notes it sounds, the pending and the
    applied settings, and whether it runs.

    The slot calls it on a key event and whenever the ticks that the last Advance returned have
    passed; the arpeggiator plays the core's events through the owner (note-ons and note-offs) and
    answers how long it may sleep. Engine thread only.
*/
class Arpeggiator
{
public:
    Arpeggiator();
    virtual ~Arpeggiator() = default;

    /** The owner of the arpeggiator, its note table and its core. */
    void SetOwner(ArpeggiatorOwner* newOwner);

    /** Rebuilds the step lengths for q ticks per quarter note and forgets the keys and notes. */
    void SetTicksPerQuarter(int32_t q);

    /** Forgets the keys and arms a restart for the next key; nothing when running. */
    void Start();

    /** Ends every sounding note and forgets the keys; nothing when stopped. */
    void Stop();

    /** Ends the sounding notes when release, then puts the clock back (to its start when force). */
    void ReleaseAndReset(bool release, bool force);

    /** Applies the pending settings, moves the clock on by ticks (or, with resync, to the host
        position) and plays what is due; returns the ticks until it must run again (at least 1).
    */
    uint32_t Advance(int32_t ticks, int64_t hostPosition, int32_t hostTicksPerQuarter, bool resync);

    /** Takes a key; true when the note-on is to reach the sound too. restarted: the pattern starts
        again (with the next Advance); pendingSyncOffset: a start offset in MIDI clocks that the
        performance in the engine slot supplied. A key or velocity that is not a data byte is
        dropped (false); velocity 0 is a note-off.
    */
    bool NoteOn(int32_t key, int32_t velocity, bool& restarted, int32_t engineSlot,
                double& pendingSyncOffset);

    /** Releases a key; true when the note-off is to reach the sound too. */
    bool NoteOff(int32_t key, int32_t releaseVelocity);

    /** When the pending settings changed: applies them, ending every sounding note. */
    void ApplyPendingSettings();

    ArpSettings& GetPendingSettings() { return pending; }
    const ArpSettings& GetAppliedSettings() const { return applied; }
    bool IsStarted() const { return started != 0; }
    ArpEngine& GetCore() { return core; }
    ArpNoteTable& GetNoteTable() { return noteTable; }

private:
    void ReleaseAllNotes();
    uint32_t Flush();

    ArpEngine core;
    ArpNoteTable noteTable;
    ArpeggiatorOwner* owner = nullptr;
    uint8_t started = 0;
    int32_t ticksPerQuarter = ArpStep::defaultTicksPerQuarter;
    ArpSettings pending;
    ArpSettings applied;
    uint8_t resyncPending = 0;
};

} // namespace Corvane
