#pragma once

#include "Engine/Mixer/MixerChannelRecord.h"
#include "Engine/Mixer/StereoBlock.h"

#include <cstdint>

namespace Corvane
{

/** The mixer's three-band EQ on one block: a smoothed trim, the low and high first-order shelves and
    the peaking section, with the coefficients the model writes into an EqCoefficientBlock each block.

    Switching it on or off never clicks: the filtered signal is mixed in or out over 1152 frames
    (18 blocks). Switched on from fully off, it starts from cleared delays at the trim's target.
*/
class ThreeBandEqDsp
{
public:
    static constexpr int32_t switchFrames = 1152;
    static constexpr double trimTimeConstant = 256.0;

    /** The EQ's running values, one set per channel strip. */
    struct State
    {
        double trim = 0.0;
        float mix = 0.0f;
        float lowX[2] = {}, lowY[2] = {};
        float highX[2] = {}, highY[2] = {};
        float midX1[2] = {}, midX2[2] = {}, midY1[2] = {}, midY2[2] = {};
        float inputPeak[2] = {};
        float outputPeak[2] = {};

        /** Mixed in at once when enabled, else out; cleared delays at the target trim; no peaks. */
        void Initialize(const EqCoefficientBlock& settings);
        void ClearDelays();
    };

    /** One block from the input into the output (which may not be the same block). */
    static void Process(const EqCoefficientBlock& settings, State& state, const StereoBlock& input,
                        StereoBlock& output);
};

} // namespace Corvane
