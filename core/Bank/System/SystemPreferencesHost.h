#pragma once

#include <string>

namespace Corvane
{

/** What the system preferences ask of the engine that holds them: resets of the performances that
    sound in the two transition slots, and the server's name. The engine implements it and hands it
    to its preferences (SystemPreferences::SetHost); without one these requests do nothing.

    The performance resets are called on the engine thread, between blocks.
*/
class SystemPreferencesHost
{
public:
    virtual ~SystemPreferencesHost() = default;

    /** Ends the play state (held notes, sounding voices) of the performance in each transition slot
        that holds one: local control was switched off, so notes the keyboard started may never end.
    */
    virtual void ResetPlayState() = 0;

    /** Clears the poly pressure of the performance in each transition slot that holds one: the keys
        it was reported for no longer match the notes that sound.
    */
    virtual void ClearPolyPressure() = 0;

    /** Resets each transition slot's physics-modulator controller state and clears its physics MIDI
        flag: the controllers that steer the ball changed.
    */
    virtual void ResetOrbikPhysicsMidiState() = 0;

    /** Hands the name to the server, when the engine runs one. */
    virtual void SetServerName(const std::string& name) = 0;
};

} // namespace Corvane
