#pragma once

#include <cstdint>

namespace Corvane
{

/** One audio block as the mixer and the effect slots pass it: 64 frames of interleaved (left, right)
    32-bit floats.
*/
struct alignas(16) StereoBlock
{
    static constexpr int32_t numFrames = 64;

    float frames[numFrames][2];
};

static_assert(sizeof(StereoBlock) == 512, "the mixer copies and clears blocks of 512 bytes");

/** A block of zeros that nobody writes: what an unwritten bus or a slot without input reads. */
const StereoBlock& GetSilenceBlock();

/** The largest absolute sample of each channel of a block. */
void MeasurePeaks(const StereoBlock& block, float& left, float& right);

} // namespace Corvane
