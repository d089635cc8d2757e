#pragma once

#include "Sample/Legacy/FixedPoint/ExtendedFixed.h"

#include <cstdint>

namespace Corvane
{

/** Copies one chosen intermediate value out of a fixed-point routine, so that its signals can be
    compared bit for bit with another implementation. It never changes a result; selector 0
    captures nothing.
*/
struct DiagnosticProbe
{
    int32_t selector = 0;
    ExtendedFixed capture;

    /** Captures the value (with exponent 0) when the selector names it. */
    void Capture(int32_t which, int64_t value)
    {
        if (selector != 0 && selector == which)
            capture = ExtendedFixed::FromInt64(value, 0);
    }

    void Capture(int32_t which, const ExtendedFixed& value)
    {
        if (selector != 0 && selector == which)
        {
            capture = value;
            capture.exponent = 0;
        }
    }
};

/** Writes the capture as four 32-bit words when the selector is not 0: the low word's bits 0-31,
    its bits 32-62 with bit 0 of the high word on top, then the high word's lower and upper halves,
    each shifted right by one.
*/
void SplitProbeValue(int32_t& w0, int32_t& w1, int32_t& w2, int32_t& w3, const DiagnosticProbe& probe);

} // namespace Corvane
