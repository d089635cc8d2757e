#pragma once

#include "SubRate/Modulation/ChannelValues/ChannelValues.h"
#include "SubRate/Modulation/ChannelValues/SuppressedMidiEventList.h"

namespace Corvane
{

/** The channel values of a performance: the controller state of the performance's MIDI stream, the
    note-offs and the damper release that the performance holds back while it holds its notes, and the
    performance itself as the data of the performance-wide modulation sources.
*/
class PerformanceChannelValues : public ChannelValues
{
public:
    /** The performance may be null while it is being built. */
    PerformanceChannelValues(ObjectTree* context, int32_t valueBankIndex, const PerformanceData* performance);

    /** Copies the channel state only: the held-back events belong to the live bank. */
    PerformanceChannelValues& operator=(const PerformanceChannelValues& other);

    const PerformanceData* GetPerformanceData() const override { return performance; }

    SuppressedMidiEventList suppressedEvents;

private:
    const PerformanceData* performance;
};

} // namespace Corvane
