#include "Bank/Performance/PerformanceDynamicArpeggiator.h"

#include "Bank/Performance/PerformanceMidiDispatch.h"
#include "MIDI/Message/MidiMessage.h"
#include "MIDI/Message/MidiNumbers.h"

namespace Corvane
{

namespace
{

/** The velocity the path sees: 64 for a note-on with velocity 0, the velocity byte of other note-ons
    and note-offs, 0 for every other message.
*/
uint8_t ContextVelocity(const MidiMessage& message)
{
    const int32_t status = message.GetStatus() & 0xF0;
    if (status == Midi::noteOn)
        return message.GetData2() == 0 ? Midi::impliedReleaseVelocity : message.GetData2();
    if (status == Midi::noteOff)
        return message.GetData2();
    return 0;
}

} // namespace

PerformanceDynamicArpeggiator::PerformanceDynamicArpeggiator(const char* name,
                                                             const ChannelValuesBase& sourceValues)
    : DynamicArpeggiator(name)
    , source(sourceValues)
{
}

void PerformanceDynamicArpeggiator::SendMidiMessage(const MidiMessage& message)
{
    PerformanceMidiDispatch* dispatch = midiDispatch.load();
    if (dispatch == nullptr)
        return;
    MidiMessageContext context;
    context.source = nullptr;
    context.origin = MidiMessageContext::externalGlobalChannel;
    context.localOff = 0;
    context.velocity = ContextVelocity(message);
    // Arpeggiated notes were transposed on their way in.
    context.convertPosition = 0;
    dispatch->DispatchMidi(context, message);
}

ChannelValuesBase::ReceiveFilter PerformanceDynamicArpeggiator::GetReceiveFilter()
{
    return {1, 1};
}

} // namespace Corvane
