#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace Corvane
{

class VectorEGVoice;

/** The voices that follow one running vector envelope, and how many more have been promised to it
    by voices that are starting. The performance's whole-performance envelope has one per slot; each
    played note's envelope is one too (PerformanceNoteVectorEG).

    Room for the most voices is reserved at construction, so attaching never allocates.
*/
class PerformanceVectorEG
{
public:
    explicit PerformanceVectorEG(int32_t maxVoices);
    virtual ~PerformanceVectorEG();

    /** A promised voice starts following the list. */
    virtual void AttachVoice(VectorEGVoice& voice);

    /** The voice ended; a voice that never played also takes back its promise. */
    virtual void DetachVoice(VectorEGVoice& voice);

    /** A starting voice promises to follow the list, and remembers it. */
    void ReserveVoice(VectorEGVoice& voice);

    /** The weights (X+, X-, Y+, Y-) with which a voice mixes its four sound sources, from p, lane 0 of
        the envelope's first output, and q, lane 0 of its third. Each weight is 1 at its own corner
        and 0 at the others, and p and q are held to the plane's edge. Mode 1 ("Smooth") blends
        linearly, so the weights sum to 1 (0.25 each at the centre); any other mode ("Loud") blends
        at equal power, about 0.707 each at the centre.
    */
    static std::array<float, 4> ComputeCornerWeights(float p, float q, int32_t mode);

    int32_t GetPendingCount() const { return pendingCount; }
    const std::vector<VectorEGVoice*>& GetVoices() const { return voices; }
    bool HasVoices() const { return !voices.empty(); }

protected:
    int32_t pendingCount = 0;
    std::vector<VectorEGVoice*> voices;
};

} // namespace Corvane
