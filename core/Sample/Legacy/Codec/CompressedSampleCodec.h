#pragma once

#include "Sample/Legacy/FixedPoint/DiagnosticProbe.h"

#include <array>
#include <cstdint>

namespace Corvane
{

/** The compressed coding of legacy sample banks: one signed 8-bit code per channel and frame, the
    μ-law coded residual of a fixed two-tap predictor. Values are 31-bit fixed point; coefficients
    c0 (previous value) and c1 (the one before) have 14 fractional bits.

    Decoding a sample channel from its first frame:
    @code
    int32_t history[3] = {};
    for (int64_t n = 0; n < frames; ++n)
    {
        int32_t v = codes[n * channels + c];
        CompressedSampleStep(v, coefficients, 2, history, true, n, nullptr);
        // v is the decoded value
    }
    @endcode
*/

/** One frame. With decode set, v holds the code on entry and the decoded value on return, and the
    value enters history slot N − (n mod (N + 1)); returns 0. With decode clear, v receives the
    prediction alone, the history stays, and the prediction relative to 2^46 − 1 is returned.
    The history holds N + 1 values; a negative order or a missing history does nothing.
*/
double CompressedSampleStep(int32_t& v, const int16_t* coefficients, int32_t order, int32_t* history,
                            bool decode, int64_t frame, DiagnosticProbe* probe);

/** Decodes count codes in place from a zero history. With a probe selector other than 0, each
    frame's capture is also split into w0..w3 at the frame's index.
*/
void DecodeCompressedBlock(int32_t* values, int32_t count, const int16_t* coefficients, int32_t probeSelector,
                           int32_t* w0, int32_t* w1, int32_t* w2, int32_t* w3);

/** Encodes 31-bit values in place into codes (−128 .. 127). Returns the peak of the internal
    signals: above 1.0 some value left the 31-bit range.
*/
double EncodeCompressedBlock(int32_t* values, int32_t count, const int16_t* coefficients);

/** As EncodeCompressedBlock, with the coding error shaped in the linear domain: type 1 by
    (1 − z⁻¹)², type 2 not at all, other types by (1 − z⁻¹).
*/
double EncodeCompressedBlockShaped(int32_t* values, int32_t count, const int16_t* coefficients,
                                   int32_t shapingType);

/** Fits the coefficients and the gain to a block and encodes it in place at 1/gain of its level.
    Returns the gain, or −1.0 (nothing changed) without values or when the copies cannot be made.
*/
double FitCompressedSampleCoding(int32_t* values, int32_t count, int16_t* coefficients);

/** A fixed predictor −16384 × [1, a1, a2, 0]; elements 1 and 2 serve as c0 and c1. */
std::array<int16_t, 4> GetFixedPredictorSet(int32_t type);

} // namespace Corvane
