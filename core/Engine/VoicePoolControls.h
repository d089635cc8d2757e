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
};

} // namespace Corvane
