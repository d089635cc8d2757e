#pragma once

#include <array>
#include <cstdint>

namespace Corvane
{

/** A symmetric 28-point lowpass prototype; phase p (0 to 3) uses taps set[4t + p] for t = 0 .. 6. */
using PolyphaseSet = std::array<int32_t, 28>;
using PolyphaseTaps = std::array<std::array<int32_t, 7>, 4>;

/** The anti-aliasing set for a step (13 fractional bits): set 0 below the recorded pitch, then one
    per eighth of pitch ratio. Family 0 holds 9 sets, families 1 to 9 hold 16; others use family 1.
*/
const PolyphaseSet& GetPolyphaseSet(int64_t step, int32_t family);

/** The family 0 set for a pitch shift in cents. */
const PolyphaseSet& ChoosePolyphaseSetForCents(double cents);

PolyphaseTaps SplitPolyphaseSet(const PolyphaseSet& set);

/** Σ values[k − t] × taps[t] as a 31-bit fraction; indexes outside the values are left out. */
int32_t FirTap7(const int32_t* values, int32_t count, const int32_t* taps, int64_t k);

/** Resamples by a ratio of source frames per output frame, through four filtered phase copies.
    The in-out phase receives the last output's phase fraction. 0, or −1 when out of memory.
*/
int32_t ResamplePolyphase(const int32_t* source, int32_t* values, int32_t sourceLength, int32_t outputCount,
                          const PolyphaseTaps& phases, double ratio, double& phase);

/** ResamplePolyphase at a ratio of 2^(cents / 1200). */
int32_t ResampleByCents(const int32_t* source, int32_t* values, int32_t sourceLength, int32_t outputCount,
                        double cents, double& phase, const PolyphaseSet& set);

} // namespace Corvane
