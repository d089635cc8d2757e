#pragma once

#include <array>

namespace Corvane
{

/** Four single-precision lanes, one per voice of a group of four sounding voices. */
using FloatLanes = std::array<float, 4>;

/** What a modulation source reads its value from: a group of four sounding voices, or the values of
    a channel. Voice vectors and channel values implement it; sources ask for what they convert.
*/
class ModulationSourceData
{
public:
    virtual ~ModulationSourceData();

    /** Whether sources that keep two value sets read the second; false for voice vectors. */
    virtual bool UsesAlternateValues() const;
};

} // namespace Corvane
