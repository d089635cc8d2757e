#pragma once

#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGeneratorSubRateParams.h"

#include <array>
#include <cstdint>

namespace Corvane
{

class Voice;
struct WaveSequencerBlockUser;
struct WaveSequencerSubRateParams;

/** The wave sequencer that runs a block, as the block pool sees it: its step of one sub-rate block
    on a running block, and whether a new note of another sequencer may join the block's sequence.
    The pool calls it on the audio side only.
*/
class WaveSequencerBlockOwner
{
public:
    virtual ~WaveSequencerBlockOwner() = default;

    /** One sub-rate block of the sequence the block plays. */
    virtual void UpdateSequence(WaveSequencerSubRateParams& block) = 0;

    /** "Sync All Notes". */
    virtual bool IsSyncAllNotesOn() const = 0;

    /** The sync mode of the sequencer's rhythmic step generator. */
    virtual int32_t GetSyncMode() const = 0;
};

/** The state of one note's wave sequence: the step generator's running state for the note's
    voices, where the note stands, and the two note records that may share it (a note and the note
    that took its voices over).

    The block pool owns every block and hands them out on the audio side; blocks are 16-byte aligned
    for the lane arithmetic.
*/
struct alignas(16) WaveSequencerSubRateParams : RhythmicStepGeneratorSubRateParams
{
    /** Where the block stands between being taken and going back to the pool. */
    enum State : int32_t
    {
        taken = 0,
        attaching = 1, // the note's voices are attaching
        running = 2,   // set by its sequencer once the voices attached
        oneUserLeft = 3
    };

    static constexpr size_t scratchSize = 128;

    /** Every field cleared, the step generator's part reset without an engine. */
    WaveSequencerSubRateParams();

    /** The step generator's part reset with the engine's row pool (none without an engine), and
        every field of the block cleared.
    */
    void Clear(SequenceRowPool* rowPool = nullptr);

    /** The engine block counter when the block was taken. */
    int32_t startBlock = 0;

    /** The performance slot whose list holds the block while it is taken. */
    int32_t slot = 0;

    /** The wave sequencer that runs the block; none while it is free. */
    WaveSequencerBlockOwner* sequencer = nullptr;

    int32_t state = taken;

    /** The sequencer's own: how many of the note's voices attached, and which of them (0 or 1)
        plays the current step.
    */
    int32_t numAttachedVoices = 0;
    int32_t activeVoice = 0;

    /** The note records that share the block, and the voices of those records: the note's first
        and second voice, which take turns at every step.
    */
    WaveSequencerBlockUser* userA = nullptr;
    WaveSequencerBlockUser* userB = nullptr;
    Voice* voiceA = nullptr;
    Voice* voiceB = nullptr;

    /** The running block of another note whose position a synchronised note follows; none. */
    WaveSequencerSubRateParams* master = nullptr;

    /** The note's voice 0 or 1 (any other index reads as 0); null before it attached. */
    Voice* GetNoteVoice(int32_t index) const { return index == 1 ? voiceB : voiceA; }

    /** The sequencer's working area, zeroed each time a note takes the block. */
    std::array<uint8_t, scratchSize> scratch{};
};

} // namespace Corvane
