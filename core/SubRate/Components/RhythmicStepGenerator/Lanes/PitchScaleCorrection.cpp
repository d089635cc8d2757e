#include "SubRate/Components/RhythmicStepGenerator/Lanes/PitchScaleCorrection.h"

#include <array>
#include <cmath>

namespace Corvane
{

namespace
{

using Corrections = std::array<int8_t, 12>;

// Indexed by the "Scale Type" value (list order).
constexpr std::array<Corrections, PitchScaleCorrection::numScaleTypes> corrections{{
    {0, -1, 0, 1, 0, 0, 1, 0, 1, 0, 1, 0},      // Major
    {0, -1, 0, 0, -1, 0, 1, 0, 0, -1, 0, -1},   // Minor
    {0, -1, 0, 1, 0, 0, 1, 0, 0, -1, 1, 0},     // Harmonic major
    {0, -1, 0, 0, -1, 0, 1, 0, 0, -1, 1, 0},    // Harmonic minor
    {0, -1, 0, 0, -1, 0, 1, 0, 1, 0, 1, 0},     // Melodic minor
    {0, -1, 0, 0, -1, 0, 1, 0, 1, 0, 0, -1},    // Dorian
    {0, 0, 1, 0, 1, 0, 1, 0, 0, -1, 0, -1},     // Phrygian
    {0, -1, 0, 1, 0, 1, 0, 0, 1, 0, 1, 0},      // Lydian
    {0, -1, 0, 1, 0, 0, 1, 0, 1, 0, 0, -1},     // Mixolydian
    {0, 0, 1, 0, 1, 0, 0, -1, 0, -1, 0, -1},    // Locrian
    {0, -1, 0, -1, 0, -1, 1, 0, -1, 0, -1, -2}, // Pentatonic major
    {0, -1, 1, 0, -1, 0, -1, 0, -1, 1, 0, -1},  // Pentatonic minor
    {0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1, 0},   // Diminished
    {0, -1, 0, 0, 1, 0, 0, -1, 0, -1, 0, -1},   // Half diminished
    {0, -1, 1, 0, 0, -1, 1, 0, 0, -1, 1, 0},    // Augmented
    {0, -1, 0, 1, 0, 1, 0, 1, 0, 1, 0, -1},     // Whole tone
    {0, 0, -1, 1, 0, 1, 0, 0, -1, 1, 0, -1},    // Tritone
    {0, -1, 1, 0, -1, 0, 0, 0, -1, 1, 0, -1},   // Blues
    {0, -1, 0, 1, 0, 0, 1, 0, 1, 0, 0, 0},      // Bebop dominant
    {0, 0, -1, 1, 0, 0, 1, 0, 0, -1, 1, 0},     // Flamenco
    {0, -1, 0, 0, -1, 1, 0, 0, 0, -1, 0, -1},   // Romani
    {0, -1, 0, 0, -1, 1, 0, 0, 0, -1, 1, 0},    // Hungarian
    {0, 0, -1, 1, 0, 0, 0, -1, 0, -1, 1, 0},    // Persian
    {0, -1, 1, 0, 0, 0, 1, 0, -1, 0, -1, -2},   // Harmonics
    {0, -1, 0, 1, 0, 1, 0, 0, 1, 0, 0, -1},     // Acoustic
    {0, 0, -1, 1, 0, 1, 0, 1, 0, 1, 1, 0},      // Enigmatic
}};

} // namespace

int32_t PitchScaleCorrection::GetCorrection(int32_t scaleType, int32_t pitchClass)
{
    if (scaleType < 0 || scaleType >= numScaleTypes || pitchClass < 0 || pitchClass >= 12)
        return 0;
    return corrections[static_cast<size_t>(scaleType)][static_cast<size_t>(pitchClass)];
}

double PitchScaleCorrection::Snap(double pitch, int32_t noteNumber, int32_t baseKey, int32_t scaleType)
{
    const auto semitone = static_cast<int64_t>(std::llround(pitch / unitsPerSemitone));
    // A negative remainder wraps into the octave above the key.
    int64_t pitchClass = (semitone + noteNumber - baseKey) % 12;
    if (pitchClass < 0)
        pitchClass += 12;
    return pitch + GetCorrection(scaleType, static_cast<int32_t>(pitchClass)) * unitsPerSemitone;
}

} // namespace Corvane
