#pragma once

#include <cstdint>

namespace Corvane
{

/** Where one voice stands in one lane's sequence: the state that a sequence control moves.

    A step generator's running state keeps one record per lane (the value lanes, the master control
    and the timing lane); each sequence control keeps one more of its own for Note On Advance. The
    sequence logic reads and writes only the position, the loops left, the four flags and the
    permutation row; the lane words and the lane flag belong to the value lane that owns the record.
*/
struct SequenceRecord
{
    /** The position before the random mapping. */
    int32_t position = 0;
    int32_t loopsLeft = 0;

    /** The voice's step was chosen for the current note. */
    bool chosen = false;
    /** Travelling backward inside the loop. */
    bool backward = false;
    /** The sequence is still short of its final end. */
    bool running = false;
    /** The position is inside the loop section while loops remain. */
    bool inLoop = false;

    int32_t laneWord1 = 0;
    int32_t laneWord2 = 0;

    /** The voice's row of the shuffled orders, -1 for none. */
    int32_t permutationRow = -1;

    uint8_t laneFlag = 0;
};

} // namespace Corvane
