#pragma once

#include "Parameter/Signal/ModulationSourceData.h"
#include "SubRate/Modulation/Modulators/ModulatorTrigger.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace Corvane
{

/** The running state of a modulator for four lanes, built in a buffer its caller supplies: one per
    common slot, one per voice vector for voice modulators. The modulator object itself holds only
    settings, so one object serves any number of voices.

    Every type's block extends this one (or the trigger block) and fits in bufferSize bytes. Blocks
    are built in place and never destroyed on their own; a buffer is reused when the type changes.
*/
struct ModulatorBaseSubRateParams
{
    /** One output: a value row and an auxiliary row that the type may define. */
    struct Output
    {
        FloatLanes values{};
        FloatLanes auxiliary{};
    };

    /** Zeroes the state and seeds the random rows from the time-stamp counter and the block's address. */
    ModulatorBaseSubRateParams();
    virtual ~ModulatorBaseSubRateParams() = default;

    /** Takes one lane of another block of the same type: active as a mask, outputs and seed as they
        are; the block seed stays.
    */
    virtual void CopyLane(int32_t destinationLane, int32_t sourceLane,
                          const ModulatorBaseSubRateParams& source);

    /** Clears the lane's outputs. */
    void ClearLane(int32_t lane);

    /** Gives back what the block took from its engine root's pools, before the block is dropped or
        another is built in its buffer (blocks are never destroyed on their own); nothing here.
    */
    virtual void ReleasePooledResources() {}

    uint8_t sharedInstance = 0;
    IntLanes laneActive{};
    std::array<Output, 4> outputs{};
    std::array<uint32_t, 4> laneSeeds{};
    uint32_t blockSeed = 0;

    /** The size of every buffer that slots and voice vectors reserve for a block. */
    static constexpr size_t bufferSize = 752;

    /** s <- NOT(5 x s): the step from one lane seed to the next. */
    static constexpr uint32_t NextLaneSeed(uint32_t seed) { return ~(5u * seed); }
};

/** The block of a triggered modulator: the trigger's detection rows besides. */
struct ModulatorWithTriggerBaseSubRateParams : ModulatorBaseSubRateParams
{
    void CopyLane(int32_t destinationLane, int32_t sourceLane,
                  const ModulatorBaseSubRateParams& source) override;

    /** Clears the lane's outputs and trigger rows. */
    void ClearLane(int32_t lane);

    ModulatorTrigger::TriggerRows trigger;
};

static_assert(sizeof(ModulatorWithTriggerBaseSubRateParams) <= ModulatorBaseSubRateParams::bufferSize);

} // namespace Corvane
