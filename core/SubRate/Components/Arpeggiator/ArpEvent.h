#pragma once

#include <cstdint>

namespace Corvane
{

/** A note that an arpeggiator plays: the note, its velocity and the tick its gate ends. */
struct ArpNote
{
    uint16_t gate = 0;        // the gate percent used
    uint8_t octaveCopies = 0; // also sound the note this many octaves up
    int32_t offTick = 0;      // gate end
    int8_t note = 0;          // -1: none
    uint8_t velocity = 0;
    uint8_t extra = 0;
};

/** One thing an arpeggiator engine asks its note table to do, queued in the engine-wide event
    pool until the arpeggiator flushes it.
*/
struct ArpEvent
{
    enum Type : uint8_t
    {
        noteEvent = 0,     // play the note
        releaseMarker = 1, // release every note whose gate has ended by the tick
        releaseAll = 2,    // release every note
        rewind = 3,        // the clock went back by the tick: move the gate ends as far
        idle = 4           // not in use
    };

    /** Back to an idle record; the note is left for the caller to fill. */
    void Reset()
    {
        type = idle;
        tick = -1;
        legato = 1;
        slot = 0;
        flag = 0;
        velocity = 0;
        startTick = 0;
    }

    uint8_t type = idle;
    int32_t tick = -1;
    uint16_t legato = 1; // a note still sounding is only extended
    uint16_t slot = 0;   // the note table's entry when not legato
    uint8_t flag = 0;    // the note table ignores events whose flag is 0
    uint8_t velocity = 0;
    int32_t startTick = 0; // a note that starts after its tick waits among the delayed events
    ArpNote note{};
};

} // namespace Corvane
