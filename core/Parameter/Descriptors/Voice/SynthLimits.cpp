#include "Parameter/Descriptors/Voice/SynthLimits.h"

#include <algorithm>
#include <atomic>

namespace Corvane
{

namespace
{

// Read by descriptors on any thread, so each limit is an atomic of its own.
constinit std::atomic<int32_t> maxNumNotes{64};
constinit std::atomic<int32_t> maxNumVoices{96};
constinit std::atomic<int32_t> maxNumStreamingBuffers{96};

} // namespace

int32_t SynthLimits::GetMaxNumNotes()
{
    return maxNumNotes.load(std::memory_order_relaxed);
}

void SynthLimits::SetMaxNumNotes(int32_t count)
{
    maxNumNotes.store(count, std::memory_order_relaxed);
}

int32_t SynthLimits::GetMaxNumVoices()
{
    return maxNumVoices.load(std::memory_order_relaxed);
}

void SynthLimits::SetMaxNumVoices(int32_t count)
{
    maxNumVoices.store(std::max(0, count), std::memory_order_relaxed);
}

int32_t SynthLimits::GetMaxNumStreamingBuffers()
{
    return maxNumStreamingBuffers.load(std::memory_order_relaxed);
}

void SynthLimits::SetMaxNumStreamingBuffers(int32_t count)
{
    maxNumStreamingBuffers.store(std::max(0, count), std::memory_order_relaxed);
}

} // namespace Corvane
