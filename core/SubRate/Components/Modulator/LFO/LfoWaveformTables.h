#pragma once

#include <array>
#include <cstdint>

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

    /** The parabola; its guard points hold the peak, 1.0, instead of wrapping. */
    GuardedTable exponentialSawUp{};

    /** A measured unipolar waveform between 0 and 0.988447. */
    GuardedTable guitar{};

    static constexpr int numSpeeds = 128;
    static constexpr int numVoiceRandoms = 256;
    /** The speed factors are fixed point with 13 bits of fraction. */
    static constexpr int speedOne = 8192;

    /** The speed factors of the random-time waveforms times speedOne: speedOne x 2^((j - 64) / 32),
        cut to an integer: 0.25 at entry 0, 1 at 64 and about 3.914 at 127.
    */
    std::array<uint16_t, numSpeeds> randomSpeed{};

    /** Fixed values between -0.98 and 0.98 with a mean near 0, one of which an 8-bit hash of a voice's
        variation key picks, so that a voice varies the same way every time it plays.
    */
    std::array<float, numVoiceRandoms> voiceRandom{};

private:
    LfoWaveformTables();
};

} // namespace Corvane
