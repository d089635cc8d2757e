#pragma once

#include "SubRate/Components/Modulator/ModulationProcessor/ModulationProcess/ModulationProcessBase.h"
#include "SubRate/Modulation/Modulators/ModulatorBaseSubRateParams.h"

#include <array>
#include <cstdint>

namespace Corvane
{

/** The running state of a modulation processor for four lanes: the modulator's block, then one slot
    per position of the chain, which keeps the state of the process there in a room of its own.
    A slot's state is rebuilt only when the type at its position changes.
*/
struct ModulationProcessorSubRateParams : ModulatorBaseSubRateParams
{
    /** The state of the process at one position, tagged with that process's type. */
    struct ProcessSlot
    {
        int32_t type = 0;
        ModulationProcessBaseSubRateParams* state = nullptr;
        alignas(ModulationProcessBaseSubRateParams::roomAlignment) unsigned char room
            [ModulationProcessBaseSubRateParams::roomSize]{};
    };

    /** The base part, then the per-lane words of each position whose two states are of one type. */
    void CopyLane(int32_t destinationLane, int32_t sourceLane,
                  const ModulatorBaseSubRateParams& source) override;

    static constexpr int32_t maxProcesses = 5;

    std::array<ProcessSlot, maxProcesses> processes{};
};

static_assert(sizeof(ModulationProcessorSubRateParams) <= ModulatorBaseSubRateParams::bufferSize,
              "the processor's block must fit the buffer of every modulator slot");

} // namespace Corvane
