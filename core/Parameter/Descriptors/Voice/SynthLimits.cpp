#include "Parameter/Descriptors/Voice/SynthLimits.h"

#include <atomic>

namespace Corvane
{

namespace
{

std::atomic<int32_t> maxNumNotes{64};

} // namespace

int32_t SynthLimits::GetMaxNumNotes()
{
    return maxNumNotes.load(std::memory_order_relaxed);
}

void SynthLimits::SetMaxNumNotes(int32_t count)
{
    maxNumNotes.store(count, std::memory_order_relaxed);
}

} // namespace Corvane
