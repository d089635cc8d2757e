#pragma once

namespace Corvane
{

/** A track as the audio threads hand it round: the engine keeps the job lists of a block's tracks
    and gives each one back to the transition manager, which knows what it is and prepares it.
*/
class TrackJob
{
protected:
    TrackJob() = default;
    ~TrackJob() = default;
};

} // namespace Corvane
