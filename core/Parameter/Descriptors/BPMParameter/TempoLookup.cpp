/*
 * Resolves a component's tempo by forwarding each query to the engine's tempo state for one fixed
 * entry index. The flag fixed at construction picks either the per-track source or the MIDI sync
 * source.
 */
#include "Parameter/Descriptors/BPMParameter/TempoLookup.h"

namespace Corvane
{

EngineTempoState::~EngineTempoState() = default;

TempoLookup::TempoLookup(const EngineTempoState& tempoState, int32_t entryIndex, bool perTrackTempo)
    : state(tempoState)
    , index(entryIndex)
    , usesTrackTempo(perTrackTempo)
{
}

double TempoLookup::GetTempoBpm() const
{
    return usesTrackTempo ? state.GetTrackTempoBpm(index) : state.GetMidiSyncTempoBpm(index);
}

float TempoLookup::GetTempoBpmTimes100() const
{
    // 120 bpm gives 12000.
    return static_cast<float>(GetTempoBpm() * 100.0);
}

int64_t TempoLookup::GetTempoPhaseIncrement() const
{
    return usesTrackTempo ? state.GetTrackPhaseIncrement(index) : state.GetMidiClockPhaseIncrement(index);
}

} // namespace Corvane
