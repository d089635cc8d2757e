/*
 * Tests the least-squares predictor fitting routines, first the building blocks (QR decomposition,
 * multiplication by Qᵀ and back-substitution) and then the solver and the fitter built on them.
 * The signals are impulse responses of known two-pole filters, so the test knows the exact
 * predictor to expect. SolveLeastSquaresPredictor is checked for recovering that predictor, with
 * and without an extra term, and for returning -1 on silent input, bad counts or short signals.
 * FitPredictorPolynomial is checked for moving poles near the unit circle inward. Its failed
 * solves still return 0 and leave the caller's zero coefficients in place.
 */
#include "Sample/Legacy/Codec/PredictorFit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace Corvane;

namespace
{

/** The impulse response of 1 / (1 + a1 z⁻¹ + a2 z⁻²): every row after the first is predicted exactly. */
std::vector<double> ImpulseResponse(double a1, double a2, int32_t length)
{
    std::vector<double> s(static_cast<size_t>(length), 0.0);
    // Applies the recursion s[n] = δ[n] − a1·s[n−1] − a2·s[n−2]; with a1 = −1.2, a2 = 0.5 this
    // gives 1, 1.2, 0.94, …, so from row 2 on each sample is an exact linear combination of the
    // two before it.
    for (size_t n = 0; n < s.size(); ++n)
        s[n] = (n == 0 ? 1.0 : 0.0) - a1 * (n >= 1 ? s[n - 1] : 0.0) - a2 * (n >= 2 ? s[n - 2] : 0.0);
    return s;
}

} // namespace

TEST(PredictorFitTests, QrDecompositionAndBackSubstitution)
{
    // Row-major 3 × 2 with columns (1, 2, 2) and (2, 1, 2); the first column's norm is 3, which
    // becomes r[0], and r is row-major 2 × 2 so r[2] is the entry below the diagonal.
    const double a[6] = {1, 2, 2, 1, 2, 2}; // 3 × 2
    double q[6] = {};
    double r[4] = {};
    ASSERT_EQ(QrDecompose(q, r, a, 3, 2), 0);
    EXPECT_DOUBLE_EQ(r[0], 3.0);
    EXPECT_DOUBLE_EQ(r[2], 0.0);
    // Rebuilds each A entry as row `row` of the row-major Q times column `col` of R, checking Q·R
    // = A to 1e-12.
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 2; ++col)
            EXPECT_NEAR(q[row * 2] * r[col] + q[row * 2 + 1] * r[2 + col], a[row * 2 + col], 1e-12);
    // Qᵀ times each unit column of Q gives that column's unit vector
    double qtq[2] = {};
    const double column0[3] = {q[0], q[2], q[4]};
    const double column1[3] = {q[1], q[3], q[5]};
    // MultiplyTransposed takes a 3-vector and writes the 2-vector Qᵀv, so feeding Q's own columns
    // must give the identity's columns.
    MultiplyTransposed(q, column0, 3, qtq, 2);
    EXPECT_NEAR(qtq[0], 1.0, 1e-12);
    EXPECT_NEAR(qtq[1], 0.0, 1e-12);
    MultiplyTransposed(q, column1, 3, qtq, 2);
    EXPECT_NEAR(qtq[1], 1.0, 1e-12);

    // The second column is exactly twice the first, so the matrix has rank 1 and the decomposition
    // reports -1.
    const double dependent[6] = {1, 2, 2, 4, 3, 6};
    EXPECT_EQ(QrDecompose(q, r, dependent, 3, 2), -1);

    const double upper[4] = {2, 1, 0, 4};
    const double y[2] = {5, 8};
    double x[2] = {};
    // Solving [[2, 1], [0, 4]]·x = (5, 8) from the bottom up: x1 = 8 / 4 = 2, then x0 = (5 − 1·2)
    // / 2 = 1.5.
    BackSubstitute(y, upper, x, 2);
    EXPECT_DOUBLE_EQ(x[1], 2.0);
    EXPECT_DOUBLE_EQ(x[0], 1.5);
}

TEST(PredictorFitTests, LeastSquaresRecoversAnExactPredictor)
{
    // Poles of radius √0.5 ≈ 0.71, a stable response that stays well conditioned over 200 samples.
    const std::vector<double> s = ImpulseResponse(-1.2, 0.5, 200);
    double polynomial[3] = {};
    // No extra terms (null pointer, count 0); the leading coefficient comes back as exactly 1 and
    // the other two as the negated recursion weights.
    ASSERT_EQ(SolveLeastSquaresPredictor(polynomial, 3, nullptr, 0, s.data(), 200), 0);
    EXPECT_DOUBLE_EQ(polynomial[0], 1.0);
    EXPECT_NEAR(polynomial[1], -1.2, 1e-9);
    EXPECT_NEAR(polynomial[2], 0.5, 1e-9);

    // One extra term explains the first row (the impulse) exactly
    double extras[1] = {};
    // With the impulse row explained by extras[0], the polynomial is unchanged and the extra term
    // takes the impulse height 1.
    ASSERT_EQ(SolveLeastSquaresPredictor(polynomial, 3, extras, 1, s.data(), 200), 0);
    EXPECT_NEAR(polynomial[1], -1.2, 1e-9);
    EXPECT_NEAR(extras[0], 1.0, 1e-9);

    // A silent signal has no solution and leaves the polynomial
    const std::vector<double> silence(50, 0.0);
    double untouched[3] = {7, 7, 7};
    EXPECT_EQ(SolveLeastSquaresPredictor(untouched, 3, nullptr, 0, silence.data(), 50), -1);
    EXPECT_EQ(untouched[1], 7.0);
    // An extra-term count of 1 with a null extras pointer is refused with -1.
    EXPECT_EQ(SolveLeastSquaresPredictor(untouched, 3, nullptr, 1, silence.data(), 50), -1);
    // A negative length and a one-sample signal are both refused with -1.
    EXPECT_EQ(SolveLeastSquaresPredictor(untouched, 3, nullptr, 0, s.data(), -4), -1);
    EXPECT_EQ(SolveLeastSquaresPredictor(untouched, 3, nullptr, 0, s.data(), 1), -1);
}

TEST(PredictorFitTests, PolynomialFitLimitsPolesNearTheUnitCircle)
{
    const struct
    {
        const char* name;
        double a1;
        double a2;
        double expectedA1;
        double expectedA2;
    } cases[] = {
        {"radius 0.71 stays", -1.2, 0.5, -1.2, 0.5},
        // Radius √0.98 ≈ 0.98995 becomes 0.9 + 0.04497; the angle stays
        {"complex poles pulled in", -1.8, 0.98, -2.0 * 0.944975 * 0.9 / std::sqrt(0.98), 0.944975 * 0.944975},
        // Two real roots 0.95 and 0.5: only (√disc − a1) / 2 = 0.95 counts, limited to 0.925, twice
        {"real poles", -1.45, 0.475, -1.85, 0.925 * 0.925},
    };
    // Each case runs 400 samples so the fit sees the poles clearly even when they are close to the
    // unit circle.
    for (const auto& c : cases)
    {
        const std::vector<double> s = ImpulseResponse(c.a1, c.a2, 400);
        double polynomial[3] = {};
        ASSERT_EQ(FitPredictorPolynomial(polynomial, 3, nullptr, 0, s.data(), 400), 0) << c.name;
        EXPECT_NEAR(polynomial[1], c.expectedA1, 1e-5) << c.name;
        EXPECT_NEAR(polynomial[2], c.expectedA2, 1e-5) << c.name;
    }

    double polynomial[3] = {};
    const std::vector<double> s = ImpulseResponse(-1.2, 0.5, 10);
    // An order of 4 is refused with -1.
    EXPECT_EQ(FitPredictorPolynomial(polynomial, 4, nullptr, 0, s.data(), 10), -1);
    // As with the solver, a nonzero extra count with no extras array gives -1.
    EXPECT_EQ(FitPredictorPolynomial(polynomial, 3, nullptr, 1, s.data(), 10), -1);

    // A failed solve keeps the caller's zeros, which have no pole to limit
    const std::vector<double> silence(10, 0.0);
    EXPECT_EQ(FitPredictorPolynomial(polynomial, 3, nullptr, 0, silence.data(), 10), 0);
    EXPECT_EQ(polynomial[1], 0.0);
    EXPECT_EQ(polynomial[2], 0.0);
}
