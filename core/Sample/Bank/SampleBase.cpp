#include "Sample/Bank/SampleBase.h"

#include "Sample/Bank/SampleDataSourceBase.h"

namespace Corvane
{

int64_t SampleBase::GetStreamBytes(uint32_t frames, uint32_t /*position*/)
{
    // Every frame of uncompressed and compressed data alike takes the same bytes, so the position
    // does not change the count.
    const SampleDataSourceBase* source = GetDataSource();
    return source != nullptr ? source->GetStreamBytes(frames) : 0;
}

} // namespace Corvane
