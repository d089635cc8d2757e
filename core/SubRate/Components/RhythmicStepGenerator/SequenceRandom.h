#pragma once

#include "Parameter/Signal/ModulationSourceData.h"
#include "Parameter/Signal/RandomSeed.h"

#include <array>
#include <cmath>
#include <cstdint>

namespace Corvane
{

/** The step generator's random draws: its running state's four-lane generator, of which the draws
    for a voice's steps advance only the first lane.
*/
using SequenceRandomState = std::array<uint32_t, 4>;

/** Advances the first lane and reads it as -1 up to (not including) 1. */
inline float DrawRandom(SequenceRandomState& random)
{
    random[0] = RandomSeed::Advance(random[0]);
    return RandomSeed::ToBipolar(random[0]);
}

/** Advances the first lane as DrawRandom does and reads all four lanes as -1 up to 1. */
inline FloatLanes DrawRandom4(SequenceRandomState& random)
{
    random[0] = RandomSeed::Advance(random[0]);
    return {RandomSeed::ToBipolar(random[0]), RandomSeed::ToBipolar(random[1]),
            RandomSeed::ToBipolar(random[2]), RandomSeed::ToBipolar(random[3])};
}

/** A draw against a step's probability, 0 to 10000. */
inline int32_t DrawProbability(SequenceRandomState& random)
{
    return static_cast<int32_t>(std::lround((DrawRandom(random) + 1.0f) * 4999.9f));
}

/** Whether a step of the probability (0 to 100 percent) plays against the draw; 0 never plays. */
inline bool PassesProbability(int32_t probability, int32_t draw)
{
    return probability != 0 && probability * 100 >= draw;
}

} // namespace Corvane
