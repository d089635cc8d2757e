/*
 * Decodes, encodes and fits the compressed legacy coding. Decoding runs frame by frame through
 * CompressedSampleStep, which keeps a ring of order + 1 reconstructed values. Both encoders use
 * the same three-slot ring in the same slot order, and they feed it values rebuilt from the codes
 * rather than the inputs. FitCompressedSampleCoding takes the two coefficients from a
 * least-squares fit, then searches for a gain at which EncodeCompressedBlock keeps every internal
 * signal within full scale.
 */
#include "Sample/Legacy/Codec/CompressedSampleCodec.h"

#include "Sample/Legacy/Codec/PredictorFit.h"
#include "Sample/Legacy/FixedPoint/FixedPointMath.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

namespace Corvane
{

namespace
{

constexpr double fullScale31 = 2147483647.0;     // 2^31 − 1
constexpr double fullScale46 = 70368744177663.0; // 2^46 − 1
constexpr int32_t codeStepMask = static_cast<int32_t>(0xFF000000u);

/** The two-tap prediction with 46 fractional bits; slot is the one the current frame writes. */
int64_t Predict(const int32_t* history, int32_t previousSlot, int32_t earlierSlot,
                const int16_t* coefficients)
{
    return 2 * (int64_t(history[previousSlot]) * coefficients[0]) +
           2 * (int64_t(history[earlierSlot]) * coefficients[1]);
}

double Magnitude(int64_t value, double scale)
{
    return static_cast<double>(Abs64(value)) / scale;
}

} // namespace

double CompressedSampleStep(int32_t& v, const int16_t* coefficients, int32_t order, int32_t* history,
                            bool decode, int64_t frame, DiagnosticProbe* probe)
{
    if (order < 0 || history == nullptr || coefficients == nullptr || frame < 0)
        return 0.0;

    // A local probe takes the captures when the caller passes none, so the steps below need no
    // null checks.
    DiagnosticProbe unused;
    DiagnosticProbe& p = probe != nullptr ? *probe : unused;

    const int32_t d = order + 1;
    // With order 2, frames 0, 1, 2 and 3 write slots 2, 1, 0 and 2. The slot after w holds the
    // value of the previous frame, and the slot after that holds the frame before it.
    const auto w = static_cast<int32_t>(order - frame % d);
    const int32_t previousSlot = (w + 1) % d;
    const int32_t earlierSlot = (w + 2) % d;

    const int64_t tap0 = int64_t(history[previousSlot]) * coefficients[0];
    const int64_t tap1 = int64_t(history[earlierSlot]) * coefficients[1];
    p.Capture(6, tap0);
    p.Capture(7, 2 * tap0);
    p.Capture(8, tap1);
    p.Capture(9, 2 * tap1);
    const int64_t prediction = 2 * tap0 + 2 * tap1;

    // This branch writes no history, so calling it leaves the decoder's state as it was.
    if (!decode)
    {
        v = ShiftRightSaturated(prediction, 47);
        return static_cast<double>(prediction) * 1.4210854715202206e-14;
    }

    p.Capture(1, v);
    // The code is shifted as unsigned into the top byte, which keeps the shift defined for
    // negative codes: −1 becomes 0xFF000000.
    const int32_t residual = MuLawCompress(static_cast<int32_t>(static_cast<uint32_t>(v) << 24), 1);
    p.Capture(2, residual);
    const int64_t scaledResidual = int64_t(residual) * 32768;
    p.Capture(3, scaledResidual);
    const int64_t sum = prediction + scaledResidual;
    p.Capture(4, sum);
    const int32_t y = ShiftRightSaturated(sum, 47);
    p.Capture(5, y);
    v = y;
    history[w] = y;
    return 0.0;
}

void DecodeCompressedBlock(int32_t* values, int32_t count, const int16_t* coefficients, int32_t probeSelector,
                           int32_t* w0, int32_t* w1, int32_t* w2, int32_t* w3)
{
    if (values == nullptr)
        return;
    // Splitting needs a selector and all four outputs; without them the probe is still filled, but
    // its capture is dropped.
    const bool split = probeSelector != 0 && w0 != nullptr && w1 != nullptr && w2 != nullptr && w3 != nullptr;

    int32_t history[3] = {};
    for (int32_t n = 0; n < count; ++n)
    {
        // A fresh probe is made for each frame, so the split sees only the captures of that frame.
        DiagnosticProbe probe;
        probe.selector = probeSelector;
        CompressedSampleStep(values[n], coefficients, 2, history, true, n, &probe);
        if (split)
            SplitProbeValue(w0[n], w1[n], w2[n], w3[n], probe);
    }
}

double EncodeCompressedBlock(int32_t* values, int32_t count, const int16_t* coefficients)
{
    if (values == nullptr || coefficients == nullptr)
        return 0.0;

    int32_t history[3] = {};
    int64_t carry = 0;
    double peak = 0.0;
    for (int32_t i = 0; i < count; ++i)
    {
        const int32_t phase = i % 3;
        // Frame i reads slots (3 − i mod 3) mod 3 and (4 − i mod 3) mod 3 and writes slot 2 − i
        // mod 3. This is the same order that CompressedSampleStep uses with order 2, so the
        // encoder's history lines up with the decoder's.
        const int64_t prediction = Predict(history, (3 - phase) % 3, (4 - phase) % 3, coefficients);
        const int32_t predicted = ShiftRightSaturated(prediction, 47);

        const int64_t error = int64_t(values[i]) - predicted;
        const int32_t compressed = MuLawCompress(SaturateToInt32(error), 0);
        // The low 24 bits left over from the previous frame's code are added back, carrying what
        // the 8-bit code could not hold into this frame.
        const int64_t carried = carry + compressed;
        // Adding just under half a step rounds the code to the nearest step
        const int32_t rounded = SaturateToInt32(int64_t(SaturateToInt32(carried)) + 0x7FFFFF);
        // A carried value of 0x12800001 becomes 0x13000000 and gives code 0x13, while 0x12800000
        // stays at code 0x12, so an exact half rounds down.
        values[i] = rounded >> 24;

        // The history gets the value rebuilt from the code, not the input, so the encoder predicts
        // from the same kind of values the decoder has.
        const int64_t reconstructed = int64_t(predicted) + MuLawCompress(rounded & codeStepMask, 1);
        history[2 - phase] = SaturateToInt32(reconstructed);

        peak = std::max({peak, Magnitude(prediction, fullScale46), Magnitude(error, fullScale31),
                         Magnitude(carried, fullScale31), Magnitude(reconstructed, fullScale31)});
        carry = rounded & 0xFFFFFF;
    }
    return peak;
}

double EncodeCompressedBlockShaped(int32_t* values, int32_t count, const int16_t* coefficients,
                                   int32_t shapingType)
{
    if (values == nullptr || coefficients == nullptr)
        return 0.0;

    // By default the last error is fed back once; type 1 feeds back twice the last error minus the
    // one before it; type 2 feeds back nothing.
    double beta = -1.0;
    double alpha = 0.0;
    if (shapingType == 1)
    {
        beta = -2.0;
        alpha = 1.0;
    }
    else if (shapingType == 2)
        beta = 0.0;

    int32_t history[3] = {};
    int64_t lastError = 0;
    int64_t errorBefore = 0;
    double peak = 0.0;
    for (int32_t i = 0; i < count; ++i)
    {
        const int32_t phase = i % 3;
        const int64_t prediction = Predict(history, (3 - phase) % 3, (4 - phase) % 3, coefficients);
        const int32_t predicted = ShiftRightSaturated(prediction, 47);

        // With type 1, a last error of 100 and one of 40 before it, 2 × 100 − 40 = 160 is added to
        // the target.
        const double target = static_cast<double>(values[i]) - predicted -
                              beta * static_cast<double>(lastError) -
                              alpha * static_cast<double>(errorBefore);
        // |target| stays far below 2^63: 31-bit values and errors of at most a few times that
        const int32_t level = SaturateToInt32(static_cast<int64_t>(std::trunc(target)));
        const int32_t compressed = MuLawCompress(level, 0);
        values[i] = compressed >> 24;

        const int32_t expanded = MuLawCompress(compressed & codeStepMask, 1);
        const int64_t reconstructed = int64_t(expanded) + predicted;
        history[2 - phase] = SaturateToInt32(reconstructed);

        peak = std::max({peak, std::abs(target) / fullScale31, Magnitude(prediction, fullScale46),
                         Magnitude(reconstructed, fullScale31)});
        errorBefore = lastError;
        // The error is the difference between the level asked for and the level the code rebuilds
        // to; the next frames shape this quantity.
        lastError = int64_t(level) - expanded;
    }
    return peak;
}

double FitCompressedSampleCoding(int32_t* values, int32_t count, int16_t* coefficients)
{
    if (values == nullptr || coefficients == nullptr || count < 0)
        return -1.0;

    std::vector<double> signal;
    std::vector<int32_t> given;
    try
    {
        // Both copies are made before anything is written, so a failed allocation returns with the
        // values untouched.
        signal.resize(static_cast<size_t>(count));
        given.assign(values, values + count);
    }
    catch (const std::bad_alloc&)
    {
        return -1.0;
    }

    for (int32_t i = 0; i < count; ++i)
        signal[static_cast<size_t>(i)] = values[i] / fullScale31;

    // Zeroed, so that a failed fit (an all-zero block) leaves zero coefficients
    double polynomial[3] = {};
    FitPredictorPolynomial(polynomial, 3, nullptr, 0, signal.data(), count);

    const auto toCoefficient = [](double a)
    {
        // A coefficient is the negated term scaled by 16383 and truncated, so a term of −1.8 gives
        // 29489. Results outside the int16 range are clamped, and NaN gives 0.
        const double c = std::trunc(a * -16383.0);
        if (std::isnan(c))
            return int16_t(0);
        return static_cast<int16_t>(std::clamp(c, -32768.0, 32767.0));
    };
    coefficients[0] = toCoefficient(polynomial[1]);
    coefficients[1] = toCoefficient(polynomial[2]);

    const auto scale = [&](double gain)
    {
        // Each pass scales from the untouched copy, not from the codes that the previous pass left
        // in values.
        for (int32_t i = 0; i < count; ++i)
            values[i] = static_cast<int32_t>(std::trunc(given[static_cast<size_t>(i)] / gain));
    };

    // The gain grows by each pass's peak until a pass stays within full scale. A first peak of 1.3
    // sets the gain to 1.3, and if the next pass peaks at 1.02 the gain becomes 1.326. An empty
    // block peaks at 0 and keeps a gain of 1.
    double gain = 1.0;
    double peak = 1.0;
    do
    {
        gain *= peak;
        scale(gain);
        peak = EncodeCompressedBlock(values, count, coefficients);
    } while (peak > 1.0);

    scale(gain);
    EncodeCompressedBlock(values, count, coefficients);
    return gain;
}

std::array<int16_t, 4> GetFixedPredictorSet(int32_t type)
{
    // Type 7, and any type not listed, takes the default set.
    switch (type)
    {
    case 0:
        return {-16384, 29632, -13419, 0};
    case 1:
        return {-16384, 28589, -12688, 0};
    case 2:
        return {-16384, 26958, -14787, 0};
    case 3:
        return {-16384, 18777, -2953, 0};
    case 4:
        return {-16384, 18002, -3518, 0};
    case 5:
        return {-16384, 13479, -7394, 0};
    case 6:
        return {-16384, 16384, 0, 0};
    case 8:
        return {-16384, 16128, 0, 0};
    case 9:
        return {-16384, 0, 0, 0};
    default:
        return {-16384, 16368, 0, 0};
    }
}

} // namespace Corvane
