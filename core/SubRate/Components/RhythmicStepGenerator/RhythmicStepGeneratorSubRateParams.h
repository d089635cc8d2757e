#pragma once

#include "SubRate/Components/RhythmicStepGenerator/SequenceRecord.h"
#include "SubRate/Modulation/ModulatorBaseSubRateParams.h"

#include <array>
#include <cstdint>

namespace Corvane
{

class RhythmicStepGenerator;
class SequenceRowPool;

/** The running state of a rhythmic step generator for one voice: where each of its sequences
    stands.

    The records are indexed by the sequence controls' lane index: 0 to 5 the value lanes, 6 the
    master control, 7 the timing lane. Shuffled orders come from the engine's row pool, which the
    state's owner hands in when it resets the state.
*/
struct RhythmicStepGeneratorSubRateParams : ModulatorWithTriggerBaseSubRateParams
{
    static constexpr int32_t numSequences = 8;
    static constexpr int32_t masterSequence = 6;
    static constexpr int32_t timingSequence = 7;

    /** Every record back at its start, every row back in the pool; the pool is kept for later
        acquires. Without a pool the rows are only forgotten.
    */
    void Reset(SequenceRowPool* pool);

    SequenceRecord& GetSequence(int32_t laneIndex) { return sequences[static_cast<size_t>(laneIndex & 7)]; }
    SequenceRecord& GetTimingRecord() { return sequences[timingSequence]; }
    SequenceRecord& GetMasterRecord() { return sequences[masterSequence]; }

    /** The generator's random lanes, as the sequence draws and the row pool take them. */
    std::array<uint32_t, 4>& GetRandom() { return laneSeeds; }

    bool started = false;
    int32_t stepCounter = 0;
    int32_t identity = 0;
    RhythmicStepGenerator* owner = nullptr;
    int32_t clockIndex = 0;
    RhythmicStepGeneratorSubRateParams* partner = nullptr;

    /** A voice whose shuffled orders this voice follows. */
    RhythmicStepGeneratorSubRateParams* leader = nullptr;

    /** The engine's pool of shuffled orders; none leaves every sequence in linear order. */
    SequenceRowPool* rowPool = nullptr;

    std::array<SequenceRecord, numSequences> sequences{};
};

// Slots and voice vectors build every modulator's state in buffers of one size.
static_assert(sizeof(RhythmicStepGeneratorSubRateParams) <= ModulatorBaseSubRateParams::bufferSize);

} // namespace Corvane
