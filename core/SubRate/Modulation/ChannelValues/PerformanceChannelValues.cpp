/*
 * Builds a performance's channel values and copies only the base channel state from one to
 * another.
 */
#include "SubRate/Modulation/ChannelValues/PerformanceChannelValues.h"

namespace Corvane
{

PerformanceChannelValues::PerformanceChannelValues(ObjectTree* context, int32_t valueBankIndex,
                                                   const PerformanceData* owner)
    : ChannelValues(context, valueBankIndex)
    , performance(owner)
{
}

PerformanceChannelValues& PerformanceChannelValues::operator=(const PerformanceChannelValues& other)
{
    // The held-back events and the performance pointer stay this object's own.
    ChannelValues::operator=(other);
    return *this;
}

} // namespace Corvane
