/*
 * Sums a block's writers into one bus: the first copies and later ones add, so no zeroing pass is
 * needed and the written flag decides whether readers get silence.
 */
#include "Engine/Mixer/MixerBusBuffer.h"

#include <cstring>

namespace Corvane
{

void MixerBusBuffer::Accumulate(const StereoBlock& source)
{
    if (written == 0)
    {
        std::memcpy(frames, source.frames, sizeof(frames));
        written = 1;
        return;
    }
    float* target = &frames[0][0];
    const float* samples = &source.frames[0][0];
    // Left and right samples are interleaved, so both channels are added as one run of 2 *
    // numFrames floats.
    for (int32_t index = 0; index < 2 * numFrames; ++index)
        target[index] += samples[index];
}

void MixerBusBuffer::ClearIfNeeded()
{
    if (written != 0)
        return;
    std::memset(frames, 0, sizeof(frames));
    written = 1;
}

} // namespace Corvane
