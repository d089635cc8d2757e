#pragma once

#include <cstdint>

namespace Corvane
{

/** The engine's tempo state as tempo-synchronised components read it: per-track tempo entries and
    the MIDI clock's entries, each with the tempo in BPM and a phase increment per sample (64-bit
    fixed point with 32 fractional bits). The engine runtime implements it.
*/
class EngineTempoState
{
public:
    virtual ~EngineTempoState();

    virtual double GetTrackTempoBpm(int32_t index) const = 0;
    virtual int64_t GetTrackPhaseIncrement(int32_t index) const = 0;

    /** The MIDI sync manager's tempo: the external source's while the clock follows one. */
    virtual double GetMidiSyncTempoBpm(int32_t index) const = 0;
    virtual int64_t GetMidiClockPhaseIncrement(int32_t index) const = 0;
};

/** The tempo a component in a sub-rate context follows: its index's entry of the per-track tempo
    table when the context says so, else the MIDI sync manager's entry for that index.
*/
class TempoLookup
{
public:
    TempoLookup(const EngineTempoState& tempoState, int32_t entryIndex, bool perTrackTempo);

    double GetTempoBpm() const;

    /** The tempo in the hundredths of a BPM parameter. */
    float GetTempoBpmTimes100() const;

    /** What a sub-rate oscillator adds to its phase per sample. */
    int64_t GetTempoPhaseIncrement() const;

private:
    const EngineTempoState& state;
    int32_t index;
    bool usesTrackTempo;
};

} // namespace Corvane
