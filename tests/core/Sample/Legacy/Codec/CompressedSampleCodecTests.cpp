/*
 * Tests a two-tap predictive codec that stores each frame as an 8-bit code and decodes it as a
 * scaled residual plus 14-bit fixed-point predictor terms over the two previous outputs. The
 * decode tests pin exact reference values, rounding toward zero and symmetric saturation.
 * CompressedSampleStep is tested for its three-slot cyclic history and its predict-only mode, and
 * the probe selectors for the intermediate they expose as split 64-bit words. Encoder, shaped
 * encoder and coefficient fitter are checked by round-trip signal-to-error ratios and code ranges,
 * alongside bad input handling and the fixed predictor tables.
 */
#include "Sample/Legacy/Codec/CompressedSampleCodec.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <vector>

using namespace Corvane;

namespace
{

struct Coefficients
{
    int16_t c[2];
};

// Decodes in place with selector 0 and no probe arrays. The codes are taken by value, so the
// caller's vector is left as it was.
std::vector<int32_t> Decode(std::vector<int32_t> codes, Coefficients k)
{
    DecodeCompressedBlock(codes.data(), static_cast<int32_t>(codes.size()), k.c, 0, nullptr, nullptr, nullptr,
                          nullptr);
    return codes;
}

// The amplitude is a fraction of int32 full scale, at a 48000 Hz frame rate.
std::vector<int32_t> Sine(int32_t frames, double amplitude, double hertz)
{
    std::vector<int32_t> x(static_cast<size_t>(frames));
    for (int32_t i = 0; i < frames; ++i)
        x[static_cast<size_t>(i)] = static_cast<int32_t>(
            amplitude * 2147483647.0 * std::sin(2.0 * std::numbers::pi * hertz * i / 48000.0));
    return x;
}

/** Signal-to-error ratio in decibels of y (scaled by gain) against x. */
double SignalToError(const std::vector<int32_t>& x, const std::vector<int32_t>& y, double gain = 1.0)
{
    double signal = 0.0;
    double error = 0.0;
    for (size_t i = 0; i < x.size(); ++i)
    {
        const double d = x[i] - y[i] * gain;
        signal += double(x[i]) * x[i];
        error += d * d;
    }
    // Flooring the error at 1e-30 keeps an exact match finite instead of dividing by zero.
    return 10.0 * std::log10(signal / (error > 0.0 ? error : 1e-30));
}

// Encoded codes must fit a signed byte.
void ExpectCodes(const std::vector<int32_t>& codes)
{
    for (const int32_t code : codes)
    {
        ASSERT_GE(code, -128);
        ASSERT_LE(code, 127);
    }
}

} // namespace

TEST(CompressedSampleCodecTests, DecodingReferenceVectors)
{
    const struct
    {
        const char* name;
        Coefficients k;
        std::vector<int32_t> codes;
        std::vector<int32_t> decoded;
    } cases[] = {
        {"zero", {{0, 0}}, {0}, {0}},
        {"largest code", {{0, 0}}, {127}, {31378 * 65536}},
        {"smallest code", {{0, 0}}, {-128}, {-32763 * 65536}},
        {"hold", {{16384, 0}}, {100, 0, 0, 0, 0}, std::vector<int32_t>(5, 9653 * 65536)},
        // y = r + 0.5 y[n−1] − 0.25 y[n−2]
        {"two taps",
         {{8192, -4096}},
         {64, 0, -64, 10},
         {126353408, 63176704, -126353408, 4587520 - 63176704 - 15794176}},
        // −393192 × 16383 / 16384 = −393168.0015: the sum is rounded toward zero
        {"toward zero", {{16383, 0}}, {-1, 0, 0}, {-393216, -393192, -393168}},
        {"saturates up", {{16384, 16384}}, std::vector<int32_t>(8, 127), {}},
        {"saturates down", {{16384, 16384}}, std::vector<int32_t>(8, -128), {}},
    };
    for (const auto& c : cases)
    {
        const std::vector<int32_t> decoded = Decode(c.codes, c.k);
        if (!c.decoded.empty())
            EXPECT_EQ(decoded, c.decoded) << c.name;
        else
        {
            // Both taps at 1.0 make repeated extreme codes grow until they clamp at plus or minus
            // 0x7FFFFFFF. The clamp is symmetric, so INT32_MIN must never appear.
            const int32_t limit = c.codes[0] > 0 ? 0x7FFFFFFF : -0x7FFFFFFF;
            EXPECT_EQ(decoded.back(), limit) << c.name;
            for (const int32_t y : decoded)
                EXPECT_NE(y, std::numeric_limits<int32_t>::min()) << c.name;
        }
    }
}

TEST(CompressedSampleCodecTests, StepKeepsACyclicHistoryAndPredictsWithoutDecoding)
{
    const int16_t k[2] = {8192, -4096};
    int32_t history[3] = {};
    int32_t v = 64;
    // In decode mode the step replaces v with the decoded value and returns 0.0. Frames 0, 1 and 2
    // land in history slots 2, 1 and 0.
    EXPECT_EQ(CompressedSampleStep(v, k, 2, history, true, 0, nullptr), 0.0);
    EXPECT_EQ(v, 126353408);
    EXPECT_EQ(history[2], 126353408);
    v = 0;
    CompressedSampleStep(v, k, 2, history, true, 1, nullptr);
    EXPECT_EQ(history[1], 63176704);

    // Prediction only: v gets 0.5 y1 − 0.25 y0 and the history stays
    int32_t predicted = 99;
    // At frame 2 the prediction is 0.5 × 63176704 − 0.25 × 126353408 = 0. The return value is that
    // prediction as a fraction of 2^31, and no slot is written.
    const double relative = CompressedSampleStep(predicted, k, 2, history, false, 2, nullptr);
    EXPECT_EQ(predicted, 31588352 - 31588352);
    EXPECT_EQ(relative, 0.0);
    EXPECT_EQ(history[0], 0);

    int32_t hold[3] = {0, 0, 1 << 30}; // slot 2 holds the value of frame 0
    const int16_t unity[2] = {16384, 0};
    predicted = 0;
    // With unity gain, frame 1 predicts the frame-0 value 2^30, which is 0.5 of full scale.
    EXPECT_NEAR(CompressedSampleStep(predicted, unity, 2, hold, false, 1, nullptr), 0.5, 1e-9);
    EXPECT_EQ(predicted, 1 << 30);

    // Unusable orders and missing history leave everything as it was
    v = 5;
    EXPECT_EQ(CompressedSampleStep(v, unity, -1, hold, true, 0, nullptr), 0.0);
    EXPECT_EQ(CompressedSampleStep(v, unity, 2, nullptr, true, 0, nullptr), 0.0);
    EXPECT_EQ(v, 5);
}

TEST(CompressedSampleCodecTests, ProbeCapturesTheNamedIntermediate)
{
    const int16_t k[2] = {8192, -4096};
    const std::vector<int32_t> codes = {64, 0, -64, 10};
    const std::vector<int32_t> decoded = Decode(codes, {{8192, -4096}});

    const struct
    {
        int32_t selector;
        int32_t frame;
        int64_t expected;
    } cases[] = {
        {1, 2, -64},
        {2, 2, -1928 * 65536},
        {3, 2, int64_t(-1928) * 65536 * 32768},
        {5, 3, decoded[3]},
        {6, 1, int64_t(decoded[0]) * 8192},
        {7, 1, int64_t(decoded[0]) * 8192 * 2},
        {8, 2, int64_t(decoded[0]) * -4096},
        {9, 2, int64_t(decoded[0]) * -4096 * 2},
    };
    for (const auto& c : cases)
    {
        std::vector<int32_t> values = codes;
        std::vector<int32_t> w0(4), w1(4), w2(4), w3(4);
        // The selector only chooses what goes into w0 to w3: w0 gets the low 32 bits of the
        // intermediate, w1 the next 31 bits, and w3 the sign as −1 or 0. The frame is one where
        // the chosen tap has a previous output to work on.
        DecodeCompressedBlock(values.data(), 4, k, c.selector, w0.data(), w1.data(), w2.data(), w3.data());
        EXPECT_EQ(values, decoded) << "the probe changes nothing";
        const auto frame = static_cast<size_t>(c.frame);
        const uint64_t low =
            uint64_t(uint32_t(w0[frame])) | (uint64_t(uint32_t(w1[frame]) & 0x7FFFFFFF) << 32);
        // w1 is masked to 31 bits, so the sign bit is taken from the expected value and w3 is
        // checked on its own.
        const int64_t rebuilt = static_cast<int64_t>(low | (c.expected < 0 ? 0x8000000000000000ull : 0));
        EXPECT_EQ(rebuilt, c.expected) << "selector " << c.selector;
        EXPECT_EQ(w3[frame], c.expected < 0 ? -1 : 0) << "selector " << c.selector;
    }
}

TEST(CompressedSampleCodecTests, HostileCodesAndCountsStayInBounds)
{
    const int16_t k[2] = {16384, 16384};
    // Codes outside −128 .. 127 only use their low byte
    std::vector<int32_t> values = {
        1000, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max(), -1000, 0x7F, 0x180};
    // Each code keeps its low byte as a signed value: 1000 becomes −24, INT32_MIN 0, INT32_MAX −1,
    // and 0x180 −128.
    std::vector<int32_t> wrapped = {1000 & 0xFF, 0, -1, -1000 & 0xFF, 0x7F, -128};
    for (auto& w : wrapped)
        w = static_cast<int8_t>(w);
    EXPECT_EQ(Decode(values, {{16384, 16384}}), Decode(wrapped, {{16384, 16384}}));

    std::vector<int32_t> untouched = {1, 2, 3};
    // Negative and zero counts and null data must all return without writing anything.
    DecodeCompressedBlock(untouched.data(), -5, k, 0, nullptr, nullptr, nullptr, nullptr);
    DecodeCompressedBlock(untouched.data(), 0, k, 0, nullptr, nullptr, nullptr, nullptr);
    DecodeCompressedBlock(nullptr, 3, k, 0, nullptr, nullptr, nullptr, nullptr);
    // A selector without output arrays decodes without writing words
    DecodeCompressedBlock(untouched.data(), 1, k, 5, nullptr, nullptr, nullptr, nullptr);
    // Only frame 0 is decoded: code 1 becomes 6 × 65536, and frame 2 keeps its 3.
    EXPECT_EQ(untouched[0], 6 * 65536);
    EXPECT_EQ(untouched[2], 3);
    EXPECT_EQ(EncodeCompressedBlock(untouched.data(), -1, k), 0.0);
    EXPECT_EQ(EncodeCompressedBlockShaped(nullptr, 3, k, 1), 0.0);
}

TEST(CompressedSampleCodecTests, EncodeDecodeRoundTrips)
{
    // Set 0 holds its two taps at indices 1 and 2.
    const auto set = GetFixedPredictorSet(0);
    const int16_t k[2] = {set[1], set[2]};
    const std::vector<int32_t> x = Sine(4000, 0.5, 440.0);

    std::vector<int32_t> codes = x;
    // Encoding replaces the samples with codes in place and returns the peak level as a fraction
    // of full scale.
    const double peak = EncodeCompressedBlock(codes.data(), static_cast<int32_t>(codes.size()), k);
    EXPECT_GT(peak, 0.4);
    EXPECT_LE(peak, 1.0);
    ExpectCodes(codes);
    EXPECT_GT(SignalToError(x, Decode(codes, {{k[0], k[1]}})), 40.0);

    for (const int32_t type : {0, 1, 2})
    {
        std::vector<int32_t> shaped = x;
        const double shapedPeak =
            EncodeCompressedBlockShaped(shaped.data(), static_cast<int32_t>(shaped.size()), k, type);
        EXPECT_GT(shapedPeak, 0.4) << type;
        EXPECT_LE(shapedPeak, 1.0) << type;
        ExpectCodes(shaped);
        // The shaped encoder types 0 to 2 trade some accuracy, hence the lower 30 dB floor.
        EXPECT_GT(SignalToError(x, Decode(shaped, {{k[0], k[1]}})), 30.0) << type;
    }

    // A full-scale square overloads the predictor: the peak reports it
    std::vector<int32_t> square(64);
    for (size_t i = 0; i < square.size(); ++i)
        square[i] = (i / 8) % 2 ? 0x7FFFFFFF : -0x7FFFFFFF;
    EXPECT_GT(EncodeCompressedBlock(square.data(), 64, k), 1.0);
    ExpectCodes(square);
}

TEST(CompressedSampleCodecTests, FitChoosesCoefficientsAndGain)
{
    // A quiet block encodes at once with gain 1
    const std::vector<int32_t> quiet = Sine(2000, 0.25, 300.0);
    std::vector<int32_t> values = quiet;
    int16_t k[2] = {};
    // The fitter writes the coefficients into k, encodes the block in place and returns the gain
    // needed to rebuild the level.
    EXPECT_EQ(FitCompressedSampleCoding(values.data(), 2000, k), 1.0);
    // A 300 Hz sine predicts as 2 cos(ω) y[n−1] − y[n−2], the poles pulled in from radius 1 to 0.95
    EXPECT_NEAR(k[0], 2.0 * 0.95 * std::cos(2.0 * std::numbers::pi * 300.0 / 48000.0) * 16383.0, 2.0);
    EXPECT_NEAR(k[1], -0.95 * 0.95 * 16383.0, 2.0);
    ExpectCodes(values);
    EXPECT_GT(SignalToError(quiet, Decode(values, {{k[0], k[1]}})), 35.0);

    // A full-scale square needs a gain above 1; decoded × gain restores the level
    std::vector<int32_t> loud(2000);
    for (size_t i = 0; i < loud.size(); ++i)
        loud[i] = (i / 40) % 2 ? 0x7FFFFFF0 : -0x7FFFFFF0;
    values = loud;
    const double gain = FitCompressedSampleCoding(values.data(), 2000, k);
    EXPECT_GT(gain, 1.0);
    ExpectCodes(values);
    // The decoded output is multiplied by the gain before comparing it with the loud input.
    EXPECT_GT(SignalToError(loud, Decode(values, {{k[0], k[1]}}), gain), 15.0);

    // An all-zero block: zero coefficients, gain 1; the carried rounding offset lets the codes
    // step between 0 and 1
    std::vector<int32_t> zeros(100, 0);
    int16_t zk[2] = {5, 5};
    EXPECT_EQ(FitCompressedSampleCoding(zeros.data(), 100, zk), 1.0);
    EXPECT_EQ(zk[0], 0);
    EXPECT_EQ(zk[1], 0);
    for (const int32_t code : zeros)
        EXPECT_TRUE(code == 0 || code == 1) << code;

    // Null data or a negative count returns −1.0, while a zero count is a valid empty block with
    // gain 1.
    EXPECT_EQ(FitCompressedSampleCoding(nullptr, 100, zk), -1.0);
    EXPECT_EQ(FitCompressedSampleCoding(zeros.data(), -1, zk), -1.0);
    EXPECT_EQ(FitCompressedSampleCoding(zeros.data(), 0, zk), 1.0);
}

TEST(CompressedSampleCodecTests, FixedPredictorSets)
{
    const struct
    {
        int32_t type;
        std::array<int16_t, 4> values;
    } cases[] = {
        {0, {-16384, 29632, -13419, 0}}, {1, {-16384, 28589, -12688, 0}}, {2, {-16384, 26958, -14787, 0}},
        {3, {-16384, 18777, -2953, 0}},  {4, {-16384, 18002, -3518, 0}},  {5, {-16384, 13479, -7394, 0}},
        {6, {-16384, 16384, 0, 0}},      {7, {-16384, 16368, 0, 0}},      {8, {-16384, 16128, 0, 0}},
        {9, {-16384, 0, 0, 0}},          {10, {-16384, 16368, 0, 0}},     {-1, {-16384, 16368, 0, 0}},
    };
    // Types 10 and −1 lie outside 0 to 9 and give the same set as type 7.
    for (const auto& c : cases)
        EXPECT_EQ(GetFixedPredictorSet(c.type), c.values) << c.type;
}
