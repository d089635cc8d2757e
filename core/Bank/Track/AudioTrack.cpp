/*
 * Keeps a track's audio input settings: which mixer signal source of the slot's performance feeds
 * it, the input channel select and whether the input is monitored. They are stored next to the
 * shared track fields, either in the track's own message or through the generic Track message.
 */
#include "Bank/Track/AudioTrack.h"

#include "Bank/Mixer/MixerSignalSources.h"
#include "Bank/Track.pb.h"
#include "Bank/Track/DynamicTrack.h"
#include "Engine/EngineContext.h"
#include "Parameter/Static/PerformanceDescriptors.h"
#include "Parameter/Static/SharedDescriptors.h"

namespace Corvane
{

namespace
{

MixerSignalSources* SignalSourcesOf(DynamicTrack* slot)
{
    // A null slot, or a performance that is not a MixerSignalSources, gives no signal sources.
    return slot != nullptr ? dynamic_cast<MixerSignalSources*>(slot->GetPerformance()) : nullptr;
}

constexpr int32_t routingMode = 1;

} // namespace

AudioTrack::AudioTrack(DynamicTrack* slot)
    : StorableServerObject(slot, true)
    , inputSource("Audio Input Source", slot != nullptr ? EngineContextOf(slot->GetObjectTree()) : nullptr,
                  SignalSourcesOf(slot), routingMode, "None")
{
    AddChild(&inputSource);
    AddParameter(inputChannelSelect, "Audio Input Channel Select",
                 &PerformanceDescriptors::Get().audioInputChannelSelect, Value(0));
    AddParameter(monitorInput, "Monitor Audio Input", &SharedDescriptors::Get().boolFixed, Value(0));
}

AudioTrack::~AudioTrack() = default;

//==============================================================================
void AudioTrack::WriteToMessage(ZelmProtocolMessage::AudioTrack& message)
{
    WriteSharedToMessage(message);
    inputSource.WriteIdentifier(*message.mutable_audio_input_source());
    inputChannelSelect.CopyToIntParameterMessage(*message.mutable_audio_input_channel_select());
    monitorInput.CopyToBoolParameterMessage(*message.mutable_monitor_audio_input());
}

void AudioTrack::ReadFromMessage(const ZelmProtocolMessage::AudioTrack& message)
{
    ReadSharedFromMessage(message);
    inputSource.SetFromIdentifier(message.audio_input_source());
    inputChannelSelect.CopyFromIntParameterMessage(message.audio_input_channel_select());
    monitorInput.CopyFromBoolParameterMessage(message.monitor_audio_input());
    // Runs last, once the shared and audio fields have been read.
    ApplyStoredModulatorOrder();
}

void AudioTrack::WriteKindToMessage(ZelmProtocolMessage::Track& message)
{
    WriteToMessage(*message.mutable_audio_track());
}

void AudioTrack::ReadKindFromMessage(const ZelmProtocolMessage::Track& message)
{
    // When the message holds no audio track, the default message is read, so the fields take its
    // values.
    ReadFromMessage(message.has_audio_track() ? message.audio_track()
                                              : ZelmProtocolMessage::AudioTrack::default_instance());
}

} // namespace Corvane
