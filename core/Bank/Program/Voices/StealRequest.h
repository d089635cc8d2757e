#pragma once

#include "MIDI/Message/MidiMessage.h"

#include <cstdint>

namespace Corvane
{

struct PatchNoteEntry;
class VoiceClusterOwner;

/** One stealing run of the voice pool: what it asks for and what it has done so far. */
struct StealRequest
{
    /** The allocator whose note asks; null for budget stealing. */
    VoiceClusterOwner* allocator = nullptr;
    PatchNoteEntry* entries = nullptr;
    int32_t entryCount = 0;
    MidiMessage noteMessage;
    /** Stop once that many voices were stolen; 0 for no limit. */
    int32_t maxStolen = 0;
    /** A cluster of the asking allocator may be restarted for the note instead. */
    bool allowReuse = false;
    int32_t cost = 0;
    int32_t vectors = 0;
    int32_t streaming = 0;
    int32_t stolenCount = 0;
    /** Answered by reusing a cluster. */
    bool done = false;
};

} // namespace Corvane
