#pragma once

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

    int32_t GetPendingCount() const { return pendingCount; }
    const std::vector<VectorEGVoice*>& GetVoices() const { return voices; }
    bool HasVoices() const { return !voices.empty(); }

protected:
    int32_t pendingCount = 0;
    std::vector<VectorEGVoice*> voices;
};

} // namespace Corvane
