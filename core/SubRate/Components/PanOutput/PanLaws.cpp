/*
 * Computes pan matrices for one position or for four voice lanes, plus the pan side of unison
 * voices. PanLaw spreads its scalar inputs over all four lanes of PanLaw4 and keeps lane 0 of each
 * entry. PanLaw4 limits the positions in place, builds one sine argument vector and one cosine
 * argument vector (the sine a quarter period on), runs FastSin4 on each, and picks matrix entries
 * per lane by law and side. UnisonSpreadSide uses none of this.
 */
#include "SubRate/Components/PanOutput/PanLaws.h"

#include "SubRate/Components/PanOutput/PanGains.h"

#include <algorithm>

namespace Corvane
{

namespace
{

// Any comparison with NaN is false, so NaN falls through to -1.
float LimitPosition(float p)
{
    // Written so that NaN takes the left end.
    return p > -1.0f ? std::min(p, 1.0f) : -1.0f;
}

} // namespace

StereoGainMatrix PanLaw(int32_t type, float p, float g)
{
    // This copy is not const because PanLaw4 limits it in place.
    FloatLanes positions = AllLanes(p);
    const PanMatrixLanes lanes = PanLaw4(type, positions, AllLanes(g));
    // PanMatrixLanes is indexed [entry][lane], so this collects lane 0 of LL, LR, RL and RR.
    return {lanes[0][0], lanes[1][0], lanes[2][0], lanes[3][0]};
}

PanMatrixLanes PanLaw4(int32_t type, FloatLanes& p, const FloatLanes& g)
{
    for (float& position : p)
        position = LimitPosition(position);

    PanMatrixLanes matrix{};
    FloatLanes cosines{};
    FloatLanes sines{};
    if (type == stereoBalancePanLaw)
    {
        // Right of centre the left input fades; left of it the right input, from q = p + 1.
        for (size_t lane = 0; lane < p.size(); ++lane)
        {
            // For p = 0.5, x = 0.5 gives sin = cos ≈ 0.707 for LR and LL. For p = 0, x = 1 gives s
            // = 1 and c = sin(pi) = 0, so RL = 0, RR = g and LL = g, which is the identity times
            // g.
            const float x = p[lane] > 0.0f ? p[lane] : p[lane] + 1.0f;
            sines[lane] = x;
            cosines[lane] = x + 1.0f;
        }
        const FloatLanes s = FastSin4(sines);
        const FloatLanes c = FastSin4(cosines);
        for (size_t lane = 0; lane < p.size(); ++lane)
        {
            const bool right = p[lane] > 0.0f;
            matrix[0][lane] = right ? c[lane] * g[lane] : g[lane];
            matrix[1][lane] = right ? s[lane] * g[lane] : 0.0f;
            matrix[2][lane] = right ? 0.0f : c[lane] * g[lane];
            matrix[3][lane] = right ? g[lane] : s[lane] * g[lane];
        }
        return matrix;
    }
    // Any other type returns the zero-initialised matrix, which is silence.
    if (type != monoLeftPanLaw && type != monoRightPanLaw)
        return matrix;

    for (size_t lane = 0; lane < p.size(); ++lane)
    {
        // This maps -1..+1 onto 0..1 quarter periods. At p = -1, s = 0 and c = 1, so everything
        // goes left. At p = 0, both are about 0.707. At p = +1, s = 1 and c = 0.
        sines[lane] = (p[lane] + 1.0f) * 0.5f;
        cosines[lane] = sines[lane] + 1.0f;
    }
    const FloatLanes s = FastSin4(sines);
    const FloatLanes c = FastSin4(cosines);
    // The mono input's row; the other row stays silent.
    const size_t row = type == monoLeftPanLaw ? 0 : 2;
    for (size_t lane = 0; lane < p.size(); ++lane)
    {
        matrix[row][lane] = c[lane] * g[lane];
        matrix[row + 1][lane] = s[lane] * g[lane];
    }
    return matrix;
}

// For n = 5 the middle is 2. j = 0 and j = 1 give -1 and +1, and j = 2 gives 0. For j = 3, ~3 = -4
// is even, giving -1; for j = 4, ~4 = -5 is odd, giving +1. Flipping the parity above the middle
// keeps the -1/+1 alternation unbroken. Even counts skip the flip: for n = 4 the sides are -1, +1,
// -1, +1.
int32_t UnisonSpreadSide(int32_t j, int32_t n)
{
    if (n < 2)
        return 0;
    const int32_t middle = n / 2;
    if ((n & 1) != 0)
    {
        if (j == middle)
            return 0;
        if (j > middle)
            j = ~j;
    }
    return (j & 1) != 0 ? 1 : -1;
}

} // namespace Corvane
