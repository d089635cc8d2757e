/*
 * Builds the data for one note's envelope from a performance's channel values. Take copies the
 * channel state and its lane arrays once, then SetNote overwrites lane 0 for each note in turn.
 */
#include "SubRate/Modulation/VectorEG/PerformanceVectorEGChannelValues.h"

#include "Engine/EngineContext.h"
#include "SubRate/Modulation/ChannelValues/PerformanceChannelValues.h"

#include <cstddef>

namespace Corvane
{

namespace
{

/** Room for the note-offs of a chord or two without allocating. */
constexpr size_t reservedEvents = 16;

} // namespace

PerformanceVectorEGChannelValues::PerformanceVectorEGChannelValues(EngineContext* context)
    : ChannelValues(context, 0)
{
    suppressedEvents.events.reserve(reservedEvents);
}

PerformanceVectorEGChannelValues::~PerformanceVectorEGChannelValues() = default;

void PerformanceVectorEGChannelValues::Take(const PerformanceChannelValues& source)
{
    // The copy comes first, so the base getters called below return the source's lanes.
    ChannelValues::operator=(source);
    performance = source.GetPerformanceData();
    notes = ChannelValues::GetNoteNumbers();
    velocities = ChannelValues::GetVelocities();
    releaseVelocities = ChannelValues::GetReleaseVelocities();
}

void PerformanceVectorEGChannelValues::SetNote(int32_t note, int32_t velocity, int32_t releaseVelocity)
{
    notes[0] = note;
    velocities[0] = velocity;
    releaseVelocities[0] = releaseVelocity;
}

} // namespace Corvane
