#pragma once

namespace Corvane
{

struct WaveSequencerSubRateParams;

/** A note record as one of the two that may share a wave-sequencer block: it keeps a reference to
    the block, which the block pool clears when it takes the block back while the record still
    names it.

    The note record derives from it; the pool and the wave sequencer reach it on the audio side only.
*/
struct WaveSequencerBlockUser
{
    /** The note's sub-rate parameter block: four lane seeds and, optionally, a master block. */
    WaveSequencerSubRateParams* randomStateBlock = nullptr;
};

} // namespace Corvane
