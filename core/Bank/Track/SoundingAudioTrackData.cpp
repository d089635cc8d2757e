/*
 * Ties the sounding data of an audio or aux track to that track through its SoundingAudioTrack
 * interface. The track's effect rack is handed to the base at construction, resource usage adds
 * the track's modulators and rack to the base's, and MIDI control is the track's. Each mixed block
 * either fills or silences the input entry of this data's mixer channel record.
 */
#include "Bank/Track/SoundingAudioTrackData.h"

#include "Bank/Mixer/MixerSignalSelector.h"
#include "Bank/Track/SoundingDataEffectRack.h"
#include "Bank/Track/Track.h"
#include "Bank/Track/TrackPerformance.h"
#include "Engine/Mixer/MixerChannelRecord.h"

namespace Corvane
{

SoundingAudioTrackData::SoundingAudioTrackData(Track& owningTrack, SoundingAudioTrack& audioTrack,
                                               int32_t initMode)
    : SoundingTrackData(owningTrack, audioTrack.GetTrackEffectRack(), initMode)
    , audio(audioTrack)
{
}

SoundingAudioTrackData::~SoundingAudioTrackData() = default;

void SoundingAudioTrackData::GetResourceUsage(CostRecord& record)
{
    SoundingTrackData::GetResourceUsage(record);
    record.synthesisCost += audio.GetModulatorsFixedCost();
    if (SoundingDataEffectRack* rack = GetEffectRack())
        record += rack->GetFixedCost();
}

void SoundingAudioTrackData::MixBlock()
{
    MixerSignalSelector* input = audio.GetInputSelector();
    // A track without an input selector, or data without a valid mixer slot, leaves the record
    // untouched.
    MixerChannelRecord* record = input != nullptr ? GetChannelRecord() : nullptr;
    if (record == nullptr)
        return;

    // Only the active performance of a transition hears its inputs; the fading one would double them.
    TrackPerformance* performance = GetTrack()->GetTrackPerformance();
    if (audio.IsMonitoringInput() && performance != nullptr &&
        performance->GetPerformanceTransitionState() == ZqjStateMachine::active)
    {
        MixerInputEntry& entry = record->input;
        entry.performanceSlot = static_cast<uint8_t>(performance->GetTransitionSlot());
        entry.source = input->GetRoutingCode();
        entry.channelSelect = audio.GetAudioInputChannelSelect();
        // A routing code of kind off gets gain 0, so an entry that points nowhere adds nothing.
        entry.gain = entry.source.kind != MixerRoutingCode::off ? 1.0f : 0.0f;
    }
    else
    {
        // Only the gain is cleared; source, slot and channel select keep whatever they held.
        record->input.gain = 0.0f;
    }
}

MixerMidiControl* SoundingAudioTrackData::GetMixerMidiControl()
{
    return audio.GetTrackMixerMidiControl();
}

} // namespace Corvane
