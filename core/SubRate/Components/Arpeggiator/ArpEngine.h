#pragma once

#include "SubRate/Components/Arpeggiator/ArpSettings.h"
#include "SubRate/Components/Arpeggiator/ArpStep.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace Corvane
{

class ArpeggiatorOwner;
struct ArpEvent;
struct ArpNote;

/** A record that shortens or stretches the gate, the velocity and the step length of every step,
    in 1/64 units; nothing installs one yet.
*/
struct ArpStepModulation
{
    int8_t gate = 0;
    int8_t velocity = 0;
    int8_t unused = 0;
    int8_t stepLength = 0;
};

/** The note-choosing core of an arpeggiator: it keeps the held (and, with latch, the released) keys
    in play order, runs the step clock, and at every step picks the next note by the mode across the
    octaves, with its velocity and gate end.

    It has no time of its own and sends nothing: its arpeggiator advances it by ticks, and it queues
    its notes, release markers and rewinds in the owner's event pool for the arpeggiator to play.
    Engine thread only. Keys and velocities that are not MIDI data bytes (0 to 127) are ignored.
*/
class ArpEngine
{
public:
    ArpEngine();
    virtual ~ArpEngine() = default;

    void SetOwner(ArpeggiatorOwner* newOwner) { owner = newOwner; }

    /** Seeds the shared random generator from the clock and forgets every key; unless keepTiming,
        also rebuilds the step lengths for q ticks per quarter note, at "1/16".
    */
    void Init(int32_t q, bool keepTiming);

    /** Empties the play order and the key table, octave 0 going up. */
    void ResetNoteLists();

    /** Plays by the settings from now on (null: none, and events carry the flag 0), with the step
        length shortened by the record's step-length byte.
    */
    void InstallSettings(const ArpSettings* newSettings, const ArpStepModulation* modulation = nullptr);

    /** Puts the clock back by `back` ticks (to -1 when that is before 0, or when forced): the next
        advance plays step 0 at once.
    */
    void Reset(bool force, int32_t back);

    /** The next new key restarts the pattern. */
    void MarkRestart();

    /** Takes a key that lies in the zone. restart: the pattern is to start again; syncRequest: the
        first key of a synchronised pattern.
    */
    void NoteOn(int32_t key, int32_t velocity, bool& restart, bool& syncRequest);

    /** Releases a key; true when the note-off is to reach the sound too. */
    bool NoteOff(int32_t key, int32_t velocity, bool started);

    bool IsInKeyZone(int32_t key) const;
    bool IsInVelocityZone(int32_t velocity) const;

    /** Moves the clock on by ticks and plays the step when it is due; the clock's answer. */
    ArpStep::Result ProcessStep(int32_t ticks, bool started, uint8_t value);

    /** Puts the clock at a host position (in host ticks per quarter note) within the current cycle,
        or at the start.
    */
    void SyncToPosition(int64_t position, int32_t hostTicksPerQuarter, bool toStart);

    /** Queues a note that releases everything the arpeggiator sounds. */
    void AddAllNotesOffEvent(uint8_t flag);

    /** Counts a note-on that passed to the sound, so that its note-off passes too. */
    void AddPassedNote(int32_t key);

    /** Drops every key of the play order that is not held. */
    void PurgeReleasedKeys();

    const ArpStep& GetStep() const { return step; }
    const ArpSettings& GetSettings() const { return settings != nullptr ? *settings : defaultSettings; }
    bool IsConfigured() const { return configured != 0; }
    bool IsRestartPending() const { return restartPending != 0; }
    void ClearRestartPending() { restartPending = 0; }

    int32_t GetOrderCount() const { return orderCount; }
    int32_t GetOrderKey(int32_t index) const { return order[static_cast<std::size_t>(index)]; }
    int32_t GetHeldCount() const { return heldCount; }
    int32_t GetKeyVelocity(int32_t key) const { return keyVelocity[static_cast<std::size_t>(key)]; }
    int32_t GetPassCount(int32_t key) const { return passCount[static_cast<std::size_t>(key)]; }

    /** Whether a number can be a MIDI key or velocity (a data byte: bit 7 clear). */
    static bool IsDataByte(int32_t value) { return (value & ~0x7F) == 0; }

    static constexpr int32_t numKeys = 128;

    /** Engine blocks (about 49 ms) within which latched keys build one chord. */
    static constexpr uint32_t latchWindow = 37;

private:
    void InsertKey(int32_t key);
    void RemoveKey(int32_t key);

    int32_t GetNextStepTick() const;
    void AdvanceStep();

    /** The keys in the order, the step count and the highest octave, as every mode reads them. */
    struct StepPosition
    {
        uint32_t keys;
        uint32_t counter;
        int32_t octaves;
    };
    StepPosition GetStepPosition() const;

    void RunStep(int32_t stepTick);
    void StepUp(int32_t stepTick);
    void StepDown(int32_t stepTick);
    void StepAlt(int32_t stepTick, bool turningPointsOnce);
    void StepRandom(int32_t stepTick);
    void PlayKey(int32_t key, int32_t stepTick);
    void RewindCycle(int32_t period, int32_t stepTick);

    /** A new event in the owner's pool; null without an owner. */
    ArpEvent* QueueEvent(uint8_t type, int32_t tick, uint8_t flag);
    void AddNoteEvent(const ArpNote& note, int32_t tick, uint8_t velocity);
    void AddReleaseMarker(int32_t tick);
    void AddRewindEvent(int32_t tick);

    static uint16_t NextRandom();

    ArpeggiatorOwner* owner = nullptr;
    uint8_t restartPending = 1;
    std::array<uint8_t, numKeys> passCount{};
    ArpStep step;
    int32_t octave = 0;
    int32_t octaveDirection = 0;
    std::array<int8_t, numKeys> order{};
    int32_t orderCount = 0;

    /** -1 never held since the last reset; 1 to 127 held with that velocity; negative with the
        velocity in the low 7 bits once released.
    */
    std::array<int8_t, numKeys> keyVelocity{};
    int32_t heldCount = 0;
    const ArpSettings* settings = nullptr;
    const ArpStepModulation* stepModulation = nullptr;
    uint8_t configured = 0;
    uint8_t lastValue = 0;
    uint8_t previousLatch = 0;
    uint8_t releasedWhileLatched = 0;
    uint32_t lastNoteOnBlock = 0;

    static const ArpSettings defaultSettings;

    /** The one random sequence that every arpeggiator draws from. */
    static uint16_t randomState;
};

} // namespace Corvane
