#include "Engine/SynthLimits.h"

#include <algorithm>
#include <atomic>

namespace Corvane
{

namespace
{

// Read by descriptors on any thread, so each figure is an atomic of its own.
constinit std::atomic<int32_t> maxNumVoices{SynthLimits::Figures{}.maxNumVoices};
constinit std::atomic<int32_t> maxNumStreamingBuffers{SynthLimits::Figures{}.maxNumStreamingBuffers};

} // namespace

int32_t SynthLimits::GetMaxNumVoices()
{
    return maxNumVoices.load();
}

int32_t SynthLimits::GetMaxNumStreamingBuffers()
{
    return maxNumStreamingBuffers.load();
}

SynthLimits::Figures SynthLimits::GetFigures()
{
    return Figures{GetMaxNumVoices(), GetMaxNumStreamingBuffers()};
}

void SynthLimits::SetFigures(const Figures& figures)
{
    maxNumVoices.store(std::max(0, figures.maxNumVoices));
    maxNumStreamingBuffers.store(std::max(0, figures.maxNumStreamingBuffers));
}

} // namespace Corvane
