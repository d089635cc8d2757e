#pragma once

#include "Sample/Legacy/Dsp/LegacyFilter.h"
#include "Sample/Legacy/FixedPoint/DiagnosticProbe.h"

#include <cstdint>

namespace Corvane
{

/** Copies a tap's product (taps 0 to 4) into the probe when its selector names it. */
void CaptureSectionProduct(DiagnosticProbe& probe, int64_t product, int32_t tap);

/** Copies a tap's shifted term (taps 0 to 3) into the probe when its selector names it. */
void CaptureSectionSum(DiagnosticProbe& probe, const ExtendedFixed& value, int32_t tap);

/** y = Σ (C[j] × tap j) << S[j] over x[i], x[i−1], x[i−2], y[i−1], y[i−2], in place. */
void LegacyBiquadSection(int32_t* values, int32_t count, const int32_t* coefficients, const int32_t* shifts,
                         int32_t probeSelector, const LegacyProbeWords& words);

/** y = (c0 x[i] << s0) + (c1 x[i−1] << s1) + c2 y[i−1], in place. */
void LegacyFirstOrderSection(int32_t* values, int32_t count, const int32_t* coefficients,
                             const int32_t* shifts, int32_t probeSelector, const LegacyProbeWords& words);

/** Low shelf (first order), mid peak (biquad) and high shelf (first order) in turn, in place. */
void LegacyThreeBandEq(int32_t* values, int32_t count, const int32_t* lowCoefficients,
                       const int32_t* lowShifts, const int32_t* midCoefficients, const int32_t* midShifts,
                       const int32_t* highCoefficients, const int32_t* highShifts, int32_t probeSelector,
                       const LegacyProbeWords& words);

} // namespace Corvane
