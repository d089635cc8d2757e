/*
 * Fits a two-tap linear predictor by least squares and limits its pole radius.
 * SolveLeastSquaresPredictor builds a design matrix of delayed signal values, factors it with
 * QrDecompose, forms Qᵀ·signal with MultiplyTransposed and solves the triangular system with
 * BackSubstitute. All matrices are row-major: q and the design matrix are rows × columns, and r is
 * columns × columns. FitPredictorPolynomial accepts only the order-2 case and moves poles at or
 * beyond radius 0.9 halfway back toward 0.9.
 */
#include "Sample/Legacy/Codec/PredictorFit.h"

#include <cmath>
#include <new>
#include <vector>

namespace Corvane
{

int32_t QrDecompose(double* q, double* r, const double* matrix, int32_t rows, int32_t columns)
{
    if (q == nullptr || r == nullptr || matrix == nullptr || rows < 0 || columns < 0)
        return -1;

    const auto cols = static_cast<size_t>(columns);
    // Only the upper triangle is written below, so the whole of r is cleared first.
    for (size_t i = 0; i < cols * cols; ++i)
        r[i] = 0.0;

    for (size_t c = 0; c < cols; ++c)
    {
        for (int32_t row = 0; row < rows; ++row)
            q[static_cast<size_t>(row) * cols + c] = matrix[static_cast<size_t>(row) * cols + c];

        // Projections of the column on the earlier unit columns, then subtracted
        for (size_t p = 0; p < c; ++p)
        {
            double dot = 0.0;
            // Each projection is taken of the original column, not of the partly reduced one.
            for (int32_t row = 0; row < rows; ++row)
                dot += q[static_cast<size_t>(row) * cols + p] * matrix[static_cast<size_t>(row) * cols + c];
            r[p * cols + c] = dot;
        }
        for (size_t p = 0; p < c; ++p)
            for (int32_t row = 0; row < rows; ++row)
                q[static_cast<size_t>(row) * cols + c] -=
                    r[p * cols + c] * q[static_cast<size_t>(row) * cols + p];

        double lengthSquared = 0.0;
        for (int32_t row = 0; row < rows; ++row)
            lengthSquared += q[static_cast<size_t>(row) * cols + c] * q[static_cast<size_t>(row) * cols + c];
        const double length = std::sqrt(lengthSquared);
        // A zero length means the column is all zero or depends on the earlier columns, as always
        // happens once there are fewer rows than columns; R would then have a zero on its
        // diagonal.
        if (length == 0.0)
            return -1;
        r[c * cols + c] = length;
        for (int32_t row = 0; row < rows; ++row)
            q[static_cast<size_t>(row) * cols + c] /= length;
    }
    return 0;
}

void MultiplyTransposed(const double* q, const double* vector, int32_t rows, double* out, int32_t columns)
{
    const auto cols = static_cast<size_t>(columns);
    for (size_t c = 0; c < cols; ++c)
    {
        double sum = 0.0;
        for (int32_t row = 0; row < rows; ++row)
            sum += q[static_cast<size_t>(row) * cols + c] * vector[row];
        out[c] = sum;
    }
}

void BackSubstitute(const double* y, const double* r, double* x, int32_t size)
{
    const auto n = static_cast<size_t>(size);
    // The counter is tested before it is decremented, so the body sees size − 1 down to 0 and the
    // unsigned value never wraps inside the loop.
    for (size_t i = n; i-- > 0;)
    {
        double sum = y[i];
        for (size_t j = i + 1; j < n; ++j)
            sum -= r[i * n + j] * x[j];
        // The diagonal of R is non-zero whenever QrDecompose succeeded.
        x[i] = sum / r[i * n + i];
    }
}

int32_t SolveLeastSquaresPredictor(double* polynomial, int32_t orderPlusOne, double* extras,
                                   int32_t extraCount, const double* signal, int32_t length)
{
    if (polynomial == nullptr || orderPlusOne < 1 || extraCount < 0 || length < 0 ||
        (extraCount > 0 && extras == nullptr) || (length > 0 && signal == nullptr))
        return -1;

    const auto taps = static_cast<size_t>(orderPlusOne - 1);
    const size_t columns = taps + static_cast<size_t>(extraCount);
    const auto rows = static_cast<size_t>(length);
    try
    {
        std::vector<double> x(rows * columns, 0.0);
        std::vector<double> q(rows * columns);
        std::vector<double> r(columns * columns);
        std::vector<double> b(columns);
        std::vector<double> beta(columns);

        // Row j holds signal[j − 1], signal[j − 2] and so on, with zeros before the start. With
        // two taps the rows are [0, 0], [s0, 0], [s1, s0] and so on, and the fit makes signal[j] ≈
        // b0·signal[j − 1] + b1·signal[j − 2].
        for (size_t j = 0; j < rows; ++j)
            for (size_t i = 0; i < taps && i < j; ++i)
                x[j * columns + i] = signal[j - i - 1];
        // Each extra column is 1 in row t alone, which lets the fit absorb each of the first
        // extraCount samples on its own.
        for (size_t t = 0; t < static_cast<size_t>(extraCount) && t < rows; ++t)
            x[t * columns + taps + t] = 1.0;

        if (QrDecompose(q.data(), r.data(), x.data(), length, static_cast<int32_t>(columns)) != 0)
            return -1;
        MultiplyTransposed(q.data(), signal, length, b.data(), static_cast<int32_t>(columns));
        BackSubstitute(b.data(), r.data(), beta.data(), static_cast<int32_t>(columns));

        polynomial[0] = 1.0;
        // The solution is stored as the polynomial 1 − b0·z⁻¹ − b1·z⁻², so its terms hold the
        // negated weights.
        for (size_t i = 0; i < taps; ++i)
            polynomial[i + 1] = -beta[i];
        for (size_t t = 0; t < static_cast<size_t>(extraCount); ++t)
            extras[t] = beta[taps + t];
        return 0;
    }
    catch (const std::bad_alloc&)
    {
        return -1;
    }
}

int32_t FitPredictorPolynomial(double* polynomial, int32_t orderPlusOne, double* extras, int32_t extraCount,
                               const double* signal, int32_t length)
{
    if (orderPlusOne != 3 || extraCount != 0 || polynomial == nullptr)
        return -1;

    // The result is not checked. On failure the polynomial keeps what the caller put in; with the
    // zeroed terms that FitCompressedSampleCoding passes, rho is 0 and nothing changes.
    SolveLeastSquaresPredictor(polynomial, 3, extras, 0, signal, length);

    const double a1 = polynomial[1];
    const double a2 = polynomial[2];
    const double disc = a1 * a1 - 4.0 * a2;
    // For complex roots −a1/2 ± i·sqrt(−disc)/2, rho equals sqrt(a2). For a real pair, real is the
    // root (−a1 + sqrt(disc))/2 and imaginary is 0.
    const double imaginary = disc <= 0.0 ? std::sqrt(-disc) / 2.0 : 0.0;
    const double real = (disc > 0.0 ? std::sqrt(disc) / 2.0 : 0.0) - a1 / 2.0;
    // The one-argument arctangent of the quotient, as the stored banks were coded with
    const double theta = std::atan(imaginary / real);
    const double rho = std::sqrt(real * real + imaginary * imaginary);
    // A radius of 1.1 becomes 1.0 and 0.95 becomes 0.925. The terms are then rebuilt as a
    // conjugate pair at that radius and angle theta.
    if (rho >= 0.9)
    {
        const double limited = 0.9 + (rho - 0.9) / 2.0;
        const double re = limited * std::cos(theta);
        const double im = limited * std::sin(theta);
        polynomial[1] = -2.0 * re;
        polynomial[2] = re * re + im * im;
    }
    return 0;
}

} // namespace Corvane
