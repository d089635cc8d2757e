#pragma once

#include <cstdint>
#include <string>

namespace Corvane
{

class DynamicTrack;
struct MidiMessageContext;

/** What a track and its sounding data ask of the performance they belong to, beyond its signal lists
    (MixerSignalSources) and its modulation data (ModulationSourceData::PerformanceData). The
    performance implements it.
*/
class TrackPerformance
{
public:
    virtual ~TrackPerformance() = default;

    /** True while some track of the performance has "Solo" on. */
    virtual bool IsAnyTrackSoloed() = 0;

    /** Releases the held notes of the channel (1 to 16; 0 for messages without a channel). */
    virtual void ReleaseChannelNotes(const MidiMessageContext& context, int32_t channelPlusOne) = 0;

    /** The slot's track leaves the engine: the performance forgets the notes it routed to it. Engine
        thread.
    */
    virtual void ForgetTrackNotes(DynamicTrack& slot) = 0;

    /** Queues the warning on the performance's messages. */
    virtual void ReportResourceWarning(const std::string& text) = 0;

    /** The engine transition slot that runs the performance: 0 or 1. */
    virtual int32_t GetTransitionSlot() = 0;

    /** The performance's own transition state (1 while it is the active one). */
    virtual int32_t GetPerformanceTransitionState() = 0;
};

} // namespace Corvane
