#pragma once

#include <cstdint>

namespace Corvane
{

/** Least-squares fit of the second-order predictor of the legacy compressed-sample coding.
    Matrices are row-major: element (row, column) of an R × C matrix lies at row × C + column.
*/

/** Fits [1, a1, a2] to the signal and pulls poles with radius ≥ 0.9 halfway toward 0.9. Returns
    −1 for any order + 1 other than 3 or any extra solution terms; a failed solve leaves the
    polynomial as the caller initialised it and still returns 0.
*/
int32_t FitPredictorPolynomial(double* polynomial, int32_t orderPlusOne, double* extras, int32_t extraCount,
                               const double* signal, int32_t length);

/** Solves signal[j] ≈ Σ β_i signal[j − i − 1] (+ one free term per extra in the first rows);
    polynomial = [1, −β_0 …], extras = the remaining terms. 0, or −1 on a singular or failed solve.
*/
int32_t SolveLeastSquaresPredictor(double* polynomial, int32_t orderPlusOne, double* extras,
                                   int32_t extraCount, const double* signal, int32_t length);

/** Gram-Schmidt: matrix (rows × columns) = Q (rows × columns) × R (columns × columns). −1 when a
    column depends on the earlier ones.
*/
int32_t QrDecompose(double* q, double* r, const double* matrix, int32_t rows, int32_t columns);

/** out = Qᵀ × vector. */
void MultiplyTransposed(const double* q, const double* vector, int32_t rows, double* out, int32_t columns);

/** Solves R x = y for upper-triangular R (size × size). */
void BackSubstitute(const double* y, const double* r, double* x, int32_t size);

} // namespace Corvane
