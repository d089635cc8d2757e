#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGeneratorSubRateParams.h"

#include "SubRate/Components/RhythmicStepGenerator/SequenceRowPool.h"

namespace Corvane
{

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
    for (SequenceRecord& record : sequences)
    {
        if (pool != nullptr && record.permutationRow >= 0)
            pool->Release(record.permutationRow);
        record = SequenceRecord();
    }
    timing = Timing();
    shapeValue = 1.0f;
}

} // namespace Corvane
