#pragma once

#include <cstdint>
#include <string>

namespace Corvane
{

/** What the framework needs of the engine's system preferences: the global MIDI channel and the
    performance selected last for the product base; the transition hold time, the aftertouch source
    and the physics modulator's controllers for the sound model; the recall state and the file write for the
   engine's delayed preference write. The system preferences implement it and install it in the engine root.
   The model's settings answer their defaults until the preferences say otherwise.
*/
class SystemPreferencesSource
{
public:
    virtual ~SystemPreferencesSource() = default;

    /** The global MIDI channel, 0 to 15. */
    virtual int32_t GetGlobalMidiChannel() = 0;

    /** The preferences' global channel kept to 0..15, for a channel nibble; 0 without preferences. */
    static int32_t GlobalMidiChannelOf(SystemPreferencesSource* preferences);

    /** The database row id of the "Last Selected Performance". */
    virtual int64_t GetLastSelectedPerformance() = 0;

    /** "ZQJ Hold Time" in engine blocks: how long a released performance sounds on before it fades.
        The default is 5 seconds.
    */
    virtual int32_t GetZqjHoldTimeInBlocks() { return 3750; }

    /** "Aftertouch Source": 0 off, 1 channel, 2 poly, 3 channel and poly (the default). */
    virtual int32_t GetAftertouchSource() { return 3; }

    /** "Orbik Physics CC Assignment" as its internal index: the controllers that steer the physics
        modulator, 0 "None" (the default) to 5 "18-19 + SysEx".
    */
    virtual int32_t GetOrbikPhysicsCcAssignment() { return 0; }

    /** True while the preferences take values from a file or their defaults: changes made then are
        not written back.
    */
    virtual bool IsRecalling() { return false; }

    /** Writes the preferences to their file; the engine calls it once a burst of changes is over.
        False when they could not be saved.
    */
    virtual bool WritePreferences() { return true; }

    /** Told by the engine as the last step of its start. */
    virtual void EngineStarted() {}

    /** Hands the debug settings' voice-stealing switches to the voice pool and the system cost; the
        engine calls it as it starts, before the preferences are read.
    */
    virtual void ApplyStealingSwitches() {}

    /** Turns the debug setting "Enable Progress" on; the engine calls it once the preferences are
        read, so that a stored "off" lasts until the next start only.
    */
    virtual void EnableProgress() {}

    /** The debug setting "Always Load Original Program": a selected performance reloads its programs
        from their rows. Off by default.
    */
    virtual bool AlwaysLoadsOriginalProgram() { return false; }

    /** "Server Name": the name under which the engine's server is announced; empty by default. */
    virtual std::string GetServerName() { return {}; }

    /** "CMT ID", 0 to 255: the instrument's byte in the keys of its voices. 0 by default. */
    virtual int32_t GetCmtId() { return 0; }

    /** "Master Tune" in semitones, which every voice's pitch follows; 0 by default. */
    virtual float GetMasterTuneSemitones() { return 0.0f; }
};

} // namespace Corvane
