/*
 * Implements a two-section fixed-point state-variable filter with table-driven coefficients.
 * Cutoff and resonance are 23-bit parameters moved by linear ramps, and
 * ComputeLegacyFilterCoefficients interpolates the k0, k1 and k2 tables at them. The tables are
 * built once on first use. LegacyFilterCore runs one frame on a section's two states, and
 * LegacyFilterStage wraps it in gains. The dual-filter functions chain or mix two stages frame by
 * frame, using a fresh DiagnosticProbe per frame whose value goes to the caller's probe words. The
 * swept variant recomputes coefficients after every frame so they follow the ramps.
 */
#include "Sample/Legacy/Dsp/LegacyFilter.h"

#include "Sample/Legacy/FixedPoint/FixedPointMath.h"

#include <algorithm>
#include <cmath>

namespace Corvane
{

namespace
{

// Top of the parameter range, 31 << 18: the start of the last table entry.
constexpr int32_t parameterLimit = 0x7C0000;

int Sign(int64_t v)
{
    return (v > 0) - (v < 0);
}

// Geometric progression from `from` at index 0 to `to` at index last, rounded to the nearest
// integer.
int32_t Geometric(double from, double to, int32_t index, int32_t last)
{
    return static_cast<int32_t>(std::llround(from * std::pow(to / from, static_cast<double>(index) / last)));
}

/** Our own tables: cutoff spreads k0 geometrically, resonance lowers the damping k1 and, above
    index 7, the input scale k2.
*/
LegacyFilterTables BuildTables(double k2Scale)
{
    LegacyFilterTables t{};
    for (int32_t r = 0; r < 32; ++r)
    {
        // Damping falls geometrically with resonance row r, from near full scale at r = 0 to its
        // smallest at r = 31.
        const double damping = Geometric(2147479296.0, 67108096.0, r, 31);
        for (int32_t c = 0; c < 32; ++c)
        {
            // k0 depends only on the cutoff column, so every resonance row holds the same 32
            // values.
            t.k0[static_cast<size_t>(r)][static_cast<size_t>(c)] = Geometric(1792.0, 1073741824.0, c, 31);
            // Linear factor from 1 at cutoff 0 down to about one half at cutoff 31, so damping
            // also falls as cutoff rises.
            const double fall = 1.0 + (1073741568.0 / 2147479296.0 - 1.0) * c / 31.0;
            t.k1[static_cast<size_t>(r)][static_cast<size_t>(c)] =
                static_cast<int32_t>(std::llround(damping * fall));
        }
        // Rows 0 to 7 keep full-scale input scale. From row 8 it falls geometrically and reaches
        // its floor at row 31, where r − 7 = 24.
        const int32_t k2 = r <= 7 ? 2147483392 : Geometric(2147483392.0, 307593984.0, r - 7, 24);
        t.k2[static_cast<size_t>(r)] = static_cast<int32_t>(std::llround(k2 * k2Scale));
    }
    return t;
}

} // namespace

void AdvanceLegacyRamp(int32_t& step, int32_t& target, int32_t& current)
{
    // Steps while the step would neither reach nor pass the target, otherwise lands on it. For
    // example, current 0, target 10 and step 4 give 4, 8, then 10, since 8 + 4 − 10 > 0. With step
    // 0 the current value stays put. A step pointing away from the target makes the signs match
    // and snaps current to target at once.
    if (Sign(int64_t(current) + step - target) != Sign(step))
        current = SaturateToInt32(int64_t(current) + step);
    else
        current = target;
}

const LegacyFilterTables& GetLegacyFilterTables(int32_t type)
{
    // Both table sets are built on the first call and kept afterwards. Any type other than 7 or 8
    // gets the full-scale set.
    static const LegacyFilterTables family = BuildTables(1.0);
    // Types 7 and 8 share the tables of 5 and 6 with a lower input scale
    static const LegacyFilterTables quieter = BuildTables(0.5);
    return type == 7 || type == 8 ? quieter : family;
}

int32_t InterpolateTable32(int32_t a, const int32_t* table)
{
    if (a < 0)
        return table[0];
    if (a >= 0x800000)
        return table[31];
    // The entry is the top 5 bits of the 23-bit parameter, 0 to 31.
    const int32_t i = a >> 18;
    // From 0x7C0000 the entry is 31 and has no successor, so the next entry is pinned to 31 and
    // the result is table[31].
    const int32_t j = a >= parameterLimit ? 31 : i + 1;
    const int64_t difference = int64_t(table[j]) - table[i];
    // Adds the low 18 bits' share of the gap. For example, a = (3 << 18) + 0x20000 lands halfway
    // between table[3] and table[4].
    return SaturateToInt32(table[i] + int64_t(ShiftRightSaturated((a & 0x3FFFF) * difference, 50)));
}

int32_t InterpolateTable32x32(int32_t a, int32_t b, const std::array<std::array<int32_t, 32>, 32>& table)
{
    // b (resonance) picks the pair of rows and a (cutoff) the column within each.
    int32_t r = b >> 18;
    int32_t next = r + 1;
    // Below range the rows are 0 and 1. At or above 0x800000 both are row 31, and from 0x7C0000
    // only the successor row is pinned to 31.
    if (b < 0)
    {
        r = 0;
        next = 1;
    }
    else if (b >= 0x800000)
        r = next = 31;
    else if (b >= parameterLimit)
        next = 31;
    const int32_t u = InterpolateTable32(a, table[static_cast<size_t>(r)].data());
    const int32_t uNext = InterpolateTable32(a, table[static_cast<size_t>(next)].data());
    // Blends the two row results by b's 18-bit fraction.
    return SaturateToInt32(u + int64_t(ShiftRightSaturated((b & 0x3FFFF) * (int64_t(uNext) - u), 50)));
}

int32_t WarpFourthPower(int32_t a)
{
    // a² is scaled back into the parameter range, so for |a| ≤ parameterLimit it never exceeds
    // parameterLimit. 3037000499 is the largest value whose square fits in a signed 64-bit
    // integer.
    const int64_t square = int64_t(a) * a / parameterLimit;
    // Beyond the parameter range the second square would leave 64 bits
    if (square > 3037000499LL)
        return 0x7FFFFFFF;
    // The result is a⁴ / parameterLimit³. For example, a = parameterLimit maps to itself, and a =
    // parameterLimit / 2 maps to exactly one sixteenth of it.
    return SaturateToInt32(square * square / parameterLimit);
}

int32_t UnwarpFourthRoot(int32_t a)
{
    if (a <= 0)
        return 0;
    // Non-positive input gives 0; the result is truncated and capped at the int32 maximum.
    const double root = std::trunc(std::pow(a * 1.2305475050403225e-7, 0.25) * parameterLimit);
    return static_cast<int32_t>(std::min(root, 2147483647.0));
}

void ComputeLegacyFilterCoefficients(LegacyRamp* cutoffRamps, LegacyRamp* resonanceRamps,
                                     LegacyFilterSection* sections, const int32_t* types)
{
    for (size_t s = 0; s < 2; ++s)
    {
        // Each section picks its table set by its own type.
        const LegacyFilterTables& tables = GetLegacyFilterTables(types[s]);
        LegacyRamp& cutoff = cutoffRamps[s];
        LegacyRamp& resonance = resonanceRamps[s];
        // Ramps advance before the lookup, so the coefficients follow the new current values.
        AdvanceLegacyRamp(cutoff.step, cutoff.target, cutoff.current);
        AdvanceLegacyRamp(resonance.step, resonance.target, resonance.current);
        // Types 9 and 10 read the tables at the fourth-power-warped cutoff.
        const int32_t c = types[s] == 9 || types[s] == 10 ? WarpFourthPower(cutoff.current) : cutoff.current;
        const int32_t rho = resonance.current;
        sections[s].k0 = InterpolateTable32x32(c, rho, tables.k0);
        sections[s].k1 = InterpolateTable32x32(c, rho, tables.k1);
        // A notch-selected section (outputSelect 0) gets full-scale k2 whatever the resonance. The
        // others take k2 from the resonance alone.
        sections[s].k2 =
            sections[s].outputSelect != 0 ? InterpolateTable32(rho, tables.k2.data()) : 0x7FFFFFFF;
    }
}

int32_t ComputeLegacyFilterCoefficientsFixed(const int32_t* cutoffs, const int32_t* resonances, int32_t* k0,
                                             int32_t* k1, int32_t* k2, const int32_t* outputSelects,
                                             const int32_t* types)
{
    // Step 0 with target equal to current makes the single advance hold each value, so this is a
    // one-shot lookup at the given parameters.
    LegacyRamp cutoffRamps[2] = {{0, cutoffs[0], cutoffs[0]}, {0, cutoffs[1], cutoffs[1]}};
    LegacyRamp resonanceRamps[2] = {{0, resonances[0], resonances[0]}, {0, resonances[1], resonances[1]}};
    LegacyFilterSection sections[2];
    sections[0].outputSelect = outputSelects[0];
    sections[1].outputSelect = outputSelects[1];
    ComputeLegacyFilterCoefficients(cutoffRamps, resonanceRamps, sections, types);
    for (size_t s = 0; s < 2; ++s)
    {
        k0[s] = sections[s].k0;
        k1[s] = sections[s].k1;
        k2[s] = sections[s].k2;
    }
    return 0;
}

int32_t LegacyFilterCore(int32_t x, LegacyFilterSection& section, DiagnosticProbe* probe, int32_t probeOffset)
{
    // With no probe, captures land in this local and are dropped.
    DiagnosticProbe unused;
    DiagnosticProbe& p = probe != nullptr ? *probe : unused;
    const auto capture = [&](int32_t which, const auto& value) { p.Capture(which + probeOffset, value); };
    // Doubled products are kept one exponent lower instead, so that no 64-bit product overflows
    const auto doubled = [](int64_t product) { return ExtendedFixed::FromInt64(product, 61); };
    const auto twice = [](int64_t product)
    { return ExtendedFixed::ShiftLeft(ExtendedFixed::FromInt64(product, 0), 1); };

    // Both products read the states left by the previous frame. The integrators below overwrite s1
    // and s2 only after notch and high are formed.
    const int64_t scaledInput = int64_t(x) * section.k2;
    const int64_t damping = int64_t(section.s1) * section.k1;
    capture(3, scaledInput);
    capture(12, damping);
    capture(13, twice(damping));
    // notch = k2·x − 2·k1·s1, with the doubled damping term entered one exponent lower.
    const ExtendedFixed notch =
        ExtendedFixed::Subtract(ExtendedFixed::FromInt64(scaledInput, 62), doubled(damping));
    capture(4, notch);
    const int32_t notchOut = ExtendedFixed::ToInt32Saturated(notch);

    // high = notch − s2, with the low state entered at exponent 31.
    const ExtendedFixed high = ExtendedFixed::Subtract(notch, ExtendedFixed::FromInt64(section.s2, 31));
    capture(5, high);
    const int32_t highOut = ExtendedFixed::ToInt32Saturated(high);

    // One integrator: state + 2 k0 × input, the state rounded by the section's mode, the output not
    const auto integrate = [&](int32_t input, int32_t& state, int32_t stage, int32_t firstSelector)
    {
        const int64_t product = int64_t(section.k0) * input;
        capture(firstSelector, product);
        capture(firstSelector + 1, twice(product));
        const ExtendedFixed sum = ExtendedFixed::Add(doubled(product), ExtendedFixed::FromInt64(state, 31));
        capture(firstSelector + 2, sum);
        // The stored state is rounded by the section's mode and shift (stage 0 band, 1 low), while
        // the returned output uses rounding 0. The output and the next state can therefore differ.
        state = ExtendedFixed::ToInt32RoundedProbe(sum, section.roundingMode, section.roundingShift, probe,
                                                   stage);
        return ExtendedFixed::ToInt32Rounded(sum, 0);
    };
    // The low integrator takes this frame's band output, not the previous frame's.
    const int32_t bandOut = integrate(highOut, section.s1, 0, 6);
    const int32_t lowOut = integrate(bandOut, section.s2, 1, 9);

    const int32_t out = section.outputSelect == 0   ? notchOut
                        : section.outputSelect == 1 ? highOut
                        : section.outputSelect == 2 ? bandOut
                                                    : lowOut;
    capture(14, int64_t(out));
    return out;
}

int32_t LegacyFilterStage(int32_t x, LegacyFilterSection& section, DiagnosticProbe* probe, bool bypass,
                          int32_t probeOffset)
{
    // Bypass scales by gain3 alone and leaves s1 and s2 untouched, so a bypassed section keeps its
    // old state.
    if (bypass)
        return ShiftRightSaturated(int64_t(x) * section.gain3, 63);

    DiagnosticProbe unused;
    DiagnosticProbe& p = probe != nullptr ? *probe : unused;
    const auto capture = [&](int32_t which, int64_t value) { p.Capture(which + probeOffset, value); };

    // Selectors 1, 2 and 15 to 20 (plus probeOffset) name the points of the input-gain, core,
    // gain2 and gain3 chain.
    const int64_t gained = int64_t(x) * section.inputGain;
    capture(1, gained);
    const int32_t e = ShiftRightSaturated(gained, 63);
    capture(2, e);
    const int32_t filtered = LegacyFilterCore(e, section, probe, probeOffset);
    const int64_t second = int64_t(filtered) * section.gain2;
    capture(15, second);
    const int32_t y = ShiftRightSaturated(second, 63);
    capture(16, y);
    const int64_t third = int64_t(y) * section.gain3;
    capture(17, third);
    capture(18, 0);
    capture(19, third);
    const int32_t out = ShiftRightSaturated(third, 63);
    capture(20, out);
    return out;
}

void LegacyProbeWords::Write(int32_t frame, const DiagnosticProbe& probe) const
{
    // Nothing is written unless all four word arrays are given; frame must index within each.
    if (w0 != nullptr && w1 != nullptr && w2 != nullptr && w3 != nullptr)
        SplitProbeValue(w0[frame], w1[frame], w2[frame], w3[frame], probe);
}

namespace
{

void SetUpDualSections(LegacyFilterSection* sections, const int16_t* inputGains, const int32_t* outputSelects,
                       int32_t roundingMode, int32_t roundingShift)
{
    for (size_t s = 0; s < 2; ++s)
    {
        // The reset zeroes both states and all coefficients, so callers set k0–k2 afterwards.
        sections[s] = LegacyFilterSection{};
        sections[s].outputSelect = outputSelects[s];
        // The 16-bit gain becomes the top half of a Q31 word. For example, 0x7FFF gives
        // 0x7FFF0000, which is legacyUnityGain.
        sections[s].inputGain = int32_t(inputGains[s]) * 65536;
        sections[s].gain2 = legacyUnityGain;
        sections[s].gain3 = legacyUnityGain;
        sections[s].roundingMode = roundingMode;
        sections[s].roundingShift = roundingShift;
    }
}

int32_t DualFilterSum(int32_t x, LegacyFilterSection* sections, bool mixFirst, bool serial,
                      DiagnosticProbe& probe, const bool* bypass)
{
    const int32_t y1 = LegacyFilterStage(x, sections[0], &probe, bypass[0]);
    const int32_t selector = probe.selector;
    // For selectors 1–20, 44 and 45, the second stage captures into a discard probe, so nothing it
    // captures reaches the caller's probe. Its own selectors are offset by 21, to 22–41.
    const bool secondSees = !(selector >= 1 && selector <= 20) && selector != 44 && selector != 45;
    DiagnosticProbe unused;
    const int32_t y2 =
        LegacyFilterStage(serial ? y1 : x, sections[1], secondSees ? &probe : &unused, bypass[1], 21);
    // Parallel with mixFirst sums both filters, while serial without it returns the second stage
    // alone.
    const int64_t mixed = mixFirst ? y1 : 0;
    probe.Capture(42, mixed);
    const int64_t sum = mixed + y2;
    probe.Capture(43, sum);
    // The sum of two int32 values fits in 64 bits and is saturated back to 32.
    return SaturateToInt32(sum);
}

/** Filters frame i in place and writes its probe words. */
void DualFilterFrame(int32_t* values, int32_t i, LegacyFilterSection* sections, bool mixFirst, bool serial,
                     int32_t probeSelector, const LegacyProbeWords& words, const bool* bypass)
{
    // A fresh probe each frame keeps captures from carrying between frames.
    DiagnosticProbe probe;
    probe.selector = probeSelector;
    values[i] = DualFilterSum(values[i], sections, mixFirst, serial, probe, bypass);
    if (probeSelector != 0)
        words.Write(i, probe);
}

} // namespace

void LegacyDualFilter(int32_t* values, int32_t count, const int32_t* k0, const int32_t* k1, const int32_t* k2,
                      const int16_t* inputGains, const int32_t* outputSelects, bool mixFirst, bool serial,
                      int32_t roundingMode, int32_t roundingShift, int32_t probeSelector,
                      const LegacyProbeWords& words, const bool* bypass)
{
    if (values == nullptr)
        return;
    LegacyFilterSection sections[2];
    // States start at zero on every call, so no filter history carries between blocks.
    SetUpDualSections(sections, inputGains, outputSelects, roundingMode, roundingShift);
    for (size_t s = 0; s < 2; ++s)
    {
        sections[s].k0 = k0[s];
        sections[s].k1 = k1[s];
        sections[s].k2 = k2[s];
    }
    for (int32_t i = 0; i < count; ++i)
    {
        DualFilterFrame(values, i, sections, mixFirst, serial, probeSelector, words, bypass);
    }
}

void LegacyDualFilterSwept(int32_t* values, int32_t count, const int16_t* inputGains,
                           const int32_t* outputSelects, bool mixFirst, bool serial, int32_t roundingMode,
                           int32_t roundingShift, int32_t probeSelector, const LegacyProbeWords& words,
                           int32_t* cutoffSteps, int32_t* cutoffTargets, int32_t* cutoffCurrents,
                           int32_t* resonanceSteps, int32_t* resonanceTargets, int32_t* resonanceCurrents,
                           const std::array<int32_t*, 6>& coefficientsOut, const int32_t* types,
                           const bool* bypass)
{
    if (values == nullptr)
        return;
    LegacyFilterSection sections[2];
    SetUpDualSections(sections, inputGains, outputSelects, roundingMode, roundingShift);

    LegacyRamp cutoffs[2];
    LegacyRamp resonances[2];
    for (size_t s = 0; s < 2; ++s)
    {
        // Targets and current values are clamped into 0 … parameterLimit in the caller's arrays;
        // steps are not clamped.
        for (int32_t* v :
             {&cutoffTargets[s], &cutoffCurrents[s], &resonanceTargets[s], &resonanceCurrents[s]})
            *v = std::clamp(*v, 0, parameterLimit);
        cutoffs[s] = {cutoffSteps[s], cutoffTargets[s], cutoffCurrents[s]};
        resonances[s] = {resonanceSteps[s], resonanceTargets[s], resonanceCurrents[s]};
    }

    for (int32_t i = 0; i < count; ++i)
    {
        DualFilterFrame(values, i, sections, mixFirst, serial, probeSelector, words, bypass);

        // Coefficients computed after frame i serve frame i+1. Index i of the output arrays
        // therefore holds what frame i+1 uses, and index 0 is never written.
        ComputeLegacyFilterCoefficients(cutoffs, resonances, sections, types);
        if (i == 0)
            continue;
        const int32_t set[6] = {sections[0].k1, sections[0].k0, sections[0].k2,
                                sections[1].k1, sections[1].k0, sections[1].k2};
        for (size_t c = 0; c < 6; ++c)
            if (coefficientsOut[c] != nullptr)
                coefficientsOut[c][i] = set[c];
    }

    for (size_t s = 0; s < 2; ++s)
    {
        // Only the current values go back; targets were clamped in place and steps are unchanged.
        cutoffCurrents[s] = cutoffs[s].current;
        resonanceCurrents[s] = resonances[s].current;
    }
}

} // namespace Corvane
