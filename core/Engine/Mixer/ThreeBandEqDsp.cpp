/*
 * Runs one stereo block through the EQ and keeps every running value in a caller-owned State, so
 * one static Process serves each channel strip. Each frame first moves the trim toward its target,
 * then passes the sample through the low shelf, the high shelf and the peak section in series. A
 * separate mix level, stepped per frame toward 1 when enabled and toward 0 when not, fades between
 * the filtered output and the dry input. Only when the EQ is off and the mix rests at 0 is the
 * input copied through unfiltered. Input and output peaks are measured on every call.
 */
#include "Engine/Mixer/ThreeBandEqDsp.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Corvane
{

namespace
{

constexpr float mixStep = 1.0f / static_cast<float>(ThreeBandEqDsp::switchFrames);

// One step toward the goal; the rounding of 1152 float steps must not cost a frame more, so a level
// within half a step of the goal takes the goal.
float StepMix(float mix, float goal)
{
    const float next = goal > mix ? mix + mixStep : mix - mixStep;
    if (std::abs(goal - next) < 0.5f * mixStep)
        return goal;
    // The clamp keeps an overshoot inside 0 to 1.
    return std::clamp(next, 0.0f, 1.0f);
}

} // namespace

void ThreeBandEqDsp::State::Initialize(const EqCoefficientBlock& settings)
{
    const bool enabled = settings.enabled != 0;
    mix = enabled ? 1.0f : 0.0f;
    // When disabled, trim and delays are left as they are; Process resets them itself once the EQ
    // is switched on from mix 0.
    if (enabled)
    {
        trim = settings.trim;
        ClearDelays();
    }
    inputPeak[0] = inputPeak[1] = 0.0f;
    outputPeak[0] = outputPeak[1] = 0.0f;
}

void ThreeBandEqDsp::State::ClearDelays()
{
    for (int32_t channel = 0; channel < 2; ++channel)
    {
        lowX[channel] = lowY[channel] = 0.0f;
        highX[channel] = highY[channel] = 0.0f;
        midX1[channel] = midX2[channel] = midY1[channel] = midY2[channel] = 0.0f;
    }
}

void ThreeBandEqDsp::Process(const EqCoefficientBlock& settings, State& state, const StereoBlock& input,
                             StereoBlock& output)
{
    const bool enabled = settings.enabled != 0;
    if (!enabled && state.mix == 0.0f)
    {
        // The same block in and out needs no copy.
        if (&input != &output)
            std::memcpy(&output, &input, sizeof(StereoBlock));
    }
    else
    {
        // Switched on from fully off: nothing of an earlier use is heard.
        if (state.mix == 0.0f)
        {
            // The trim starts at its target instead of gliding from a stale value.
            state.trim = settings.trim;
            state.ClearDelays();
        }

        const EqCoefficientBlock::Shelf& low = settings.low;
        const EqCoefficientBlock::Shelf& high = settings.high;
        const EqCoefficientBlock::Peak& mid = settings.mid;
        for (int32_t frame = 0; frame < StereoBlock::numFrames; ++frame)
        {
            // One-pole glide: each frame covers 1/256 of the remaining distance, about 22% per
            // 64-frame block. Moving from 1.0 toward 2.0, the first frame reaches about 1.0039.
            state.trim += (settings.trim - state.trim) / trimTimeConstant;
            const auto trim = static_cast<float>(state.trim);
            for (int32_t c = 0; c < 2; ++c)
            {
                const float x = trim * input.frames[frame][c];
                // First-order section, y = b0·x + b1·x[n-1] + f1·y[n-1], where the feedback
                // coefficient carries its own sign.
                const float y1 = low.b0 * x + low.b1 * state.lowX[c] + low.f1 * state.lowY[c];
                state.lowX[c] = x;
                state.lowY[c] = y1;
                const float y2 = high.b0 * y1 + high.b1 * state.highX[c] + high.f1 * state.highY[c];
                state.highX[c] = y1;
                state.highY[c] = y2;
                const float y3 = mid.b0 * y2 + mid.b1 * state.midX1[c] + mid.b2 * state.midX2[c] +
                                 mid.f1 * state.midY1[c] + mid.f2 * state.midY2[c];
                // Second-order history shifts the older value out before the newer one is stored.
                state.midX2[c] = state.midX1[c];
                state.midX1[c] = y2;
                state.midY2[c] = state.midY1[c];
                state.midY1[c] = y3;
                output.frames[frame][c] = y3;
            }
        }

        // The filters above keep running while fading out, so the wet signal stays continuous
        // under the crossfade.
        const float goal = enabled ? 1.0f : 0.0f;
        if (state.mix != goal)
            for (int32_t frame = 0; frame < StereoBlock::numFrames; ++frame)
            {
                state.mix = StepMix(state.mix, goal);
                for (int32_t c = 0; c < 2; ++c)
                {
                    const float dry = input.frames[frame][c];
                    // Linear crossfade: at mix 0.25, a filtered 0.8 over a dry 0.0 gives 0.2.
                    output.frames[frame][c] = state.mix * (output.frames[frame][c] - dry) + dry;
                }
            }
    }
    // Measured on every call, bypass included.
    MeasurePeaks(input, state.inputPeak[0], state.inputPeak[1]);
    MeasurePeaks(output, state.outputPeak[0], state.outputPeak[1]);
}

} // namespace Corvane
