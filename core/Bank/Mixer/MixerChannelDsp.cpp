/*
 * Per-block audio for one mixer channel slot. Process takes the source through the ramped input
 * gain and channel select into one work block, runs the insert rack into another, then
 * ProcessOutputs mixes that result through level and matrix into a third block for each
 * destination and accumulates it into the destination's buffer. The work blocks come from the
 * mixer by fixed index, so the stages do not overwrite each other. Gains carried in members
 * between blocks let ramps continue; Initialize sets them to their targets so a new slot starts
 * without a ramp.
 */
#include "Bank/Mixer/MixerChannelDsp.h"

#include "Bank/Mixer/InsertRackDsp.h"
#include "Bank/Mixer/MixerDsp.h"

#include <algorithm>
#include <cmath>

namespace Corvane
{

namespace
{

constexpr int32_t numFrames = StereoBlock::numFrames;

// The channel's work blocks in the mixer.
constexpr int32_t inputScratch = 0;
constexpr int32_t channelOutput = 1;
constexpr int32_t rackScratch = 2;
constexpr int32_t destinationBlock = 3;

/** A ramp from its value at the last block to the target, one step before each frame, that ends
    exactly on the target.
*/
float RampAt(float from, float to, int32_t frame)
{
    // The last frame returns the target itself so rounding cannot leave the next block starting
    // slightly off; with 4 frames, 0 to 1 gives 0.25, 0.5, 0.75, 1.
    if (frame == numFrames - 1)
        return to;
    return from + (to - from) * static_cast<float>(frame + 1) / static_cast<float>(numFrames);
}

// Same order as Matrix: LL, LR, RL, RR.
MixerChannelDsp::Matrix TargetsOf(const MixerOutputEntry& entry)
{
    return {entry.gainLL, entry.gainLR, entry.gainRL, entry.gainRR};
}

} // namespace

void MixerChannelDsp::Initialize(const MixerChannelRecord& record)
{
    inUse = 1;
    done = 0;
    inputGain = record.input.gain;
    eq.Initialize(record.eq);
    main = TargetsOf(record.output);
    for (size_t send = 0; send < sends.size(); ++send)
        sends[send] = TargetsOf(record.sends[send]);
    level = record.transitionGain;
    outputPeak[0] = outputPeak[1] = 0.0f;
}

void MixerChannelDsp::Process(MixerDsp& mixer, const MixerChannelRecord& record, int32_t k)
{
    // A done channel stays silent until Initialize runs again for the slot.
    if (inUse == 0 || done != 0)
        return;
    const StereoBlock& input = TakeInput(mixer, record, k);
    StereoBlock& channel = mixer.GetScratch(channelOutput);
    InsertRackDsp::Process(eq, mixer.GetEngine(), mixer.GetEffectSlots(), record.insertEffectSlots,
                           record.eqPosition, record.eq, input, channel, mixer.GetScratch(rackScratch));
    ProcessOutputs(mixer, record, k, channel);
    // Done is set only after processing, so the last block still reaches its destinations.
    if ((record.flags & MixerChannelRecord::lastBlockFlag) != 0)
        done = 1;
}

const StereoBlock& MixerChannelDsp::TakeInput(MixerDsp& mixer, const MixerChannelRecord& record, int32_t k)
{
    const MixerRoutingCode& source = record.input.source;
    // The channel's own bus carries its voices, which need no input gain.
    if (source.kind == MixerDsp::ownMainBus)
        return index < MixerDsp::numMainBuses ? mixer.GetMainBus(index).Read() : GetSilenceBlock();

    const StereoBlock& block = mixer.GetSourceBuffer(source, k);
    const float from = inputGain;
    const float to = record.input.gain;
    // Stored before the mode check, so even a silent block makes the next one ramp from this
    // target.
    inputGain = to;
    StereoBlock& scaled = mixer.GetScratch(inputScratch);
    const int32_t mode = record.input.channelSelect;
    if (mode != stereo && mode != leftToBoth && mode != rightToBoth)
        return GetSilenceBlock(); // no input the strip knows of
    for (int32_t frame = 0; frame < numFrames; ++frame)
    {
        const float gain = RampAt(from, to, frame);
        const float left = block.frames[frame][0] * gain;
        const float right = block.frames[frame][1] * gain;
        // With leftToBoth both sides take the left sample, with rightToBoth both take the right,
        // and stereo keeps each side.
        scaled.frames[frame][0] = mode == rightToBoth ? right : left;
        scaled.frames[frame][1] = mode == leftToBoth ? left : right;
    }
    return scaled;
}

void MixerChannelDsp::ProcessOutputs(MixerDsp& mixer, const MixerChannelRecord& record, int32_t k,
                                     const StereoBlock& channel)
{
    const float levelTarget = record.transitionGain;
    StereoBlock& local = mixer.GetScratch(destinationBlock);
    // Peaks are measured on the main output only; sends never change them.
    if (SendTo(mixer, record.output, k, main, channel, levelTarget, local))
        MeasurePeaks(local, outputPeak[0], outputPeak[1]);
    else
        outputPeak[0] = outputPeak[1] = 0.0f; // nothing went out
    for (size_t send = 0; send < sends.size(); ++send)
        SendTo(mixer, record.sends[send], k, sends[send], channel, levelTarget, local);
    // Updated only after every destination, because each SendTo ramps from the old level; updating
    // earlier would make the sends jump.
    level = levelTarget;
}

bool MixerChannelDsp::SendTo(MixerDsp& mixer, const MixerOutputEntry& entry, int32_t k, Matrix& gains,
                             const StereoBlock& channel, float levelTarget, StereoBlock& local)
{
    MixerBusBuffer& destination = mixer.GetDestinationBuffer(entry.target.kind, entry.target.index, k);
    if (mixer.IsNullDestination(destination))
    {
        // Zeroing the gains makes the matrix fade in from 0 once the destination has a buffer
        // again.
        gains.fill(0.0);
        return false;
    }
    const Matrix targets = TargetsOf(entry);
    for (int32_t frame = 0; frame < numFrames; ++frame)
    {
        for (size_t gain = 0; gain < gains.size(); ++gain)
            gains[gain] += (targets[gain] - gains[gain]) / matrixTimeConstant;
        const float frameLevel = RampAt(level, levelTarget, frame);
        const float left = channel.frames[frame][0];
        const float right = channel.frames[frame][1];
        // Left out is LL times left plus RL times right; right out is LR times left plus RR times
        // right, both times the ramped level.
        local.frames[frame][0] =
            (static_cast<float>(gains[0]) * left + static_cast<float>(gains[2]) * right) * frameLevel;
        local.frames[frame][1] =
            (static_cast<float>(gains[1]) * left + static_cast<float>(gains[3]) * right) * frameLevel;
    }
    // Accumulating lets several channels and sends sum into the same destination.
    destination.Accumulate(local);
    return true;
}

} // namespace Corvane
