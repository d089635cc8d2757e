#pragma once

#include <cstdint>

namespace Corvane
{

/** The phase step of an oscillator that follows a tempo clock: the clocks of one block, plus what the
    previous steps left over, divided by the length of a cycle in clocks, as a 32-bit phase
    increment. The part of the clocks that the truncated increment does not consume is carried into
    the next block, so that the oscillator keeps the clock's rate without drifting.
*/
struct TempoSyncedPhase
{
    /** A float truncated to int32: NaN gives 0, values past either end the nearest end. */
    static int32_t SaturatingTruncate(float value);

    /** The increment for clocks (MIDI clocks, already scaled from 32.32) and a cycle of cycleClocks:
        truncate((float) ((carry + clocks) / cycleClocks) x unitsPerCycle x 2^31); carry keeps the
        clocks not consumed. unitsPerCycle is 1 when 2^31 is one cycle per step.
    */
    static int32_t Advance(double& carry, double clocks, double cycleClocks, float unitsPerCycle);

    /** MIDI clocks of a 32.32 fixed-point clock advance. */
    static double ClocksOf(int64_t fixedPointClocks)
    {
        return static_cast<double>(fixedPointClocks) * 0x1p-32;
    }
};

} // namespace Corvane
