#pragma once

#include <array>

namespace Corvane
{

/** The waveform tables that the LFO waveform functions read: one cycle of 128 points, most with two
    wrap-around guard points so that interpolation at the last point needs no wrap test.

    The exponential shapes come from one base parabola P that rises from -1 to 1 over 128 points,
    quantised to odd multiples of 1/32767. The tables are built before the entry function runs and
    never change afterwards.
*/
class LfoWaveformTables
{
public:
    static constexpr int numPoints = 128;
    static constexpr int numGuardedPoints = numPoints + 2;

    using GuardedTable = std::array<float, numGuardedPoints>;
    using Table = std::array<float, numPoints>;

    /** The tables, built on first use. */
    static const LfoWaveformTables& Get();

    /** The base parabola: P[i] = (2 floor(32767 i^2 / 16129) - 32767) / 32767. */
    static const Table& GetBaseParabola();

    GuardedTable sine{};
    GuardedTable exponentialTriangle{};

    /** The parabola backwards; its guard points repeat the last value instead of wrapping. */
    GuardedTable exponentialSawDown{};
    Table exponentialSawUp{};

    /** A measured unipolar waveform between 0 and 0.988447. */
    GuardedTable guitar{};

private:
    LfoWaveformTables();
};

} // namespace Corvane
