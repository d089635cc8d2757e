#pragma once

#include "Bank/AudioTrack.pb.h"
#include "Bank/Mixer/InputSignalSelector.h"
#include "Bank/Track/AudioTrackBase.h"
#include "Bank/Track/StoredTrackKind.h"
#include "Object/Storable/StorableServerObject.h"
#include "Parameter/Objects/IntParameter.h"

#include <cstdint>

namespace Corvane
{

/** A track fed by an audio input: after the children of its base (with "Solo") it has
    "Audio Input Source" (an input port, a bus or an output), "Audio Input Channel Select"
    ("Original", "L", "R") and "Monitor Audio Input".

    Its sounding data routes the selected input into the track's mixer channel once per block, but
    only while "Monitor Audio Input" is on: off, the default, the input is silent in the mixer.
*/
class AudioTrack : public StorableServerObject<ZelmProtocolMessage::AudioTrack, AudioTrackBase, false>,
                   public StoredTrackKind
{
public:
    explicit AudioTrack(DynamicTrack* slot);
    ~AudioTrack() override;

    //==============================================================================
    /** Common settings, modulators, rack, mixer MIDI control, input, channel select, monitor. */
    void WriteToMessage(ZelmProtocolMessage::AudioTrack& message) override;

    /** Tolerant: absent fields read as their defaults; an input that no port, bus or output answers
        to reads as "None".
    */
    void ReadFromMessage(const ZelmProtocolMessage::AudioTrack& message) override;

    void WriteKindToMessage(ZelmProtocolMessage::Track& message) override;
    void ReadKindFromMessage(const ZelmProtocolMessage::Track& message) override;

    //==============================================================================
    MixerSignalSelector* GetInputSelector() override { return &inputSource; }
    bool IsMonitoringInput() override { return monitorInput.GetIntValue() != 0; }
    int32_t GetAudioInputChannelSelect() override { return inputChannelSelect.GetIntValue(); }

    InputSignalSelector& GetInputSource() { return inputSource; }
    IntParameter& GetInputChannelSelectParameter() { return inputChannelSelect; }
    BoolParameter& GetMonitorInputParameter() { return monitorInput; }

private:
    InputSignalSelector inputSource;
    IntParameter inputChannelSelect;
    BoolParameter monitorInput;
};

} // namespace Corvane
