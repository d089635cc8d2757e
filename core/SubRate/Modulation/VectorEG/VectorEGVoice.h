#pragma once

#include "Parameter/Signal/ModulationSourceData.h"

#include <array>
#include <cstdint>

namespace Corvane
{

class PerformanceVectorEG;
class VectorEGPerformance;

/** A sounding voice as the performance's vector envelopes see it: the list it follows, the lane
    block of its voice vector that takes the envelope's outputs and volume weights, and whether it
    ever played.

    The voice model implements it; the pool calls it on the engine side only.
*/
class VectorEGVoice
{
public:
    virtual ~VectorEGVoice() = default;

    /** The voice's lane in its voice vector: its index there & 3. */
    virtual int32_t GetLane() const = 0;

    /** The lane block of the voice's vector; its vector-envelope outputs take the envelope's four
        outputs.
    */
    virtual ModulationSourceData::LaneBlock& GetLaneBlock() = 0;

    /** The four vector volume weights of the voice's vector (X+, X-, Y+, Y-), one lane per voice. */
    virtual std::array<FloatLanes, 4>& GetVolumeWeights() = 0;

    /** Whether the voice reached its playing state before it ended. */
    virtual bool HasPlayed() const = 0;

    /** The performance that plays the voice, as the engine's performance slots tell; null when none. */
    virtual VectorEGPerformance* GetVectorEGPerformance() = 0;

    /** The list the voice follows from its start on, told when it is reserved there. */
    virtual void SetVectorEGList(PerformanceVectorEG* list) = 0;
};

} // namespace Corvane
