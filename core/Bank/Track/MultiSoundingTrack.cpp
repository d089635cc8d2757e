/*
 * Keeps mixer controller state on the track itself, in two banks. MIDI and per-block smoothing act
 * on live; each block starts by copying live into blockStart, and the mixer outputs are computed
 * from blockStart, so they see one steady snapshot while live keeps changing. Every hook that sets
 * up or clears state (sounding-data attachment, receive-filter changes, play-state resets and
 * poly-pressure clearing) touches both banks, so neither lags the other.
 */
#include "Bank/Track/MultiSoundingTrack.h"

#include "Bank/Track/DynamicTrack.h"
#include "SubRate/Modulation/ChannelValues/ChannelValuesPrototype.h"

namespace Corvane
{

MultiSoundingTrack::MixerParameterChannelValues::MixerParameterChannelValues(EngineContext* context,
                                                                             Track& owner,
                                                                             int32_t valueBankIndex)
    : ChannelValues(context, valueBankIndex)
    , track(owner)
{
}

const ModulationSourceData::PerformanceData*
MultiSoundingTrack::MixerParameterChannelValues::GetPerformanceData() const
{
    // Null when the track has no performance or its performance is not a PerformanceData, since a
    // pointer dynamic_cast fails that way.
    return dynamic_cast<const PerformanceData*>(track.GetPerformance());
}

//==============================================================================
MultiSoundingTrack::MultiSoundingTrack(DynamicTrack* slot)
    : Track(slot)
    , live(slot != nullptr ? EngineContextOf(slot->GetObjectTree()) : nullptr, *this, 0)
    , blockStart(slot != nullptr ? EngineContextOf(slot->GetObjectTree()) : nullptr, *this, 1)
{
}

bool MultiSoundingTrack::SmoothControllerBlock()
{
    live.SmoothBlock();
    // True because this track does own a bank to smooth, unlike tracks that keep no banks.
    return true;
}

bool MultiSoundingTrack::ComputeMixerOutputs()
{
    ComputeOutputs(&blockStart);
    return true;
}

void MultiSoundingTrack::HandleMidiHook(const MidiMessage& message)
{
    live.HandleMidiMessage(message);
}

void MultiSoundingTrack::SoundingDataAttached()
{
    const ChannelValuesBase& defaults = ChannelValuesPrototype::GetInstance()->GetState();
    live.InitializeWithReceiveFilter(GetReceiveFilter(), defaults, GetTrackChannelValues());
    blockStart.InitializeWithReceiveFilter(GetReceiveFilter(), defaults, GetTrackChannelValues());
}

void MultiSoundingTrack::BeginBlockHook()
{
    // The assignment goes through the base because the derived bank holds a reference member,
    // which leaves its implicit copy assignment deleted; only the ChannelValues part is copied.
    static_cast<ChannelValues&>(blockStart) = live;
}

void MultiSoundingTrack::ResetPlayStateHook()
{
    const ChannelValuesBase& defaults = ChannelValuesPrototype::GetInstance()->GetState();
    live.CopyFrom(defaults);
    blockStart.CopyFrom(defaults);
}

void MultiSoundingTrack::ReceiveFilterChanged()
{
    live.SetReceiveFilter(GetReceiveFilter(), GetTrackChannelValues());
    blockStart.SetReceiveFilter(GetReceiveFilter(), GetTrackChannelValues());
}

void MultiSoundingTrack::ClearPolyPressureHook()
{
    live.polyPressure.fill(0);
    blockStart.polyPressure.fill(0);
}

} // namespace Corvane
