/*
 * Ties one note's envelope to the pool. The base class keeps the voice list and the promise count.
 * These overrides ask the pool to start the envelope when its first voice attaches, to bind each
 * attaching voice, and to free the envelope once it is unused.
 */
#include "SubRate/Modulation/VectorEG/PerformanceNoteVectorEG.h"

#include "SubRate/Modulation/VectorEG/VectorEGPool.h"

namespace Corvane
{

PerformanceNoteVectorEG::PerformanceNoteVectorEG(int32_t poolIndex, VectorEGPool& owningPool,
                                                 int32_t maxVoices)
    : PerformanceVectorEG(maxVoices)
    , index(poolIndex)
    , pool(owningPool)
{
}

PerformanceNoteVectorEG::~PerformanceNoteVectorEG() = default;

void PerformanceNoteVectorEG::AttachVoice(VectorEGVoice& voice)
{
    PerformanceVectorEG::AttachVoice(voice);
    // The base has already pushed the voice, so a size of one means this voice is the first.
    if (voices.size() == 1)
        pool.StartNoteEnvelope(*this);
    pool.BindNoteEnvelopeToVoice(*this, voice);
}

void PerformanceNoteVectorEG::DetachVoice(VectorEGVoice& voice)
{
    PerformanceVectorEG::DetachVoice(voice);
    if (IsUnused())
        pool.FreeNoteEnvelope(index);
}

void PerformanceNoteVectorEG::Allocate(VectorEGPerformance* owner, int32_t noteNumber, int32_t noteVelocity)
{
    performance = owner;
    note = noteNumber;
    velocity = noteVelocity;
    releaseVelocity = 0;
    started = false;
    released = false;
    releaseHeld = false;
    pendingCount = 0;
    voices.clear();
}

} // namespace Corvane
