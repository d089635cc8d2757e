#pragma once

#include "Engine/Mixer/StereoBlock.h"

#include <cstdint>

namespace Corvane
{

/** A bus of the mixer for one block: a stereo block and whether anything was written into it this
    block. Clearing a bus is clearing its flag: the first writer of a block copies, later writers add,
    and a reader of an unwritten bus takes silence instead.
*/
struct MixerBusBuffer : StereoBlock
{
    uint8_t written = 0;

    /** Copies the block in when nothing was written this block, else adds it; then written. */
    void Accumulate(const StereoBlock& source);

    /** Zeroes the block unless it was written this block; then written. */
    void ClearIfNeeded();

    /** The block when written this block, else silence. */
    const StereoBlock& Read() const { return written != 0 ? *this : GetSilenceBlock(); }
};

/** Two blocks under one flag: what the channels write into the first, the strip that reads it
    writes into the second.
*/
struct MixerDoubleBusBuffer
{
    MixerBusBuffer first;
    StereoBlock second;
};

} // namespace Corvane
