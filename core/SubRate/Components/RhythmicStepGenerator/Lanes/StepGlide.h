#pragma once

#include <algorithm>
#include <cstdint>

namespace Corvane
{

/** How the fixed-modulation lanes glide from the value of one step to that of the next, over the
    voice's progress through the step.
*/
class StepGlide
{
public:
    enum Curve : int32_t
    {
        none = 0,
        linear = 1,
        exponential = 2,
        logarithmic = 3
    };

    /** The "Step Smoothing" value that hands the choice to each step's "Step Transition Type". */
    static constexpr int32_t useStepsSetting = 4;

    /** The curve of a lane's "Step Smoothing" and the current step's own transition. */
    static int32_t GetCurve(int32_t laneSetting, int32_t stepTransition)
    {
        const int32_t curve = laneSetting == useStepsSetting ? stepTransition : laneSetting;
        return curve >= linear && curve <= logarithmic ? curve : none;
    }

    /** The share of the way to the next value at the progress (0 to 1). */
    static float Apply(int32_t curve, float progress)
    {
        const float o = std::clamp(progress, 0.0f, 1.0f);
        switch (curve)
        {
        case linear:
            return o;
        case exponential:
            return o * o;
        case logarithmic:
            return 1.0f - (o - 1.0f) * (o - 1.0f);
        default:
            return 0.0f;
        }
    }
};

} // namespace Corvane
