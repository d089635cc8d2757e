#pragma once

#include "Parameter/Descriptors/Voice/SynthLimits.h"

#include <array>
#include <cstdint>

namespace Corvane
{

class ProgramPatchBase;
class ProgramVoice;

/** The voice records one patch made for a note, in order. */
struct NoteOnEntry
{
    ProgramPatchBase* patch = nullptr;
    ProgramVoice* head = nullptr;
    ProgramVoice* tail = nullptr;
    int32_t count = 0;

    void Append(ProgramVoice& voice);
    void Clear() { *this = NoteOnEntry(); }
};

/** What a program's note-on prepares for the voice pool: per patch that made voices an entry with
    its voice records, the totals, and the note's unison and chord layout.
*/
struct NoteOnRecord
{
    static constexpr int32_t maxEntries = SynthLimits::UpperBounds::NumPatchesPerProgram;

    std::array<NoteOnEntry, maxEntries> entries{};
    int32_t entryCount = 0;
    int32_t totalVoices = 0;
    int32_t totalWeight = 0;
    int32_t unisonCount = 1;
    int32_t chordCount = 0;
    bool chordOn = false;
};

} // namespace Corvane
