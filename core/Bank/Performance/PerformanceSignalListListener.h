#pragma once

#include <cstdint>
#include <vector>

namespace Corvane
{

/** Hears the changes of a performance's track or bus list, after the list renamed its entries.
    Everything does nothing by default.
*/
class PerformanceSignalListListener
{
public:
    virtual ~PerformanceSignalListListener() = default;

    virtual void SignalsAdded(int32_t firstIndex, int32_t count);
    virtual void SignalsAboutToBeRemoved(int32_t firstIndex, int32_t count);
    virtual void SignalsRemoved(int32_t firstIndex, int32_t count);

    /** newPositions[i] is the new position of the entry that was at position i. */
    virtual void SignalsRearranged(const std::vector<int32_t>& newPositions);
};

} // namespace Corvane
