#pragma once

#include <cstdint>

namespace Corvane
{

/** The start value of the engine's random generators and the step that advances them.

    The seed differs from run to run: it is taken once at start-up from the seed source (the
    processor's cycle counter and the seed's own address). While a test has installed a source of its
    own, Get answers from that source instead.
*/
class RandomSeed
{
public:
    /** The seed taken at start-up. */
    static uint32_t Get();

    /** The next state of a generator: x * 196314165 + 907633515, modulo 2^32. */
    static constexpr uint32_t Advance(uint32_t state) { return state * 196314165u + 907633515u; }

    /** A state read as a value from -1 up to (not including) 1: the signed state times 2^-31. */
    static constexpr float ToBipolar(uint32_t state)
    {
        return static_cast<float>(static_cast<int32_t>(state)) * (1.0f / 2147483648.0f);
    }
};

} // namespace Corvane
