#pragma once

#include "Bank/Track/SoundingAudioTrack.h"
#include "Bank/Track/SoundingTrackData.h"

#include <cstdint>

namespace Corvane
{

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
