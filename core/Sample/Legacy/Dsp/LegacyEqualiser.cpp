/*
 * Runs a three-band fixed-point equaliser in place over a block of 32-bit samples. The block
 * passes through one scaling pass, a first-order section, a biquad section, a second first-order
 * section, then two more scaling passes. Both section kinds share RunSection, and the first-order
 * kind is a biquad whose x[i−2] and y[i−2] coefficients are zero. History lasts only for one call.
 * One caller selector is split into per-section ranges, and only the section whose range holds it
 * captures values and writes probe words.
 */
#include "Sample/Legacy/Dsp/LegacyEqualiser.h"

#include "Sample/Legacy/FixedPoint/FixedPointMath.h"

namespace Corvane
{

namespace
{

// True only when the probe is active (selector nonzero) and its selector is either of two numbers,
// so one call serves the first-order and biquad numbering alike.
bool Names(const DiagnosticProbe& probe, int32_t first, int32_t second)
{
    return probe.selector != 0 && (probe.selector == first || probe.selector == second);
}

void ScaleBlock(int32_t* values, int32_t count)
{
    // Multiplies each sample by legacyUnityGain and narrows the 64-bit product back to 32 bits.
    for (int32_t i = 0; i < count; ++i)
        values[i] = ShiftRightSaturated(int64_t(values[i]) * legacyUnityGain, 63);
}

/** Probe selectors of the two section kinds: the first-order section answers 1 to 7, the biquad 8 to 18. */
void RunSection(int32_t* values, int32_t count, const int32_t (&c)[5], const int32_t (&s)[5],
                int32_t probeSelector, const LegacyProbeWords& words)
{
    if (values == nullptr)
        return;
    // Five slots rotate by frame: x[i], x[i−1], x[i−2], y[i−1] and y[i−2] sit at in … in+4 (mod
    // 5). For example, frame 0 writes x at slot 4 and y at slot 1. Frame 1 writes x at slot 3, and
    // taps 1 to 4 read x0, slot 0, y0 and slot 2. The slots are zeroed on each call.
    int32_t history[5] = {};
    for (int32_t i = 0; i < count; ++i)
    {
        DiagnosticProbe probe;
        probe.selector = probeSelector;
        const int32_t in = 4 - i % 5;
        history[in] = values[i];

        // Every term enters at exponent 62 before its own left shift, so the shift vector sets
        // each tap's weight.
        ExtendedFixed acc = ExtendedFixed::FromInt64(0, 62);
        for (int32_t j = 0; j < 5; ++j)
        {
            const int64_t product = int64_t(history[(in + j) % 5]) * c[j];
            CaptureSectionProduct(probe, product, j);
            const ExtendedFixed term = ExtendedFixed::ShiftLeft(ExtendedFixed::FromInt64(product, 62), s[j]);
            if (j < 4)
                CaptureSectionSum(probe, term, j);
            acc = ExtendedFixed::Add(acc, term);
        }
        if (Names(probe, 6, 17))
            probe.Capture(probe.selector, acc);
        const int32_t y = ExtendedFixed::ToInt32Saturated(acc);
        if (Names(probe, 7, 18))
            probe.Capture(probe.selector, int64_t(y));
        values[i] = y;
        // (6 − i mod 5) mod 5 equals in + 2, so y[i] overwrites x[i−2], which tap 2 has just read.
        // On the next frame that slot is y[i−1] at tap 3.
        history[(6 - i % 5) % 5] = y;
        // Words are written only when this section was handed a selector, so at most one of the
        // three sections writes per call.
        if (probeSelector != 0)
            words.Write(i, probe);
    }
}

int32_t SelectorWithin(int32_t selector, int32_t first, int32_t last, int32_t offset = 0)
{
    return selector >= first && selector <= last ? selector - offset : 0;
}

} // namespace

void CaptureSectionProduct(DiagnosticProbe& probe, int64_t product, int32_t tap)
{
    // Taps 2 and 4 name only biquad selectors, because the first-order section's coefficients
    // there are zero.
    static constexpr int32_t selectors[5][2] = {{1, 8}, {3, 10}, {12, 12}, {5, 14}, {16, 16}};
    if (tap >= 0 && tap < 5 && Names(probe, selectors[tap][0], selectors[tap][1]))
        probe.Capture(probe.selector, product);
}

void CaptureSectionSum(DiagnosticProbe& probe, const ExtendedFixed& value, int32_t tap)
{
    static constexpr int32_t selectors[4][2] = {{2, 9}, {4, 11}, {13, 13}, {15, 15}};
    if (tap >= 0 && tap < 4 && Names(probe, selectors[tap][0], selectors[tap][1]))
        probe.Capture(probe.selector, value);
}

void LegacyBiquadSection(int32_t* values, int32_t count, const int32_t* coefficients, const int32_t* shifts,
                         int32_t probeSelector, const LegacyProbeWords& words)
{
    const int32_t c[5] = {coefficients[0], coefficients[1], coefficients[2], coefficients[3],
                          coefficients[4]};
    const int32_t s[5] = {shifts[0], shifts[1], shifts[2], shifts[3], shifts[4]};
    RunSection(values, count, c, s, probeSelector, words);
}

void LegacyFirstOrderSection(int32_t* values, int32_t count, const int32_t* coefficients,
                             const int32_t* shifts, int32_t probeSelector, const LegacyProbeWords& words)
{
    const int32_t c[5] = {coefficients[0], coefficients[1], 0, coefficients[2], 0};
    const int32_t s[5] = {shifts[0], shifts[1], 0, 0, 0};
    RunSection(values, count, c, s, probeSelector, words);
}

void LegacyThreeBandEq(int32_t* values, int32_t count, const int32_t* lowCoefficients,
                       const int32_t* lowShifts, const int32_t* midCoefficients, const int32_t* midShifts,
                       const int32_t* highCoefficients, const int32_t* highShifts, int32_t probeSelector,
                       const LegacyProbeWords& words)
{
    if (values == nullptr)
        return;
    ScaleBlock(values, count);
    // Caller selectors 1–7 go to the low section and 8–18 to the mid. Selectors 19–25 go to the
    // high section, renumbered to 1–7. Any other value gives 0, and a section given 0 neither
    // captures nor writes words.
    LegacyFirstOrderSection(values, count, lowCoefficients, lowShifts, SelectorWithin(probeSelector, 1, 7),
                            words);
    LegacyBiquadSection(values, count, midCoefficients, midShifts, SelectorWithin(probeSelector, 8, 18),
                        words);
    LegacyFirstOrderSection(values, count, highCoefficients, highShifts,
                            SelectorWithin(probeSelector, 19, 25, 18), words);
    ScaleBlock(values, count);
    ScaleBlock(values, count);
}

} // namespace Corvane
