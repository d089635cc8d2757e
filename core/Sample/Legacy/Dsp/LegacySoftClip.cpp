/*
 * Drives each sample and adds the input and a feedback of the previous output in a 127-bit sum.
 * From that sum it subtracts the signed square of the part over the threshold, scaled by curve.
 * Products of two 31-bit values sit at exponent 62, so Add aligns the input up from exponent 31.
 * When the selector is not 0, the probe writes one chosen intermediate per sample into words.
 */
#include "Sample/Legacy/Dsp/LegacySoftClip.h"

#include "Sample/Legacy/FixedPoint/FixedPointMath.h"

namespace Corvane
{

void LegacySoftClip(int32_t* values, int32_t count, int32_t drive, int32_t feedback, int32_t threshold,
                    int32_t curve, int32_t driveShift, int32_t probeSelector, const LegacyProbeWords& words)
{
    if (values == nullptr)
        return;
    // The feedback starts at 0 on every call, so no state carries from one block to the next.
    int32_t f = 0;
    for (int32_t i = 0; i < count; ++i)
    {
        DiagnosticProbe probe;
        probe.selector = probeSelector;
        const int32_t x = values[i];

        const int64_t driven = int64_t(drive) * x;
        probe.Capture(1, driven);
        const ExtendedFixed shifted =
            ExtendedFixed::ShiftLeft(ExtendedFixed::FromInt64(driven, 62), driveShift);
        probe.Capture(2, shifted);
        const ExtendedFixed withInput = ExtendedFixed::Add(shifted, ExtendedFixed::FromInt64(x, 31));
        probe.Capture(3, withInput);
        const int64_t fed = int64_t(f) * feedback;
        probe.Capture(16, fed);
        const ExtendedFixed u = ExtendedFixed::Add(withInput, ExtendedFixed::FromInt64(fed, 62));
        probe.Capture(4, u);

        const int64_t d = ExtendedFixed::ToInt64Saturated(u);
        probe.Capture(5, d);
        const int64_t magnitude = Abs64(d);
        probe.Capture(7, magnitude);
        // The threshold is moved to the same 62-bit scale. e is the excess as a 31-bit fraction,
        // and 0 below the threshold.
        const int64_t over = magnitude - int64_t(threshold) * 2147483648LL;
        probe.Capture(8, over);
        int64_t e = ShiftRightSaturated(over, 63);
        if (e < 0)
            e = 0;
        probe.Capture(9, e);
        const int64_t square = e * e;
        probe.Capture(10, square);
        const int64_t signedSquare = d < 0 ? -square : square;
        probe.Capture(12, signedSquare);
        const int32_t reduced = ShiftRightSaturated(signedSquare, 63);
        probe.Capture(13, reduced);
        const int64_t g = int64_t(reduced) * curve;
        probe.Capture(14, g);
        // |D| and |G| are each below 2^62, so their difference fits
        const int64_t difference = d - g;
        probe.Capture(15, difference);
        // f is both the value that becomes this sample's output and the feedback for the next
        // sample.
        f = ShiftRightSaturated(difference, 63);

        values[i] = ShiftRightSaturated(
            int64_t(ShiftRightSaturated(int64_t(f) * legacyUnityGain, 63)) * legacyUnityGain, 63);
        if (probeSelector != 0)
            words.Write(i, probe);
    }
}

} // namespace Corvane
