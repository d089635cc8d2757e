#pragma once

#include "Engine/Mixer/MixerChannelRecord.h"
#include "Engine/Mixer/StereoBlock.h"
#include "Engine/Mixer/ThreeBandEqDsp.h"

#include <array>
#include <cstdint>

namespace Corvane
{

class MixerDsp;

/** The audio side of one mixer channel slot: it takes the channel's source through the input gain
    and the insert rack, and sends the result through a level and a 2x2 gain matrix to its main
    destination and four sends.

    The input gain and the level reach their targets exactly at the end of each block; the matrix
    gains approach theirs with a time constant of 256 frames. Initialize when the model takes the
    slot, Release when it gives it back; a channel whose record marks its last block is done after
    that block.
*/
class MixerChannelDsp
{
public:
    static constexpr double matrixTimeConstant = 256.0;

    /** The 2x2 gains of one destination as they move: left to left, left to right, right to left,
        right to right.
    */
    using Matrix = std::array<double, 4>;

    enum InputMode : int32_t
    {
        stereo = 0,
        leftToBoth = 1,
        rightToBoth = 2
    };

    /** In use and not done, every gain at the record's target, the EQ as its settings say. */
    void Initialize(const MixerChannelRecord& record);

    /** No longer in use. */
    void Release() { inUse = 0; }

    /** One block of the channel in transition slot k; nothing unless in use and not done. */
    void Process(MixerDsp& mixer, const MixerChannelRecord& record, int32_t k);

    uint8_t index = 0;
    uint8_t inUse = 0;
    uint8_t done = 0;
    float inputGain = 0.0f;
    ThreeBandEqDsp::State eq;
    Matrix main{};
    std::array<Matrix, MixerChannelRecord::numSends> sends{};
    float level = 0.0f;
    float outputPeak[2] = {};

private:
    /** The source through the input gain; the block the rack reads. */
    const StereoBlock& TakeInput(MixerDsp& mixer, const MixerChannelRecord& record, int32_t k);

    /** The level and matrix into the main destination and the sends. */
    void ProcessOutputs(MixerDsp& mixer, const MixerChannelRecord& record, int32_t k,
                        const StereoBlock& channel);

    /** One destination; false when its kind has no buffer. */
    bool SendTo(MixerDsp& mixer, const MixerOutputEntry& entry, int32_t k, Matrix& gains,
                const StereoBlock& channel, float levelTarget, StereoBlock& local);
};

} // namespace Corvane
