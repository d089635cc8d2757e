#pragma once

#include <cstdint>

namespace Corvane
{

class ModulationSourceData;

/** What modulators use of a sounding voice: the voice vector it plays in and its lane there (its
    index in the vector modulo 4).
*/
class Voice
{
public:
    virtual ~Voice() = default;

    /** The voice vector, as the data its modulators read. */
    virtual ModulationSourceData* GetVoiceVector() = 0;

    /** The 8-bit key that picks the voice's variations, set when it starts; 0 here. */
    virtual uint8_t GetVariationKey() const { return 0; }

    /** Whether the voice's note belongs to a voice group; false here. */
    virtual bool HasVoiceGroupKey() const { return false; }

    /** The patch's test whether the voice takes a retrigger of the given kind; true here. */
    virtual bool TestVoice(int32_t /*kind*/) { return true; }

    /** The pan side of the voice among its note's unison voices (-1, 0 or +1); 0 here. */
    virtual int8_t GetSpreadSide() const { return 0; }

    /** 0 to 3. */
    virtual int32_t GetLane() const = 0;

    /** How the voice started: 2 when the key-off started it (no note-off follows); 0 here, a
        note-on.
    */
    virtual int32_t GetStartMode() const { return 0; }

    /** Whether the voice's note is inside its patch's key zone; true here. */
    virtual bool IsNoteInKeyZone() const { return true; }

    /** Whether the voice is in its playing state (it started and has not ended); true here. */
    virtual bool IsPlaying() const { return true; }
};

} // namespace Corvane
