/*
 * Routes the mixer from whichever sounding data is current, not from banks kept on the track.
 */
#include "Bank/Track/SingleSoundingTrack.h"

#include "Bank/Track/SoundingTrackData.h"

namespace Corvane
{

SingleSoundingTrack::SingleSoundingTrack(DynamicTrack* slot)
    : Track(slot)
{
}

bool SingleSoundingTrack::ComputeMixerOutputs()
{
    const SoundingTrackData* data = GetCurrentData();
    if (data == nullptr)
        return false;
    ComputeOutputs(data->GetChannelValues());
    return true;
}

} // namespace Corvane
