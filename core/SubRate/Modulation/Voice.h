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

    /** 0 to 3. */
    virtual int32_t GetLane() const = 0;
};

} // namespace Corvane
