#pragma once

#include <cstdint>

namespace Corvane
{

struct DiagnosticProbe;

/** A signed number with a 127-bit two's-complement mantissa and a binary point position, used by
    the legacy fixed-point signal code where 64 bits of headroom are not enough.

    The value is (high × 2^63 + low) × 2^−exponent; the low word holds 63 bits (its bit 63 is
    always 0) and the high word carries the upper bits and the sign.
*/
struct ExtendedFixed
{
    int64_t high = 0;
    uint64_t low = 0;
    int32_t exponent = 0;

    static constexpr uint64_t lowMask = 0x7FFFFFFFFFFFFFFFull;

    static ExtendedFixed FromInt64(int64_t a, int32_t exponent);

    /** Multiplies the value by 2^k: the mantissa moves, the exponent stays. */
    static ExtendedFixed ShiftLeft(const ExtendedFixed& x, int32_t k);

    /** Aligns the operand with the smaller exponent to the larger one, then adds. */
    static ExtendedFixed Add(const ExtendedFixed& x, const ExtendedFixed& y);
    static ExtendedFixed Negate(const ExtendedFixed& x);
    static ExtendedFixed Subtract(const ExtendedFixed& x, const ExtendedFixed& y);
    static ExtendedFixed Abs(const ExtendedFixed& x);

    /** The value × 2^31 rounded toward zero when the value lies within (−1, 1), else ±0x7FFFFFFF.
        Meaningful for exponents 31 to 63; other exponents give 0.
    */
    static int32_t ToInt32Saturated(const ExtendedFixed& x);

    /** The mantissa limited to ±(2^62 − 1); the exponent is ignored. */
    static int64_t ToInt64Saturated(const ExtendedFixed& x);

    /** Mode 0: as ToInt32Saturated; 1: that result one step toward zero; 2: one mantissa unit
        toward zero first, then converted; other modes give 0.
    */
    static int32_t ToInt32Rounded(const ExtendedFixed& x, int32_t mode);

    /** As ToInt32Rounded, except that mode 2 adds 2^k mantissa units toward zero and captures the
        adjusted value for the probe selectors 44 and 46 at stage 0, 45 and 47 at stage 1.
    */
    static int32_t ToInt32RoundedProbe(const ExtendedFixed& x, int32_t mode, int32_t k,
                                       DiagnosticProbe* probe, int32_t stage);

    bool IsNegative() const { return high < 0; }
    bool IsZero() const { return high == 0 && low == 0; }
};

} // namespace Corvane
