#include "Engine/EngineFigures.h"

#include <algorithm>
#include <atomic>

namespace Corvane
{

namespace
{

// Read by descriptors on any thread, so each figure is an atomic of its own.
constinit std::atomic<int32_t> maxNumVoices{EngineFigures::Figures{}.maxNumVoices};
constinit std::atomic<int32_t> maxNumStreamingBuffers{EngineFigures::Figures{}.maxNumStreamingBuffers};

} // namespace

int32_t EngineFigures::GetMaxNumVoices()
{
    return maxNumVoices.load();
}

int32_t EngineFigures::GetMaxNumStreamingBuffers()
{
    return maxNumStreamingBuffers.load();
}

EngineFigures::Figures EngineFigures::GetFigures()
{
    return Figures{GetMaxNumVoices(), GetMaxNumStreamingBuffers()};
}

void EngineFigures::SetFigures(const Figures& figures)
{
    maxNumVoices.store(std::max(0, figures.maxNumVoices));
    maxNumStreamingBuffers.store(std::max(0, figures.maxNumStreamingBuffers));
}

} // namespace Corvane
