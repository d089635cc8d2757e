/*
 * Keeps the voice list and promise count of one running vector envelope, and turns two of its
 * outputs into four blend weights.
 */
#include "SubRate/Modulation/VectorEG/PerformanceVectorEG.h"

#include "SubRate/Components/PanOutput/PanGains.h"
#include "SubRate/Modulation/VectorEG/VectorEGVoice.h"

#include <algorithm>
#include <cmath>

namespace Corvane
{

PerformanceVectorEG::PerformanceVectorEG(int32_t maxVoices)
{
    voices.reserve(static_cast<size_t>(std::max(maxVoices, 0)));
}

PerformanceVectorEG::~PerformanceVectorEG() = default;

void PerformanceVectorEG::AttachVoice(VectorEGVoice& voice)
{
    // Attaching fulfils a promise made in ReserveVoice, so the count drops as the voice is added.
    --pendingCount;
    voices.push_back(&voice);
}

void PerformanceVectorEG::DetachVoice(VectorEGVoice& voice)
{
    voices.erase(std::remove(voices.begin(), voices.end(), &voice), voices.end());
    // Only a voice that has not played still holds its promise, so only then is the count taken
    // back.
    if (!voice.HasPlayed())
        --pendingCount;
}

std::array<float, 4> PerformanceVectorEG::ComputeCornerWeights(float p, float q, int32_t mode)
{
    constexpr int32_t linearMode = 1;
    // Turned by 45 degrees the four corners span a square, where the weights are bilinear.
    const float f = std::clamp(q + p, -1.0f, 1.0f) + 1.0f;
    const float d = std::clamp(q - p, -1.0f, 1.0f) + 1.0f;
    const std::array<float, 4> linear{(2.0f - d) * f * 0.25f, (2.0f - f) * d * 0.25f, d * f * 0.25f,
                                      (2.0f - f) * (2.0f - d) * 0.25f};
    if (mode == linearMode)
        return linear;
    FloatLanes quarterPeriods{};
    for (size_t i = 0; i < linear.size(); ++i)
        quarterPeriods[i] = (std::clamp(2.0f * std::sqrt(linear[i]) - 1.0f, -1.0f, 1.0f) + 1.0f) * 0.5f;
    const FloatLanes sines = FastSin4(quarterPeriods);
    return {sines[0], sines[1], sines[2], sines[3]};
}

void PerformanceVectorEG::ReserveVoice(VectorEGVoice& voice)
{
    voice.SetVectorEGList(this);
    ++pendingCount;
}

} // namespace Corvane
