#pragma once

#include "Bank/Track/SoundingTrackData.h"

#include <cstdint>

namespace Corvane
{

class MixerSignalSelector;

/** What the sounding data of an audio or aux track reads of its track: the input it routes (none
    for an aux track), whether it monitors it, the mixer MIDI switches, the effect rack and the fixed
    cost of the track's modulators. The audio and aux tracks implement it.
*/
class SoundingAudioTrack
{
public:
    virtual ~SoundingAudioTrack() = default;

    /** The "Audio Input" selector; null for a track without an input. */
    virtual MixerSignalSelector* GetInputSelector() = 0;

    /** "Monitor Audio Input". */
    virtual bool IsMonitoringInput() = 0;

    /** "Audio Input Channel Select". */
    virtual int32_t GetAudioInputChannelSelect() = 0;

    /** The track's "Mixer MIDI Control". */
    virtual MixerMidiControl* GetTrackMixerMidiControl() = 0;

    /** The track's "Effect Rack"; null for none. */
    virtual SoundingDataEffectRack* GetTrackEffectRack() = 0;

    /** The sum of the fixed synthesis costs of the track's modulators. */
    virtual int32_t GetModulatorsFixedCost() = 0;
};

//==============================================================================
/** The sound of an audio or aux track: its controller state, and, each block, the input entry of
    its mixer channel's routing record.
*/
class SoundingAudioTrackData : public SoundingTrackData
{
public:
    SoundingAudioTrackData(Track& track, SoundingAudioTrack& audioTrack, int32_t initMode);
    ~SoundingAudioTrackData() override;

    SoundingAudioTrack& GetAudioTrack() const { return audio; }

    //==============================================================================
    /** The base's cost, the modulators' in the synthesis component and the rack's. */
    void GetResourceUsage(CostRecord& record) override;

    /** No key held, the damper below 80 and sostenuto below 64. */
    bool CanEnd() override { return AreKeysAndPedalsUp(); }
    bool WantsHold() override { return false; }

    /** Writes the input entry of the routing record. */
    void MixBlock() override;

    MixerMidiControl* GetMixerMidiControl() override;

private:
    SoundingAudioTrack& audio;
};

} // namespace Corvane
