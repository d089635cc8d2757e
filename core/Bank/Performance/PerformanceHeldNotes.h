#pragma once

#include <cstdint>

namespace Corvane
{

/** The held-note table of a sounding performance as its engine side sees it: the notes that the
    MIDI routing sent on to tracks and must stop again. The performance makes the table off the
    engine thread (Performance::CreateHeldNotes) and swaps it in and out on the engine thread.
*/
class PerformanceHeldNotes
{
public:
    virtual ~PerformanceHeldNotes() = default;

    /** Forgets every held note. Engine thread. */
    virtual void Clear() = 0;

    /** True when a held note targets the track at that position of the track list. Engine thread. */
    virtual bool HasNoteForTrack(int32_t trackIndex) const = 0;
};

} // namespace Corvane
