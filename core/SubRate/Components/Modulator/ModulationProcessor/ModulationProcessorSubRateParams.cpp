/*
 * Copies one lane of a processor's running state: the modulator's base part, then the state at
 * each chain position whose two sides hold the same process type.
 */
#include "SubRate/Components/Modulator/ModulationProcessor/ModulationProcessorSubRateParams.h"

namespace Corvane
{

void ModulationProcessorSubRateParams::CopyLane(int32_t destinationLane, int32_t sourceLane,
                                                const ModulatorBaseSubRateParams& source)
{
    // The base part is copied even when the source is not a processor block.
    ModulatorBaseSubRateParams::CopyLane(destinationLane, sourceLane, source);
    // A source of another block type stops after the base part.
    const auto* processor = dynamic_cast<const ModulationProcessorSubRateParams*>(&source);
    if (processor == nullptr)
        return;
    // Positions are paired by index, matching RunChain's one room per position.
    for (size_t i = 0; i < processes.size(); ++i)
    {
        ProcessSlot& to = processes[i];
        const ProcessSlot& from = processor->processes[i];
        // States of different kinds share no layout: a lane is copied only between equals.
        if (to.state != nullptr && from.state != nullptr && to.type == from.type)
            to.state->CopyLane(destinationLane, sourceLane, *from.state);
    }
}

} // namespace Corvane
