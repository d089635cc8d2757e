#pragma once

#include "Parameter/Signal/ModulationSourceData.h"

#include <cstddef>
#include <cstdint>

namespace Corvane
{

class EnvelopeMacroModifiers;
class Voice;
struct VoiceModulatorEntry;

/** Four sounding voices that the engine processes together, one per lane, as the sound model sees
    them: the data their modulation sources read, and the voice of each lane. Held transition sounds
    hand their voices over to a vector when the engine needs voices.
*/
class SoundingVoiceVector : public ModulationSourceData
{
public:
    static constexpr int32_t numLanes = 4;

    /** The voice of a lane (0 to 3), null when the lane has none. */
    virtual Voice* GetVoice(int32_t lane) const = 0;

    /** The envelope macros of the program the voices play; none here. */
    virtual const EnvelopeMacroModifiers* GetMacroModifiers() const { return nullptr; }

    /** Whether envelopes read the macros' previous values; false here. */
    virtual bool UsesPreviousMacroValues() const { return false; }

    /** The entry of the voice modulator slot at the index (0 to 31) in the vector's lane block; null
        here.
    */
    virtual VoiceModulatorEntry* GetVoiceModulatorEntry(int32_t /*index*/) const { return nullptr; }

    /** Each voice's random pan position (-1 .. +1); 0 here. */
    virtual FloatLanes GetRandomPanValues() const { return {}; }

    /** Each voice's output gain; 1.0 here, for vectors that have none. */
    virtual FloatLanes GetVoiceOutputGains() const { return AllLanes(1.0f); }

    /** How far a unison voice's spread side moves its pan, from its patch; 0 here, for none. */
    virtual float GetSpreadFactor() const { return 0.0f; }

    /** -1 for the lanes whose voices sound, 0 for the others; here the lanes that have a voice. */
    virtual IntLanes GetActiveLaneMask() const
    {
        IntLanes mask{};
        for (int32_t lane = 0; lane < numLanes; ++lane)
            mask[static_cast<size_t>(lane)] = GetVoice(lane) != nullptr ? -1 : 0;
        return mask;
    }

    /** The data as a voice vector; null for other data (channel values). */
    static const SoundingVoiceVector* From(const ModulationSourceData* data)
    {
        return dynamic_cast<const SoundingVoiceVector*>(data);
    }
};

} // namespace Corvane
