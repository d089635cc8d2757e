#pragma once

#include <cmath>
#include <cstdint>

namespace Corvane
{

/** The engine's source of musical time as the sound model reaches it: one clock per performance slot
    (two performances sound during a performance change), advanced once per audio block from the
    engine's own tempo or from an external MIDI clock.

    The engine's MIDI sync manager (Engine/Sync) implements it and the engine installs it.

    Clock positions and advances count MIDI clocks (24 per quarter note) in 32.32 fixed point, so one
    block's advance times 10 x 2^-31 is the block's length in ticks of 480 per quarter note.
*/
class MidiSyncClocks
{
public:
    /** The musical time of one performance slot after the current block. */
    struct ClockState
    {
        int64_t position = 0;         // song position, 32.32 MIDI clocks
        int64_t delta = 0;            // advance during this block, 32.32 MIDI clocks
        double ticksPerBlock = 0.064; // MIDI clocks per block: 0.064 is 120 BPM
        double deltaTicks = 0.0;      // delta times 2^-32
        float tempoOctave = 0.0f;     // log2(BPM / 120)
    };

    /** 750 blocks per second and 24 clocks per quarter note: BPM = clocks per block x 1875. */
    static constexpr double bpmPerTicksPerBlock = 1875.0;

    /** The 32.32 advance per block of a tempo: 120 BPM gives 274877907. */
    static int64_t GetIncrementForTempo(double bpm) { return std::llround(bpm * 2290649.2245333334); }

    virtual ~MidiSyncClocks() = default;

    /** The clock of a performance slot (0 or 1). */
    virtual const ClockState& GetClockState(int32_t slot) const = 0;

    /** Makes the slot's clock drive the transport at the tempo, restarting its phase; called when a
        performance becomes the current one.
    */
    virtual void SetMasterTempo(int32_t slot, float bpm) = 0;

    /** Sets the tempo of the slot's clock; called every block with the performance's tempo. */
    virtual void SetTempo(int32_t slot, float bpm) = 0;

    /** The tempo a slot plays at, in BPM; slots from 2 on read slot 0. */
    virtual double GetTempo(int32_t slot) const = 0;
};

} // namespace Corvane
