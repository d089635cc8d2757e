#pragma once

#include <cstdint>

namespace Corvane
{

/** The voice pool's switches and counts as the debug settings and the meters reach them. The voice
    pool implements it and installs itself with the engine root; without one the settings change
    nothing and the meters read 0.
*/
class VoicePoolControls
{
public:
    virtual ~VoicePoolControls() = default;

    /** The most voices started in one block. */
    virtual int32_t GetMaxVoicesToStart() const = 0;
    virtual void SetMaxVoicesToStart(int32_t voices) = 0;

    virtual void SetPredictiveStealingEnabled(bool enabled) = 0;
    virtual void SetBalancedAllocationEnabled(bool enabled) = 0;

    /** The synthesis thread every voice vector goes to; -1 for none. */
    virtual void SetForcedSynthesisThread(int32_t thread) = 0;

    //==============================================================================
    // The counts the meters show, read without locks from the shared timer thread.

    /** Voices in use that no longer wait in the start queue. */
    virtual int32_t GetSoundingVoiceCount() const = 0;

    /** The voice weights of the started voices, summed. */
    virtual int32_t GetStartedVoiceWeight() const = 0;

    virtual int32_t GetVoiceVectorsInUse() const = 0;

    /** Whether the voice vector (0 .. maximum voices / 4 - 1) is active; thread is the synthesis
        thread it was last assigned to, -1 for none.
    */
    virtual bool GetVoiceVectorAssignment(int32_t vector, int32_t& thread) const = 0;
};

} // namespace Corvane
