#pragma once

#include "Engine/Sync/MidiClockStep.h"

#include <cstdint>

namespace Corvane
{

class MidiClockBroadcaster;

/** An internal MIDI clock: a tick count in 32.32 fixed point that advances by one increment per
    audio block and hands the exact time of each tick it passes to the clock broadcaster.
*/
class MidiClockGenerator
{
public:
    /** Ticks per block in 32.32 for a tempo: 2^32 x 24 / 45000 per BPM, 274877907 at 120 BPM. */
    static uint64_t GetIncrementForTempo(double bpm);

    /** One block: counts at most one tick in the step (even when the increment spans more), and sends
        the tick through the broadcaster when one is given. Returns the new fraction of a tick.
    */
    double Advance(MidiClockStep& step, MidiClockBroadcaster* sendTo);

    uint64_t increment = 274877907;
    uint64_t phase = 0;
};

} // namespace Corvane
