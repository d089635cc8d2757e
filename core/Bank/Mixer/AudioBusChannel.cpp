/*
 * Implements the per-port channel of a performance: two sets of channel values, live and block,
 * each holding a reference back to the channel so it can find the channel's performance, plus the
 * two MIDI-channel parameters. MIDI lands in the live set and StartBlock copies it into the block
 * set. The effective MIDI channel is resolved through the system preferences, reached from the
 * engine context of the channel's object tree.
 */
#include "Bank/Mixer/AudioBusChannel.h"

#include "Bank/Performance/Performance.h"
#include "Engine/EngineContext.h"
#include "Object/Product/SystemPreferencesSource.h"
#include "Parameter/Static/SharedDescriptors.h"
#include "SubRate/Modulation/ChannelValues/ChannelValuesPrototype.h"

namespace Corvane
{

namespace
{

// Bank indices handed to ChannelValues, one per set, so the live and block values stay apart.
constexpr int32_t liveBank = 0;
constexpr int32_t blockBank = 1;

} // namespace

AudioBusChannel::AudioBusChannelChannelValues::AudioBusChannelChannelValues(EngineContext* context,
                                                                            int32_t bank,
                                                                            AudioBusChannel& owner)
    : ChannelValues(context, bank)
    , channel(owner)
{
}

const ModulationSourceData::PerformanceData*
AudioBusChannel::AudioBusChannelChannelValues::GetPerformanceData() const
{
    // Looked up from the owning channel, since the channel, not its values, hangs in the
    // performance's tree.
    return Performance::FindPerformance(&channel);
}

AudioBusChannel::AudioBusChannelChannelValues&
AudioBusChannel::AudioBusChannelChannelValues::operator=(const AudioBusChannelChannelValues& other)
{
    // Only the base state is copied and the channel reference stays. A reference member cannot be
    // reseated, so the implicit copy assignment would be deleted.
    ChannelValues::operator=(other);
    return *this;
}

//==============================================================================
AudioBusChannel::AudioBusChannel(EngineContext* context, AudioBus& busPort)
    : ServerObject(busPort.name.c_str())
    , port(busPort)
    , liveValues(context, liveBank, *this)
    , blockValues(context, blockBank, *this)
{
    SharedDescriptors& shared = SharedDescriptors::Get();
    AddParameter(useGlobalMidiChannel, "Use Global MIDI Channel", &shared.boolFixed, Value(1));
    AddParameter(midiChannel, "MIDI Channel", &shared.midiChannel, Value(0));
}

AudioBusChannel::~AudioBusChannel() = default;

ObjectTree* AudioBusChannel::GetObjectTree()
{
    return liveValues.GetObjectTree();
}

//==============================================================================
void AudioBusChannel::HandleMidiMessage(const MidiMessageContext&, const MidiMessage& message)
{
    liveValues.HandleMidiMessage(message);
}

int32_t AudioBusChannel::GetEffectiveMidiChannel()
{
    // With the switch off the own channel wins, so "MIDI Channel" 5 gives 5. With the switch on
    // but no context or preferences reachable, 0 is returned.
    if (useGlobalMidiChannel.GetIntValue() == 0)
        return midiChannel.GetIntValue();
    EngineContext* context = EngineContextOf(GetObjectTree());
    SystemPreferencesSource* preferences =
        context != nullptr ? context->GetSystemPreferencesSource() : nullptr;
    return preferences != nullptr ? preferences->GetGlobalMidiChannel() : 0;
}

bool AudioBusChannel::IsOnGlobalChannel()
{
    // When no preferences are reachable, only the switch can make this true.
    if (useGlobalMidiChannel.GetIntValue() != 0)
        return true;
    EngineContext* context = EngineContextOf(GetObjectTree());
    SystemPreferencesSource* preferences =
        context != nullptr ? context->GetSystemPreferencesSource() : nullptr;
    return preferences != nullptr && midiChannel.GetIntValue() == preferences->GetGlobalMidiChannel();
}

void AudioBusChannel::StartBlock()
{
    blockValues = liveValues;
}

void AudioBusChannel::ClearPolyPressure()
{
    // Both sets are cleared because clearing only the block set would let the next StartBlock copy
    // the stale live pressure back.
    liveValues.polyPressure.fill(0);
    blockValues.polyPressure.fill(0);
}

void AudioBusChannel::ResetToDefaults()
{
    ResetParameter(useGlobalMidiChannel, 1);
    ResetParameter(midiChannel, 0);
}

//==============================================================================
void AudioBusChannel::ResetChannelValues()
{
    const ChannelValuesBase& prototype = ChannelValuesPrototype::GetInstance()->GetState();
    liveValues.CopyFrom(prototype);
    blockValues.CopyFrom(prototype);
}

void AudioBusChannel::ResetParameter(ParameterBase& parameter, int32_t value)
{
    parameter.SetNumChildren(0);
    parameter.SetValue(Value(value), directChangeMode);
}

} // namespace Corvane
