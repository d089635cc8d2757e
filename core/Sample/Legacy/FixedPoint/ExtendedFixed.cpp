/*
 * Implements the 127-bit arithmetic on two machine words, keeping bit 63 of the low word clear so
 * that a carry out of a low-word sum lands there and moves into the high word. Add aligns
 * exponents only by shifting left, so alignment drops no low bits. The 32- and 64-bit conversions
 * clamp out-of-range values.
 */
#include "Sample/Legacy/FixedPoint/ExtendedFixed.h"

#include "Sample/Legacy/FixedPoint/DiagnosticProbe.h"

namespace Corvane
{

ExtendedFixed ExtendedFixed::FromInt64(int64_t a, int32_t exponent)
{
    ExtendedFixed x;
    // Sign-extends into the high word. For a = −1, high is −1 and low is 2^63 − 1, which is −2^63
    // + 2^63 − 1.
    x.high = a < 0 ? -1 : 0;
    x.low = static_cast<uint64_t>(a) & lowMask;
    x.exponent = exponent;
    return x;
}

ExtendedFixed ExtendedFixed::ShiftLeft(const ExtendedFixed& x, int32_t k)
{
    // A k of 0 or less returns the value unchanged; there is no right shift.
    if (k <= 0)
        return x;

    ExtendedFixed r = x;
    // Unsigned arithmetic: bits leaving the top simply drop, as in the 127-bit register
    const auto high = static_cast<uint64_t>(x.high);
    if (k < 63)
    {
        r.high = static_cast<int64_t>((high << k) | (x.low >> (63 - k)));
        r.low = (x.low << k) & lowMask;
    }
    else
    {
        const int32_t rest = k - 63;
        // Shifts of 127 or more clear the mantissa.
        r.high = rest < 64 ? static_cast<int64_t>(x.low << rest) : 0;
        r.low = 0;
    }
    return r;
}

ExtendedFixed ExtendedFixed::Add(const ExtendedFixed& x, const ExtendedFixed& y)
{
    ExtendedFixed a = x;
    ExtendedFixed b = y;
    if (a.exponent < b.exponent)
    {
        a = ShiftLeft(a, b.exponent - a.exponent);
        a.exponent = b.exponent;
    }
    else if (b.exponent < a.exponent)
    {
        b = ShiftLeft(b, a.exponent - b.exponent);
        b.exponent = a.exponent;
    }

    const uint64_t lowSum = a.low + b.low; // two 63-bit words never overflow 64 bits
    ExtendedFixed r;
    r.low = lowSum & lowMask;
    r.high =
        static_cast<int64_t>(static_cast<uint64_t>(a.high) + static_cast<uint64_t>(b.high) + (lowSum >> 63));
    r.exponent = a.exponent;
    return r;
}

ExtendedFixed ExtendedFixed::Negate(const ExtendedFixed& x)
{
    ExtendedFixed r = x;
    // Takes the two's complement across both words: invert, add 1, and carry out of bit 63 into
    // the inverted high word. For 0 the carry makes both words 0 again.
    const uint64_t low = (~x.low & lowMask) + 1;
    r.low = low & lowMask;
    r.high = static_cast<int64_t>(~static_cast<uint64_t>(x.high) + (low >> 63));
    return r;
}

ExtendedFixed ExtendedFixed::Subtract(const ExtendedFixed& x, const ExtendedFixed& y)
{
    return Add(x, Negate(y));
}

ExtendedFixed ExtendedFixed::Abs(const ExtendedFixed& x)
{
    return x.IsNegative() ? Negate(x) : x;
}

int32_t ExtendedFixed::ToInt32Saturated(const ExtendedFixed& x)
{
    const int32_t e = x.exponent;
    if (e < 31 || e > 63)
        return 0;

    const bool negative = x.IsNegative();
    // Integer part = high × 2^(63 − e) + (low >> e); it must be 0, or −1 for a negative value
    const uint64_t integerLow = e == 63 ? 0 : x.low >> e;
    const uint64_t allOnes = e == 63 ? 0 : (uint64_t(1) << (63 - e)) - 1;
    const bool inRange =
        negative ? (x.high == -1 && integerLow == allOnes) : (x.high == 0 && integerLow == 0);
    if (!inRange)
        return negative ? -0x7FFFFFFF : 0x7FFFFFFF;

    // For example, FromInt64(2^61, 62) is 0.5, and a shift of 31 gives 2^30.
    const int32_t shift = e - 31;
    uint64_t value = x.low >> shift;
    if (negative)
        value -= uint64_t(1) << (94 - e); // the sign the high word carries
    auto result = static_cast<int32_t>(static_cast<uint32_t>(value));
    // Shifting a negative mantissa right rounds down. Adding 1 when dropped bits are set makes it
    // round toward zero instead.
    if (negative && shift > 0 && (x.low & ((uint64_t(1) << shift) - 1)) != 0)
        ++result;
    // Exactly −1.0 would land on 0x80000000, which no saturating result produces
    return result < -0x7FFFFFFF ? -0x7FFFFFFF : result;
}

int64_t ExtendedFixed::ToInt64Saturated(const ExtendedFixed& x)
{
    constexpr int64_t limit = (int64_t(1) << 62) - 1;
    if (x.high == 0)
        return x.low > static_cast<uint64_t>(limit) ? limit : static_cast<int64_t>(x.low);
    if (x.high == -1)
    {
        // Setting bit 63 sign-extends the 63-bit low word, so high −1 with low 2^63 − 1 gives −1.
        const auto value = static_cast<int64_t>(x.low | ~lowMask);
        return value < -limit ? -limit : value;
    }
    return x.high > 0 ? limit : -limit;
}

int32_t ExtendedFixed::ToInt32Rounded(const ExtendedFixed& x, int32_t mode)
{
    switch (mode)
    {
    case 0:
        return ToInt32Saturated(x);
    case 1:
    {
        const int32_t r = ToInt32Saturated(x);
        return r > 0 ? r - 1 : (r < 0 ? r + 1 : 0);
    }
    case 2:
    {
        if (x.IsZero())
            return ToInt32Saturated(x);
        // The unit is one mantissa step toward zero at the same exponent, so Add shifts nothing.
        const ExtendedFixed unit = FromInt64(x.IsNegative() ? 1 : -1, x.exponent);
        return ToInt32Saturated(Add(x, unit));
    }
    default:
        return 0;
    }
}

int32_t ExtendedFixed::ToInt32RoundedProbe(const ExtendedFixed& x, int32_t mode, int32_t k,
                                           DiagnosticProbe* probe, int32_t stage)
{
    if (mode != 2)
        return ToInt32Rounded(x, mode);

    ExtendedFixed adjusted = x;
    // With k of 0 or less, ShiftLeft leaves a single unit, as in ToInt32Rounded.
    if (!x.IsZero())
        adjusted = Add(x, ShiftLeft(FromInt64(x.IsNegative() ? 1 : -1, x.exponent), k));
    if (probe != nullptr)
    {
        const int32_t selector = probe->selector;
        if ((stage == 0 && (selector == 44 || selector == 46)) ||
            (stage == 1 && (selector == 45 || selector == 47)))
            probe->Capture(selector, adjusted);
    }
    return ToInt32Saturated(adjusted);
}

} // namespace Corvane
