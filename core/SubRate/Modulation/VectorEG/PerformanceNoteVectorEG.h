#pragma once

#include "SubRate/Modulation/VectorEG/PerformanceVectorEG.h"

#include <cstdint>

namespace Corvane
{

class VectorEGPerformance;
class VectorEGPool;

/** The vector envelope of one played note: the voices that the note starts follow it, and it runs
    from its first voice until the note is released and its last voice has gone.

    The pool owns it and hands it to a note-on; it goes back to the pool when it is freed.
*/
class PerformanceNoteVectorEG : public PerformanceVectorEG
{
public:
    PerformanceNoteVectorEG(int32_t poolIndex, VectorEGPool& pool, int32_t maxVoices);
    ~PerformanceNoteVectorEG() override;

    /** The first voice starts the envelope and binds it to the voice's performance. */
    void AttachVoice(VectorEGVoice& voice) override;

    /** The envelope is freed when its last voice has gone and none is promised. */
    void DetachVoice(VectorEGVoice& voice) override;

    /** Taken for a note-on: nothing promised, neither started nor released. */
    void Allocate(VectorEGPerformance* owner, int32_t noteNumber, int32_t noteVelocity);

    /** Whether neither a voice follows it nor one is promised. */
    bool IsUnused() const { return voices.empty() && pendingCount == 0; }

    int32_t GetIndex() const { return index; }
    VectorEGPerformance* GetPerformance() const { return performance; }
    int32_t GetNote() const { return note; }
    int32_t GetVelocity() const { return velocity; }
    int32_t GetReleaseVelocity() const { return releaseVelocity; }

    /** Set when the first voice attached, cleared once the block has started the envelope. */
    bool started = false;

    /** The note was released. */
    bool released = false;

    /** Released while a pedal held it: the release is still to come. */
    bool releaseHeld = false;

    void SetReleaseVelocity(int32_t value) { releaseVelocity = value; }

private:
    int32_t index;
    VectorEGPool& pool;
    VectorEGPerformance* performance = nullptr;
    int32_t note = 0;
    int32_t velocity = 0;
    int32_t releaseVelocity = 0;
};

} // namespace Corvane
