#pragma once

#include <cstdint>

namespace Corvane
{

class ModulationSourceData;
struct FixedModulationBlock;

/** What the value and fixed-modulation lanes of a step generator reach in a voice beyond the
    generator's own outputs: the pitch inputs, the fixed-modulation block, the vector controllers
    and the volume-lane gain.

    The voice model implements it; the lanes only call it on the synthesis thread of the voice.
    voices and lane name the voice as the generator passes it.
*/
class ValueLaneVoiceTargets
{
public:
    virtual ~ValueLaneVoiceTargets() = default;

    /** The pitch offset of the voice's current sound source, in semitones; a source without a
        pitch input ignores it.
    */
    virtual void SetSourcePitch(const ModulationSourceData* voices, int32_t lane, float semitones) = 0;

    /** The pitch offset of the voice's own pitch component, in semitones; a voice without one
        ignores it.
    */
    virtual void SetVoicePitch(const ModulationSourceData* voices, int32_t lane, float semitones) = 0;

    /** The voice's fixed-modulation block; null when the voice model has none. */
    virtual FixedModulationBlock* GetFixedModulationBlock(const ModulationSourceData* voices,
                                                          int32_t lane) = 0;

    /** The voice's vector X or Y controller, 0 to 127 (64 the centre). */
    virtual int32_t GetVectorController(const ModulationSourceData* voices, int32_t lane, bool y) = 0;

    /** The volume-lane gain of the note's active voice in its patch's value block, which the
        volume lane writes; null when the patch keeps no such block.
    */
    virtual float* GetVolumeLaneGain(const ModulationSourceData*, int32_t) { return nullptr; }
};

} // namespace Corvane
