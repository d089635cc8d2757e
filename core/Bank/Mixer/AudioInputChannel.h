#pragma once

#include "Bank/AudioInputChannel.pb.h"
#include "Bank/Mixer/AudioBusChannel.h"
#include "Object/Storable/StorableServerObject.h"

namespace Corvane
{

/** A performance's settings of one audio input: the MIDI channel on which it hears controllers. */
class AudioInputChannel
    : public StorableServerObject<ZelmProtocolMessage::AudioInputChannel, AudioBusChannel, false>
{
public:
    using StoredMessage = ZelmProtocolMessage::AudioInputChannel;

    AudioInputChannel(EngineContext* context, AudioInput& port);

    /** The port's name and "MIDI Channel". */
    void WriteToMessage(ZelmProtocolMessage::AudioInputChannel& message) override;

    /** A stored input follows its own channel: "Use Global MIDI Channel" goes off. */
    void ReadFromMessage(const ZelmProtocolMessage::AudioInputChannel& message) override;

    /** The common defaults, with "Use Global MIDI Channel" off. */
    void ResetToDefaults() override;

    /** The performance starts sounding: the channel values start from the prototype's state. */
    void Prepare();
};

} // namespace Corvane
