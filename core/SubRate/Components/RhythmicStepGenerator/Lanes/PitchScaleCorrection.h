#pragma once

#include <cstdint>

namespace Corvane
{

/** Snaps the pitch offsets of the pitch lanes to a scale: each of the 26 scale types (in the order
    of the "Scale Type" list, not their stored numbers) moves each pitch class above the base key
    by a whole number of semitones onto the scale.
*/
class PitchScaleCorrection
{
public:
    static constexpr int32_t numScaleTypes = 26;

    /** The correction in semitones for a pitch class 0 to 11 above the base key; 0 outside the
        table.
    */
    static int32_t GetCorrection(int32_t scaleType, int32_t pitchClass);

    /** A pitch offset (1/65536 semitone) snapped for the voice's note and the base key: the pitch
        class of the offset rounded to a semitone, counted up from the key, takes its correction.
    */
    static double Snap(double pitch, int32_t noteNumber, int32_t baseKey, int32_t scaleType);

    /** Pitch offsets count 1/65536 semitone. */
    static constexpr double unitsPerSemitone = 65536.0;
};

} // namespace Corvane
