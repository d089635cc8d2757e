/*
 * Resets, copies and releases a voice's step-generator state while keeping row ownership straight:
 * each record's permutationRow is a row of rowPool that this state alone holds. Reset and
 * ReleasePooledResources give held rows back to the pool. CopyLane and CopyFromPartner route
 * records through CopySequences, which copies a source row's contents into a row of the target's
 * own instead of sharing the index. CopyLane releases the current rows first when the two states
 * use different pools.
 */
#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGeneratorSubRateParams.h"

#include "SubRate/Components/RhythmicStepGenerator/SequenceRowPool.h"

namespace Corvane
{

namespace
{

using State = RhythmicStepGeneratorSubRateParams;

/** The source's records and timing. A shuffled order goes into a row of the target's own (the row
    it held, else a free one; linear order when none is free), so that no row is given back twice.
*/
void CopySequences(State& target, const State& source)
{
    // Both states hold numSequences records, so index i is valid in the source as well.
    for (size_t i = 0; i < target.sequences.size(); ++i)
    {
        SequenceRecord& record = target.sequences[i];
        int32_t ownRow = record.permutationRow;
        const int32_t sourceRow = source.sequences[i].permutationRow;
        // With no pool the index is only dropped. With a source row its order is copied into the
        // target's row. When the source is linear, the target's row is given back.
        if (target.rowPool == nullptr)
            ownRow = -1;
        else if (sourceRow >= 0)
            ownRow = target.rowPool->CopyRow(sourceRow, ownRow);
        else if (ownRow >= 0)
        {
            target.rowPool->Release(ownRow);
            ownRow = -1;
        }
        // The whole record is overwritten, so the row index chosen above is put back right after.
        record = source.sequences[i];
        record.permutationRow = ownRow;
    }
    target.timing = source.timing;
}

} // namespace

void RhythmicStepGeneratorSubRateParams::Reset(SequenceRowPool* pool)
{
    rowPool = pool;
    started = false;
    stepCounter = 0;
    identity = 0;
    owner = nullptr;
    clockIndex = 0;
    partner = nullptr;
    leader = nullptr;
    self = nullptr;
    // Each held row goes back before its record is replaced, since the fresh record would forget
    // the index.
    for (SequenceRecord& record : sequences)
    {
        if (pool != nullptr && record.permutationRow >= 0)
            pool->Release(record.permutationRow);
        record = SequenceRecord();
    }
    timing = Timing();
    laneValues = LaneValues();
    shapeValue = 1.0f;
}

void RhythmicStepGeneratorSubRateParams::CopyLane(int32_t destinationLane, int32_t sourceLane,
                                                  const ModulatorBaseSubRateParams& source)
{
    // The base lane is copied before the cast, so a source of another modulator kind still gets
    // its base part copied.
    ModulatorWithTriggerBaseSubRateParams::CopyLane(destinationLane, sourceLane, source);
    const auto* other = dynamic_cast<const State*>(&source);
    // A copy onto itself, or from another kind of state, leaves the generator's part as it is.
    if (other == nullptr || other == this)
        return;
    // Rows are released to the current pool before switching, so CopySequences afterwards works
    // only within the source's pool.
    if (rowPool != other->rowPool)
    {
        // The rows held so far belong to the other pool.
        ReleasePooledResources();
        rowPool = other->rowPool;
    }
    started = other->started;
    stepCounter = other->stepCounter;
    identity = other->identity;
    owner = other->owner;
    clockIndex = other->clockIndex;
    partner = other->partner;
    leader = other->leader;
    // self is copied too, so it points at the source state until it is stored again.
    self = other->self;
    // Also copies the source's timing.
    CopySequences(*this, *other);
    laneValues = other->laneValues;
    shapeValue = other->shapeValue;
}

void RhythmicStepGeneratorSubRateParams::ReleasePooledResources()
{
    for (SequenceRecord& record : sequences)
    {
        if (rowPool != nullptr && record.permutationRow >= 0)
            rowPool->Release(record.permutationRow);
        // Cleared even without a pool, so no record keeps an index into a pool it cannot reach.
        record.permutationRow = -1;
    }
}

void RhythmicStepGeneratorSubRateParams::CopyFromPartner(
    const RhythmicStepGeneratorSubRateParams& partnerState)
{
    if (&partnerState == this)
        return;
    // Only lane 0 of the base is copied. Unlike CopyLane, the pointers, identity, started flag and
    // pool stay as they are, so the voice keeps its own links while continuing the partner's
    // sequence.
    ModulatorWithTriggerBaseSubRateParams::CopyLane(0, 0, partnerState);
    stepCounter = partnerState.stepCounter;
    CopySequences(*this, partnerState);
    laneValues = partnerState.laneValues;
    shapeValue = partnerState.shapeValue;
}

} // namespace Corvane
