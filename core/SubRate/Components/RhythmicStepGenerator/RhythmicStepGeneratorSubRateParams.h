#pragma once

#include "SubRate/Components/RhythmicStepGenerator/SequenceRecord.h"
#include "SubRate/Modulation/Modulators/ModulatorBaseSubRateParams.h"

#include <array>
#include <cstdint>

namespace Corvane
{

class RhythmicStepGenerator;
class SequenceRowPool;

/** The running state of a rhythmic step generator for one voice: where each of its sequences
    stands, and the timing lane's clock.

    The records are indexed by the sequence controls' lane index: 0 to 5 the value lanes, 6 the
    master control, 7 the timing lane. Shuffled orders come from the engine's row pool, which the
    state's owner hands in when it resets the state.
*/
struct RhythmicStepGeneratorSubRateParams : ModulatorWithTriggerBaseSubRateParams
{
    /** A tempo clock record of the voice vector's sub-rate context. */
    struct TempoClock
    {
        int64_t position = 0;       // clocks of 1/24 quarter note, 32.32 fixed point
        int64_t clocksPerBlock = 0; // 32.32 fixed point
        double clocksPerBlockValue = 0.0;
    };

    /** The timing lane's part: where the voice stands in its current step, its gate and its
        crossfade. Lengths count blocks in Time mode and clocks in Tempo mode.
    */
    struct Timing
    {
        int32_t cachedDuration = 9;
        int32_t cachedMultiplier = 0;
        float gateTotal = 0.0f;
        float gateProgress = 0.0f;
        float stepProgress = 0.0f;
        float tailGain = 1.0f;
        int32_t startClockInteger = 0;
        float startClockFraction = 0.0f;
        double lastClock = 0.0;
        double swingDelay = 0.0;
        double stepRemaining = 0.0;
        double stepTotal = 0.0;
        float gateRemaining = 0.0f;
        bool crossfadeActive = false;
        /** The playing step is a held Gate step whose time has run out; until the next step begins. */
        bool heldStepRanOut = false;
        int32_t crossfadeLength = 0;
        int32_t nextCrossfadeLength = 0;
        double clockRate = 0.0;
        int32_t crossfadeCounter = 0;
        float fadeOutGain = 0.0f;
        float fadeInGain = 0.0f;
        float fadeOutShape = 0.0f;
        float fadeInShape = 0.0f;
        float nextFadeOutShape = 0.0f;
        float nextFadeInShape = 0.0f;
        float swingOffset = 0.0f;
        float swingPending = 0.0f;
        double masterRemaining = 0.0;
        double masterTotal = 0.0;
        bool sequencePrepared = false;
        int32_t playingStep = 0;
    };

    /** Fields that the value lanes keep for the voice. */
    struct LaneValues
    {
        bool flag = true;
        float value = 1.0f;
        std::array<int32_t, 4> words{};
    };

    static constexpr int32_t numSequences = 8;
    static constexpr int32_t masterSequence = 6;
    static constexpr int32_t timingSequence = 7;

    /** Every record back at its start, every row back in the pool, the timing cleared; the pool is
        kept for later acquires. Without a pool the rows are only forgotten. The clock records stay.
    */
    void Reset(SequenceRowPool* pool);

    /** Every field of the generator's part taken from the source, after the base copy of one lane.
        The records' shuffled orders are copied into rows of this state's own: a row belongs to one
        state, which gives it back at its reset.
    */
    void CopyLane(int32_t destinationLane, int32_t sourceLane,
                  const ModulatorBaseSubRateParams& source) override;

    /** Every record's shuffled order goes back to the pool; the pool is kept for later acquires. */
    void ReleasePooledResources() override;

    /** Continues a partner voice: lane 0 of its base rows, its step counter, its sequence records
        (their orders in rows of this state's own), its timing and the lane values.
    */
    void CopyFromPartner(const RhythmicStepGeneratorSubRateParams& partner);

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

    /** The clock in Tempo mode; the voice's clock index (0 or 1, anything else 0) chooses a record. */
    const TempoClock& GetTempoClock() const
    {
        static const TempoClock stillClock;
        if (tempoClocks == nullptr)
            return stillClock;
        return (*tempoClocks)[clockIndex == 1 ? 1 : 0];
    }

    /** The state itself, stored at every block. */
    RhythmicStepGeneratorSubRateParams* self = nullptr;

    std::array<SequenceRecord, numSequences> sequences{};
    Timing timing;
    LaneValues laneValues;

    /** The voice's shape value: the shape lane sets it, and the lanes that use the shape scale by it;
        1 while no shape lane has set it.
    */
    float shapeValue = 1.0f;

    /** The two clock records of the voice vector's sub-rate context, set by the state's owner. */
    const std::array<TempoClock, 2>* tempoClocks = nullptr;
};

// Slots and voice vectors build every modulator's state in buffers of one size.
static_assert(sizeof(RhythmicStepGeneratorSubRateParams) <= ModulatorBaseSubRateParams::bufferSize);

} // namespace Corvane
