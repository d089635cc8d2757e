#pragma once

#include <array>
#include <cstdint>

namespace Corvane
{

/** Saturating and μ-law helpers of the legacy 31-bit fixed-point signal code. Saturated results
    stay within ±0x7FFFFFFF: 0x80000000 is never produced.
*/

/** a when |a| ≤ 0x7FFFFFFF, else ±0x7FFFFFFF by sign. */
int32_t SaturateToInt32(int64_t a);

/** For n ≤ 32 the low 32 bits of a. For n > 32, a / 2^(n − 32) rounded toward zero, or ±0x7FFFFFFF
    when |a| exceeds 2^(n − 1) − 1: with n = 63 a product of two 31-bit fractions becomes one.
*/
int32_t ShiftRightSaturated(int64_t a, int32_t n);

/** Mode 0 compresses a 31-bit value on the μ = 255 curve (the code is the result's top byte);
    mode 1 expands the code in the top byte through the expansion table; other modes give 0.
*/
int32_t MuLawCompress(int32_t x, int32_t mode);

/** |a|; the most negative value stays as it is. */
int64_t Abs64(int64_t a);

/** The 256 expansion steps, indexed by the code as an unsigned byte. */
const std::array<int16_t, 256>& GetMuLawExpansionTable();

} // namespace Corvane
