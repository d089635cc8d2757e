#include "Engine/Mixer/StereoBlock.h"

#include <algorithm>
#include <cmath>

namespace Corvane
{

namespace
{

constinit const StereoBlock silence{};

} // namespace

const StereoBlock& GetSilenceBlock()
{
    return silence;
}

void MeasurePeaks(const StereoBlock& block, float& left, float& right)
{
    // Two frames at a time, four floats, which the compiler keeps in one vector register.
    float peaks[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    const float* samples = &block.frames[0][0];
    for (int32_t index = 0; index < 2 * StereoBlock::numFrames; index += 4)
        for (int32_t lane = 0; lane < 4; ++lane)
            peaks[lane] = std::max(peaks[lane], std::fabs(samples[index + lane]));
    left = std::max(peaks[0], peaks[2]);
    right = std::max(peaks[1], peaks[3]);
}

} // namespace Corvane
