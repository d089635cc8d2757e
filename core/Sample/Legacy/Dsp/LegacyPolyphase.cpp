/*
 * Provides four-times polyphase interpolation filters and a resampler that uses them. Ten families
 * of sixteen 28-tap windowed-sinc sets are designed once on first use. Three sets of family 0 are
 * partly overwritten by fixed values. Callers pick a set by step or by cents. ResamplePolyphase
 * splits a set into four 7-tap phases and filters the whole source once per phase. It then reads
 * each output from the two nearest quarter-sample points, interpolating linearly, and hands a
 * phase value back.
 */
#include "Sample/Legacy/Dsp/LegacyPolyphase.h"

#include "Sample/Legacy/FixedPoint/FixedPointMath.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>
#include <numbers>
#include <vector>

namespace Corvane
{

namespace
{

constexpr int32_t familyCount = 10;
constexpr int32_t setsPerFamily = 16;
// Family 0 has nine reachable sets: GetPolyphaseSet clamps its index to 8, and
// ChoosePolyphaseSetForCents never goes past 8.
constexpr int32_t setsOfFamily0 = 9;

/** Our own windowed-sinc prototypes for four-times upsampling: the cutoff follows the pitch ratio
    each set serves, and each family is a little narrower than the one before.
*/
PolyphaseSet DesignSet(int32_t family, int32_t index)
{
    // Index n > 0 serves pitch ratio 1 + n/8, so set 8 serves 2.0; set 0 uses ratio 1.
    const double ratio = index == 0 ? 1.0 : 1.0 + index / 8.0;
    // Cutoff in cycles per upsampled sample: 0.125, the source Nyquist at four-times upsampling,
    // for ratio 1 and family 0. It narrows by 2 % of that per family.
    const double cutoff = 0.125 / ratio * (1.0 - 0.02 * family);
    std::array<double, 28> taps{};
    double sum = 0.0;
    for (size_t i = 0; i < 28; ++i)
    {
        // Taps sit at half-integer offsets around 13.5, so x is never 0 and the sinc needs no
        // centre case.
        const double t = static_cast<double>(i) - 13.5;
        const double x = 2.0 * cutoff * t;
        const double sinc = std::sin(std::numbers::pi * x) / (std::numbers::pi * x);
        const double window =
            0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * (static_cast<double>(i) + 0.5) / 28.0);
        taps[i] = sinc * window;
        sum += taps[i];
    }
    // Each of the four phases passes DC at unity
    PolyphaseSet set{};
    // Taps are scaled so all 28 sum to 4 in Q31, then clamped to ±(2^31 − 1).
    for (size_t i = 0; i < 28; ++i)
        set[i] = static_cast<int32_t>(
            std::clamp(std::round(taps[i] * 4.0 / sum * 2147483647.0), -2147483647.0, 2147483647.0));
    return set;
}

// Writes the start values symmetrically from both ends, plus the middle pair. Entries not named
// keep their designed values.
void Place(PolyphaseSet& set, std::initializer_list<int32_t> start, int32_t middle)
{
    size_t i = 0;
    for (const int32_t v : start)
    {
        set[i] = v;
        set[27 - i] = v;
        ++i;
    }
    set[13] = middle;
    set[14] = middle;
}

struct Families
{
    std::array<std::array<PolyphaseSet, setsPerFamily>, familyCount> sets;

    Families()
    {
        for (int32_t f = 0; f < familyCount; ++f)
            for (int32_t s = 0; s < setsPerFamily; ++s)
                sets[static_cast<size_t>(f)][static_cast<size_t>(s)] = DesignSet(f, s);
        auto& first = sets[0];
        Place(first[0], {4063232, 17760256, 40632320, 60948480, 51380224, -13762560, -133103616}, 1942618112);
        Place(first[1], {4849664, 14024704, 22872064}, 1738866688);
        Place(first[2], {2228224, 2097152, -5373952}, 1531838464);
    }
};

const Families& GetFamilies()
{
    static const Families families;
    return families;
}

} // namespace

const PolyphaseSet& GetPolyphaseSet(int64_t step, int32_t family)
{
    // Out-of-range families fall back to family 1.
    if (family < 0 || family >= familyCount)
        family = 1;
    // 8192 gives index 1, and each further 1024 adds one. Anything below gives 0; for example,
    // 8191 gives (−1 >> 10) + 1 = 0.
    int64_t index = ((step - 8192) >> 10) + 1;
    index = std::clamp<int64_t>(index, 0, family == 0 ? setsOfFamily0 - 1 : setsPerFamily - 1);
    return GetFamilies().sets[static_cast<size_t>(family)][static_cast<size_t>(index)];
}

const PolyphaseSet& ChoosePolyphaseSetForCents(double cents)
{
    // Each bound lies just below a pitch ratio of 1.125, 1.25, … 1.875
    static constexpr double bounds[] = {203, 385, 550, 701, 840, 968, 1087};
    // Outside 0 to 2400 cents, or for NaN, set 0 is returned.
    size_t index = 0;
    if (cents >= 0.0 && cents <= 2400.0)
    {
        // Starts at 1, so 0 cents gives set 1, and steps past each bound reached. For example, 600
        // cents passes 203, 385 and 550 and gives set 4.
        index = 1;
        while (index <= std::size(bounds) && cents >= bounds[index - 1])
            ++index;
    }
    return GetFamilies().sets[0][index];
}

PolyphaseTaps SplitPolyphaseSet(const PolyphaseSet& set)
{
    PolyphaseTaps taps{};
    // Phase p takes set[p], set[p + 4], … set[p + 24].
    for (size_t p = 0; p < 4; ++p)
        for (size_t t = 0; t < 7; ++t)
            taps[p][t] = set[4 * t + p];
    return taps;
}

int32_t FirTap7(const int32_t* values, int32_t count, const int32_t* taps, int64_t k)
{
    // Seven products of 62 bits can pass 64 bits: sum them wider and saturate on the way down
    __extension__ __int128 sum = 0;
    for (int64_t t = 0; t < 7; ++t)
    {
        const int64_t index = k - t;
        // Positions outside the source read as zero, so k from 0 to count + 5 covers the whole
        // convolution tail.
        if (index >= 0 && index < count)
            sum += int64_t(values[index]) * taps[t];
    }
    constexpr int64_t limit = std::numeric_limits<int64_t>::max();
    // Clamped symmetrically to ±INT64_MAX before narrowing.
    const int64_t clamped = sum > limit ? limit : (sum < -limit ? -limit : static_cast<int64_t>(sum));
    return ShiftRightSaturated(clamped, 63);
}

int32_t ResamplePolyphase(const int32_t* source, int32_t* values, int32_t sourceLength, int32_t outputCount,
                          const PolyphaseTaps& phases, double ratio, double& phase)
{
    // Invalid arguments return 0 and leave values and phase unchanged.
    if (source == nullptr || values == nullptr || sourceLength < 0 || outputCount <= 0)
        return 0;

    // Each copy holds the full convolution, six samples longer than the source.
    const auto copyLength = static_cast<int64_t>(sourceLength) + 6;
    std::vector<int32_t> copies[4];
    try
    {
        for (size_t p = 0; p < 4; ++p)
        {
            copies[p].resize(static_cast<size_t>(copyLength));
            for (int64_t k = 0; k < copyLength; ++k)
                copies[p][static_cast<size_t>(k)] = FirTap7(source, sourceLength, phases[p].data(), k);
        }
    }
    catch (const std::bad_alloc&)
    {
        // Allocation failure returns −1 before any output is written.
        return -1;
    }

    // Positions the caller let run beyond the copies (or before them) read as silence
    const auto read = [&](int64_t p, int64_t k)
    { return p >= 0 && p < 4 && k >= 0 && k < copyLength ? copies[p][static_cast<size_t>(k)] : 0; };

    int64_t g = 0;
    for (int32_t j = 0; j < outputCount; ++j)
    {
        // For example, ratio 1.5 and phase 0 give u = 1.5 for j = 0. That yields k = 1, phi = 2, p
        // = 2 and g = 0, so the output is copies[2][1].
        const double u = (j + 1) * ratio + phase;
        // Positions of magnitude 9e15 or more, and NaN, output 0 and reset g.
        if (!(std::abs(u) < 9.0e15))
        {
            values[j] = 0;
            g = 0;
            continue;
        }
        auto k = static_cast<int64_t>(std::trunc(u));
        // Guards the case where u − k comes out as exactly 1, which would make phi 4.
        if (u - static_cast<double>(k) == 1.0)
            ++k;
        const double phi = (u - static_cast<double>(k)) * 4.0;
        const auto p = static_cast<int64_t>(std::trunc(phi));
        // For u ≥ 0, g is the distance from quarter-sample point p toward p + 1 in 1/8192 steps, 0
        // to 8191.
        g = static_cast<int64_t>(std::trunc((phi - static_cast<double>(p)) * 8192.0));
        const int64_t q = p + 1;
        const int32_t s0 = read(p, k);
        // Phase 3's successor is phase 0 of the next source index.
        const int32_t s1 = read(q % 4, k + q / 4);
        values[j] = SaturateToInt32(s0 + int64_t(ShiftRightSaturated(g * (int64_t(s1) - s0), 45)));
    }
    // The caller's phase becomes the last output's g / 16384, or 0 if that output was silenced.
    phase = static_cast<double>(g) * (1.0 / 16384.0);
    return 0;
}

int32_t ResampleByCents(const int32_t* source, int32_t* values, int32_t sourceLength, int32_t outputCount,
                        double cents, double& phase, const PolyphaseSet& set)
{
    // 1200 cents is one octave, so 1200 gives ratio 2.0 and −1200 gives 0.5.
    const double ratio = std::pow(2.0, cents * 0.0008333333333333334);
    return ResamplePolyphase(source, values, sourceLength, outputCount, SplitPolyphaseSet(set), ratio, phase);
}

} // namespace Corvane
