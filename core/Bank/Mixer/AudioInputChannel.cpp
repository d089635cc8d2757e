/*
 * Stores an input channel as its port name and its own MIDI channel. Both reading and resetting
 * switch "Use Global MIDI Channel" off, so the input follows the stored channel.
 */
#include "Bank/Mixer/AudioInputChannel.h"

namespace Corvane
{

AudioInputChannel::AudioInputChannel(EngineContext* context, AudioInput& newPort)
    : StorableServerObject(context, newPort)
{
}

void AudioInputChannel::WriteToMessage(ZelmProtocolMessage::AudioInputChannel& message)
{
    // The name lets a stored channel be matched back to its port.
    message.set_target_port_name(GetPort().name);
    Value stored;
    midiChannel.GetValueForStorage(stored);
    message.set_midi_channel(stored.ToInt());
}

void AudioInputChannel::ReadFromMessage(const ZelmProtocolMessage::AudioInputChannel& message)
{
    useGlobalMidiChannel.SetValue(Value(0), directChangeMode);
    midiChannel.SetValueFromStorage(Value(message.midi_channel()));
}

void AudioInputChannel::ResetToDefaults()
{
    AudioBusChannel::ResetToDefaults();
    useGlobalMidiChannel.SetValue(Value(0), directChangeMode);
}

void AudioInputChannel::Prepare()
{
    ResetChannelValues();
}

} // namespace Corvane
