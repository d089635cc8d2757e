#include "SubRate/Components/PanOutput/PanGains.h"

#include <algorithm>
#include <cmath>

namespace Corvane
{

namespace
{

float FastSin(float quarterPeriods)
{
    const float magnitude = std::fabs(quarterPeriods);
    const float whole = std::floor(magnitude);
    float f = std::min(magnitude - whole, 1.0f);

    // The quadrant from the whole part modulo 4, taken in float: an integer conversion of a huge or
    // non-numeric whole part would be undefined.
    const float quadrant = whole - 4.0f * std::floor(whole * 0.25f);
    const int32_t q = quadrant >= 0.0f && quadrant < 4.0f ? static_cast<int32_t>(quadrant) : 0;
    if ((q & 1) != 0)
        f = 1.0f - f;

    const float f2 = f * f;
    float result = f * (1.5710428f + f2 * (-0.6460654f + f2 * (0.07970513f + f2 * -0.0046824883f)));
    if (quarterPeriods < 0.0f)
        result = -result;
    if ((q & 2) != 0)
        result = -result;
    return result;
}

} // namespace

FloatLanes FastSin4(const FloatLanes& quarterPeriods)
{
    FloatLanes result{};
    for (size_t lane = 0; lane < result.size(); ++lane)
        result[lane] = FastSin(quarterPeriods[lane]);
    return result;
}

FloatLanes FastSin4FromScalar(float quarterPeriods)
{
    return FastSin4(AllLanes(quarterPeriods));
}

StereoGainMatrix ComputePanGains(float p, float g)
{
    // Written so that NaN takes the left end.
    const float position = p > -1.0f ? std::min(p, 1.0f) : -1.0f;
    if (position > 0.0f)
    {
        // cos is the sine one quarter period on.
        const FloatLanes s = FastSin4({position + 1.0f, position, 0.0f, 0.0f});
        return {s[0] * g, s[1] * g, 0.0f, g};
    }
    const float q = position + 1.0f;
    const FloatLanes s = FastSin4({q + 1.0f, q, 0.0f, 0.0f});
    return {g, 0.0f, s[0] * g, s[1] * g};
}

} // namespace Corvane
