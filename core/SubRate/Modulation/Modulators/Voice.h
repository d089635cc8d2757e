#pragma once

#include <cstdint>

namespace Corvane
{

class ModulationSourceData;
struct VoiceNoteRecord;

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

    /** Whether the voice is past its playing state: releasing, fast releasing or finished; false
        here.
    */
    virtual bool IsReleased() const { return false; }

    /** The note the voice plays, and the note it is paired with (its own when none); 60 here. */
    virtual int32_t GetNoteNumber() const { return 60; }
    virtual int32_t GetPairNoteNumber() const { return GetNoteNumber(); }

    /** The tuning offset, in semitones, of the scale the voice plays for a key (the floor of its
        sloped note); the owner takes off the transposes its scale does not follow. 0 here.
    */
    virtual float GetScaleOffset(int32_t /*key*/) const { return 0.0f; }

    /** The random pitch offset of the voice's note, in semitones: its program's random pitch range
        times its cluster's random value; 0 here.
    */
    virtual float GetRandomPitchOffset() const { return 0.0f; }

    /** The voice's unison spread curve: ten points in 1/16384, or null for a voice outside a stack;
        null here.
    */
    virtual const int16_t* GetUnisonCurve() const { return nullptr; }

    /** The note record the voice plays, with its gains; null here. */
    virtual VoiceNoteRecord* GetNoteRecord() const { return nullptr; }

    /** Whether the voice's program assigns its voices mono; false here. */
    virtual bool IsMonoAssigned() const { return false; }

    /** Whether the voice's patch lets the damper pedal stretch its release (the patch takes half
        damper, and its "Half Damper" is on); false here.
    */
    virtual bool IsReleaseStretchedByDamper() const { return false; }

    /** What an amp envelope carries over into the voice from the sound it continues, 0 to 1; 0 or
        less when there is none, as here.
    */
    virtual float GetCarryOverLevel() const { return 0.0f; }
};

} // namespace Corvane
