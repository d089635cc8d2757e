#pragma once

#include <string>

namespace Corvane
{

/** What a track EQ asks of the track whose routing carries it: the EQ reserves its mixer cost only
    while the track can play and is enabled, and a refused cost is reported to the track instead of
    switching the EQ off. The track model implements it.
*/
class ThreeBandEQTrack
{
public:
    virtual ~ThreeBandEQTrack() = default;

    /** Whether the track has what it needs to sound. */
    virtual bool CanPlay() = 0;

    /** The track's "Enable". */
    virtual bool IsTrackEnabled() = 0;

    /** Queues the warning on the performance's messages. */
    virtual void ReportResourceWarning(const std::string& text) = 0;
};

} // namespace Corvane
