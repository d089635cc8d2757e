#include "SubRate/Modulation/VectorEG/PerformanceVectorEG.h"

#include "SubRate/Modulation/VectorEG/VectorEGVoice.h"

#include <algorithm>

namespace Corvane
{

PerformanceVectorEG::PerformanceVectorEG(int32_t maxVoices)
{
    voices.reserve(static_cast<size_t>(std::max(maxVoices, 0)));
}

PerformanceVectorEG::~PerformanceVectorEG() = default;

void PerformanceVectorEG::AttachVoice(VectorEGVoice& voice)
{
    --pendingCount;
    voices.push_back(&voice);
}

void PerformanceVectorEG::DetachVoice(VectorEGVoice& voice)
{
    voices.erase(std::remove(voices.begin(), voices.end(), &voice), voices.end());
    if (!voice.HasPlayed())
        --pendingCount;
}

void PerformanceVectorEG::ReserveVoice(VectorEGVoice& voice)
{
    voice.SetVectorEGList(this);
    ++pendingCount;
}

} // namespace Corvane
