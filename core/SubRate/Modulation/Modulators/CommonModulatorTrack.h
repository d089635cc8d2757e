#pragma once

#include <string>

namespace Corvane
{

/** What a common modulator list asks of the sounding track that its channel data belongs to: the
    list's slots reserve fixed cost only while the track is enabled, and a slot that cannot get its
    cost asks the track to give up, with a warning text, instead of switching itself off. The track
    model implements it; lists of owners without a track have none.
*/
class CommonModulatorTrack
{
public:
    virtual ~CommonModulatorTrack() = default;

    /** The track's "Enable". */
    virtual bool IsTrackEnabled() = 0;

    /** Reports the shortage; the track switches its "Enable" off. */
    virtual void ReportResourceWarning(const std::string& text) = 0;
};

} // namespace Corvane
