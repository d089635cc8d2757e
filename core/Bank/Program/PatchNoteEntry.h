#pragma once

#include "Engine/Voices/VoiceNoteRecord.h"

#include <cstdint>

namespace Corvane
{

class ProgramPatchBase;

/** One patch's share of a note event: the patch and the records it plays, one voice each. */
struct PatchNoteEntry
{
    ProgramPatchBase* patch = nullptr;
    VoiceNoteRecordList records;

    /** What the voice pool reserved for the entry, held until its voices are taken or the entry is
        dropped, so that exactly that goes back.
    */
    struct Reservation
    {
        int32_t voices = 0;
        int32_t vectors = 0;
        int32_t cost = 0;
        int32_t streaming = 0;
    };
    Reservation reservation;
};

} // namespace Corvane
