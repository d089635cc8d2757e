#pragma once

#include "SubRate/Modulation/ChannelValues/ChannelValues.h"
#include "SubRate/Modulation/ChannelValues/SuppressedMidiEventList.h"

#include <cstdint>

namespace Corvane
{

class EngineContext;
class PerformanceChannelValues;

/** The data that a performance's vector envelope is computed with: the performance's own channel
    values, except that lane by lane the note number, velocity and release velocity are those of
    the note whose envelope is being computed.

    The pool keeps one and fills it anew for every performance and note it computes; after the first
    fills, taking the channel state allocates nothing.
*/
class PerformanceVectorEGChannelValues : public ChannelValues
{
public:
    explicit PerformanceVectorEGChannelValues(EngineContext* context);
    ~PerformanceVectorEGChannelValues() override;

    /** The performance's channel state and performance; every lane plays the channel's last note. */
    void Take(const PerformanceChannelValues& source);

    /** Lane 0 plays the note. */
    void SetNote(int32_t note, int32_t velocity, int32_t releaseVelocity);

    const PerformanceData* GetPerformanceData() const override { return performance; }
    IntLanes GetNoteNumbers() const override { return notes; }
    IntLanes GetVelocities() const override { return velocities; }
    IntLanes GetReleaseVelocities() const override { return releaseVelocities; }

    SuppressedMidiEventList suppressedEvents;

private:
    const PerformanceData* performance = nullptr;
    IntLanes notes{};
    IntLanes velocities{};
    IntLanes releaseVelocities{};
};

} // namespace Corvane
