#pragma once

#include "SubRate/Modulation/Costs/FixedCostBudgets.h"

#include <cstdint>

namespace Corvane
{

class ModulationSourceData;

/** The effect rack of a program or of an audio or aux track as the sounding data of its track
    drives it: the fixed costs it holds, its insert effects in use, and its block. The track effect
    rack implements it.
*/
class SoundingDataEffectRack
{
public:
    virtual ~SoundingDataEffectRack() = default;

    /** The insert effects' held costs with the EQ's. */
    virtual CostRecord GetFixedCost() = 0;

    /** The insert effects that hold or wait for an effect DSP slot. */
    virtual int32_t CountActiveInsertEffects() = 0;

    /** One block of the effects and the EQ into the track's mixer channel. */
    virtual void ProcessBlock(const ModulationSourceData* voices) = 0;
};

} // namespace Corvane
