#pragma once

#include "Bank/Arpeggiator/DynamicArpeggiator.h"

#include <atomic>

namespace Corvane
{

class PerformanceMidiDispatch;

/** The performance's arpeggiator ("Arpeggiator"): its notes go on along the performance's MIDI path
    as messages of the global channel that are not transposed again, and it hears the damper and every
    other controller of the performance's live channel values.
*/
class PerformanceDynamicArpeggiator : public DynamicArpeggiator
{
public:
    /** sourceValues: the performance's live channel values, which outlive the arpeggiator. */
    PerformanceDynamicArpeggiator(const char* name, const ChannelValuesBase& sourceValues);

    /** Where the played notes go; until the path is set, they are dropped. */
    void SetMidiDispatch(PerformanceMidiDispatch* dispatch) { midiDispatch.store(dispatch); }

    /** To the MIDI path with the global channel's origin, without local off and not converted. */
    void SendMidiMessage(const MidiMessage& message) override;

    /** Both: the damper and the other controllers. */
    ChannelValuesBase::ReceiveFilter GetReceiveFilter() override;

    const ChannelValuesBase& GetSourceChannelValues() override { return source; }

private:
    const ChannelValuesBase& source;
    std::atomic<PerformanceMidiDispatch*> midiDispatch{nullptr};
};

} // namespace Corvane
