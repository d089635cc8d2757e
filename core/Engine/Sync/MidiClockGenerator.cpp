/*
 * Keeps a 32.32 tick phase that grows by the increment each block. A change in the upper word
 * marks a passed tick, which is counted once; when a broadcaster is given, the tick is timed
 * inside the coming block by how far the low word lies past the boundary.
 */
#include "Engine/Sync/MidiClockGenerator.h"

#include "Engine/Sync/MidiClockBroadcaster.h"
#include "Engine/Sync/MidiSyncClocks.h"

#include <cmath>

namespace Corvane
{

uint64_t MidiClockGenerator::GetIncrementForTempo(double bpm)
{
    return static_cast<uint64_t>(MidiSyncClocks::GetIncrementForTempo(bpm));
}

double MidiClockGenerator::Advance(MidiClockStep& step, MidiClockBroadcaster* sendTo)
{
    const uint64_t previous = phase;
    phase += increment;
    const uint32_t low = static_cast<uint32_t>(phase);
    if ((phase >> 32) != (previous >> 32))
    {
        if (sendTo != nullptr && increment != 0)
        {
            // The boundary lies low / increment of a block before the block's end.
            const double offset = MidiClock::blockMicroseconds - MidiClock::blockMicroseconds /
                                                                     static_cast<double>(increment) *
                                                                     static_cast<double>(low);
            // At 120 BPM, a low word of half the increment gives an offset of 1333.3 - 666.7 =
            // 666.7 µs after now, and a low word of 0 puts the tick a full block ahead.
            const double time = static_cast<double>(sendTo->GetNowMicroseconds()) + offset;
            sendTo->ScheduleSend(time > 0.0 ? static_cast<uint64_t>(time) : 0);
        }
        ++step.ticks;
    }
    step.fraction = std::ldexp(static_cast<double>(low), -32);
    return step.fraction;
}

} // namespace Corvane
