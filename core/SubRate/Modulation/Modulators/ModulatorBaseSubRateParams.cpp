/*
 * Seeds a block's random rows when it is built, and copies or clears one lane of running state at
 * a time. The trigger block extends both of these to its detection rows. Lane numbers pass through
 * LaneIndex before they index the four-entry rows.
 */
#include "SubRate/Modulation/Modulators/ModulatorBaseSubRateParams.h"

#include "Parameter/Signal/ModulationSourceData.h"
#include "Parameter/Signal/SeedSource.h"

namespace Corvane
{

ModulatorBaseSubRateParams::ModulatorBaseSubRateParams()
{
    // Lane 0 is seeded from SeedSource using the row's address, and each later lane is stepped
    // from the one before it; e.g. a seed of 1 gives lane 1 the seed ~5 = 0xFFFFFFFA.
    laneSeeds[0] = SeedSource::Take(laneSeeds.data());
    for (size_t lane = 1; lane < laneSeeds.size(); ++lane)
        laneSeeds[lane] = NextLaneSeed(laneSeeds[lane - 1]);
    blockSeed = SeedSource::Take(&blockSeed);
}

void ModulatorBaseSubRateParams::CopyLane(int32_t destinationLane, int32_t sourceLane,
                                          const ModulatorBaseSubRateParams& source)
{
    const size_t to = LaneIndex(destinationLane);
    const size_t from = LaneIndex(sourceLane);
    // Any nonzero flag becomes -1, so the copied lane always holds a full mask.
    laneActive[to] = source.laneActive[from] != 0 ? -1 : 0;
    for (size_t output = 0; output < outputs.size(); ++output)
    {
        outputs[output].values[to] = source.outputs[output].values[from];
        outputs[output].auxiliary[to] = source.outputs[output].auxiliary[from];
    }
    laneSeeds[to] = source.laneSeeds[from];
}

void ModulatorBaseSubRateParams::ClearLane(int32_t lane)
{
    const size_t index = LaneIndex(lane);
    for (Output& output : outputs)
    {
        output.values[index] = 0.0f;
        output.auxiliary[index] = 0.0f;
    }
}

void ModulatorWithTriggerBaseSubRateParams::CopyLane(int32_t destinationLane, int32_t sourceLane,
                                                     const ModulatorBaseSubRateParams& source)
{
    ModulatorBaseSubRateParams::CopyLane(destinationLane, sourceLane, source);
    // The source may be a plain base block; then only the base part is copied and this block's
    // trigger rows stay as they were.
    const auto* triggered = dynamic_cast<const ModulatorWithTriggerBaseSubRateParams*>(&source);
    if (triggered == nullptr)
        return;
    const size_t to = LaneIndex(destinationLane);
    const size_t from = LaneIndex(sourceLane);
    trigger.triggered[to] = triggered->trigger.triggered[from] != 0 ? -1 : 0;
    trigger.previousValue[to] = triggered->trigger.previousValue[from];
    trigger.previousNoteHeld[to] = triggered->trigger.previousNoteHeld[from] != 0 ? -1 : 0;
}

void ModulatorWithTriggerBaseSubRateParams::ClearLane(int32_t lane)
{
    ModulatorBaseSubRateParams::ClearLane(lane);
    const size_t index = LaneIndex(lane);
    trigger.triggered[index] = 0;
    trigger.previousValue[index] = 0.0f;
    trigger.previousNoteHeld[index] = 0;
}

} // namespace Corvane
