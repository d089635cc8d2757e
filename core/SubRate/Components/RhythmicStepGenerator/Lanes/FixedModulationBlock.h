#pragma once

#include "Parameter/Signal/ModulationSourceData.h"

#include <array>
#include <cstdint>

namespace Corvane
{

/** A voice vector's fixed-modulation block: the values that the fixed-modulation sequence lanes of
    a step generator write for the voice model's fixed destinations, one lane per voice.

    The voice model owns the block and decides what its targets drive; the lanes write target 0 and,
    for the second output of the Dravo sequence lane, target 0 + secondOutputOffset.
*/
struct FixedModulationBlock
{
    static constexpr int32_t numTargets = 6;
    static constexpr int32_t secondOutputOffset = 3;

    /** The value of each target, per voice lane. */
    std::array<FloatLanes, numTargets> outputs{};
    /** The value of the voice's current step, as its step began. */
    FloatLanes currentStepValue{};
    /** The random number drawn for the voice's glide target, and whether one was drawn. */
    FloatLanes heldRandom{};
    IntLanes randomDrawn{};
    /** Targets whose step values the Dravo sequence lane quantises: value × quantiseFactor, rounded. */
    std::array<bool, numTargets> quantise{};
    float quantiseFactor = 1.0f;
};

} // namespace Corvane
