// The gain evaluation of a block of 128 voices (32 calls of four lanes), items per second:
// - the four-lane exp2 beside the library's exp2 on the same exponents, which it must follow within
//   the relative error its tests allow (1e-5) or the benchmark reports an error;
// - a modulated level per group of four voices (ParameterToLinearGainPerVoice, with its modulation
//   sum) beside the same conversion written as a plain loop with the library's exp2. The plain loop
//   does the same work per call: it reads the value, sums the modulations and looks the range and the
//   intensity up in the descriptor, as the framework must for whatever parameter it is given.
// Each pair runs in the same process; the closing lines print the ratios of the medians of the
// repetitions and of the best ones (the framework's throughput over the alternative's; at least 1.0
// wanted for the gain). Both forms must agree within the tolerance of the gain tests, or the benchmark
// reports an error.

#include "Parameter/Descriptors/Gain/MinusInfinityGainDecibelParameterDescriptor.h"
#include "Parameter/Descriptors/Gain/ParameterDescriptorSupport.h"
#include "ParameterTesting.h"
#include "RatioReporter.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

using namespace Corvane;

namespace
{

constexpr int voicesPerBlock = 128;

// Exponents of a block of voice gains: -85 dB .. +6 dB in log2 of the amplitude.
std::vector<float> MakeExponents()
{
    std::vector<float> exponents(voicesPerBlock);
    for (int i = 0; i < voicesPerBlock; ++i)
        exponents[static_cast<size_t>(i)] = -14.1f + 15.1f * static_cast<float>(i) / voicesPerBlock;
    return exponents;
}

void FastExp2x4Block(benchmark::State& state)
{
    const std::vector<float> exponents = MakeExponents();
    std::vector<float> gains(voicesPerBlock);
    for (auto _ : state)
    {
        for (size_t i = 0; i < exponents.size(); i += 4)
        {
            const FloatLanes lanes = ParameterDescriptorSupport::FastExp2x4(
                {exponents[i], exponents[i + 1], exponents[i + 2], exponents[i + 3]});
            std::copy(lanes.begin(), lanes.end(), gains.begin() + static_cast<std::ptrdiff_t>(i));
        }
        benchmark::DoNotOptimize(gains.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * voicesPerBlock);

    for (size_t i = 0; i < gains.size(); ++i)
        if (std::fabs(gains[i] / std::exp2(exponents[i]) - 1.0f) > 1e-5f)
            state.SkipWithError("the four-lane exp2 differs from the library's");
}

void StdExp2Block(benchmark::State& state)
{
    const std::vector<float> exponents = MakeExponents();
    std::vector<float> gains(voicesPerBlock);
    for (auto _ : state)
    {
        for (size_t i = 0; i < exponents.size(); ++i)
            gains[i] = std::exp2(exponents[i]);
        benchmark::DoNotOptimize(gains.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * voicesPerBlock);
}

//==============================================================================
class Voices : public ModulationSourceData
{
};

MinusInfinityGainDecibelParameterDescriptor& Volume()
{
    static MinusInfinityGainDecibelParameterDescriptor descriptor("Bench Volume", 6.0f, true);
    return descriptor;
}

/** A modulated level in a performance-like context, as a voice model holds it. */
struct ModulatedLevel : ParameterTesting::ParameterFixture
{
    ModulatedLevel()
    {
        performance.AddParameter(level, "Level", &Volume(), Value(-120));
        AddModulation(level, 4, -150);
    }

    IntParameter level;
    Voices voices;
};

// The same conversion lane by lane with the library's exp2.
void PlainLoopGains(ModulatedLevel& model, std::vector<float>& gains)
{
    constexpr float silence = -850.0f;
    for (size_t i = 0; i < gains.size(); i += 4)
    {
        IntParameter& level = model.level;
        const float base = static_cast<float>(level.GetIntValue());
        const FloatLanes sum = level.SumModulations(&model.voices);
        if (sum[0] == 0.0f && sum[1] == 0.0f && sum[2] == 0.0f && sum[3] == 0.0f)
        {
            std::fill_n(gains.begin() + static_cast<std::ptrdiff_t>(i), 4,
                        base > silence ? std::exp2(base * 0.016609639f) : 0.0f);
            continue;
        }
        const ParameterDescriptor& descriptor = *level.GetParameterDescriptor();
        const ModulationIntensityParameterDescriptor* intensity =
            descriptor.GetModulationIntensityDescriptor();
        const float magnitude = intensity != nullptr ? static_cast<float>(intensity->GetMagnitude()) : 0.0f;
        const float minimum = static_cast<float>(descriptor.GetMinInt());
        const float maximum = static_cast<float>(descriptor.GetMaxInt());
        for (size_t lane = 0; lane < 4; ++lane)
        {
            const float offset = magnitude * sum[lane];
            const float start = base <= silence && offset > 0.0f ? -1000.0f : base;
            const float v = std::clamp(start + offset, minimum, maximum);
            gains[i + lane] = v > silence ? std::exp2(v * 0.016609639f) : 0.0f;
        }
    }
}

void ParameterToLinearGainPerVoiceBlock(benchmark::State& state)
{
    ModulatedLevel model;
    std::vector<float> gains(voicesPerBlock);
    for (auto _ : state)
    {
        for (size_t i = 0; i < gains.size(); i += 4)
        {
            const FloatLanes lanes =
                MinusInfinityGainDecibelParameterDescriptor::ParameterToLinearGainPerVoice(model.level,
                                                                                           &model.voices);
            std::copy(lanes.begin(), lanes.end(), gains.begin() + static_cast<std::ptrdiff_t>(i));
        }
        benchmark::DoNotOptimize(gains.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * voicesPerBlock);

    std::vector<float> plain(voicesPerBlock);
    PlainLoopGains(model, plain);
    for (size_t i = 0; i < gains.size(); ++i)
        if (std::fabs(gains[i] - plain[i]) > std::max(plain[i] * 1e-4f, 1e-7f))
            state.SkipWithError("the framework's gains differ from the plain loop's");
}

void PlainLoopGainPerVoiceBlock(benchmark::State& state)
{
    ModulatedLevel model;
    std::vector<float> gains(voicesPerBlock);
    for (auto _ : state)
    {
        PlainLoopGains(model, gains);
        benchmark::DoNotOptimize(gains.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * voicesPerBlock);
}

BENCHMARK(FastExp2x4Block);
BENCHMARK(StdExp2Block);
BENCHMARK(ParameterToLinearGainPerVoiceBlock);
BENCHMARK(PlainLoopGainPerVoiceBlock);

} // namespace

int main(int argc, char** argv)
{
    RatioReporter reporter;
    reporter.Compare(
        "items_per_second", "FastExp2x4Block", "StdExp2Block",
        [](const std::string&, const RatioReporter::Measured& ours, const RatioReporter::Measured& library)
        {
            std::printf("exp2 of a block: FastExp2x4 %.0f M/s, std::exp2 %.0f M/s, speed-up %s\n",
                        ours.median / 1e6, library.median / 1e6,
                        RatioReporter::Ratio(ours, library, 2).c_str());
        });
    reporter.Compare(
        "items_per_second", "ParameterToLinearGainPerVoiceBlock", "PlainLoopGainPerVoiceBlock",
        [](const std::string&, const RatioReporter::Measured& ours, const RatioReporter::Measured& plain)
        {
            std::printf("per-voice gain: framework %.0f M voices/s, plain loop %.0f M voices/s, "
                        "speed-up %s (target >= 1.0)\n",
                        ours.median / 1e6, plain.median / 1e6, RatioReporter::Ratio(ours, plain, 2).c_str());
        });
    return reporter.RunBenchmarks(argc, argv);
}
