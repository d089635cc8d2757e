#pragma once

#include "Parameter/Signal/ModulationSourceData.h"

namespace Corvane
{

/** What a patch keeps for the voices of one voice vector, one lane per voice, that a wave sequence
    writes and the voice model reads as it plays the voice: where the voice's next sample starts (-1
    from the step's own start), its cross-fade gain, volume-lane gain and gate, the pitch-lane offset
    in semitones, and one value of the model's own that a note joining another note's running sequence
    starts at 0.
*/
struct alignas(16) PatchVoiceValues
{
    IntLanes startMarker{};
    FloatLanes crossfadeGain{};
    FloatLanes volumeLaneGain{};
    FloatLanes gate{};
    FloatLanes pitchLaneOffset{};
    FloatLanes laneValue{};
};

} // namespace Corvane
