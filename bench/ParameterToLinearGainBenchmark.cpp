// The gain evaluation of a block of voices: the four-lane exp2 beside the library's exp2 on the same
// exponents, and a modulated level per voice group beside the same evaluation written as a plain
// loop with the library's exp2. Compare the items per second of each pair.

#include "Parameter/Descriptors/Gain/MinusInfinityGainDecibelParameterDescriptor.h"
#include "Parameter/Descriptors/Gain/ParameterDescriptorSupport.h"
#include "ParameterTesting.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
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
}
BENCHMARK(FastExp2x4Block);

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
BENCHMARK(StdExp2Block);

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
}
BENCHMARK(ParameterToLinearGainPerVoiceBlock);

// The same evaluation lane by lane with the library's exp2.
void PlainLoopGainPerVoiceBlock(benchmark::State& state)
{
    ModulatedLevel model;
    const float magnitude = static_cast<float>(Volume().GetModulationIntensityDescriptor()->GetMagnitude());
    const float minimum = static_cast<float>(Volume().GetMinInt());
    const float maximum = static_cast<float>(Volume().GetMaxInt());
    std::vector<float> gains(voicesPerBlock);
    for (auto _ : state)
    {
        for (size_t i = 0; i < gains.size(); i += 4)
        {
            const float base = static_cast<float>(model.level.GetValue().GetInt());
            const FloatLanes sum = model.level.SumModulations(&model.voices);
            for (size_t lane = 0; lane < 4; ++lane)
            {
                const float offset = magnitude * sum[lane];
                const float start = base <= -850.0f && offset > 0.0f ? -1000.0f : base;
                const float v = std::clamp(start + offset, minimum, maximum);
                gains[i + lane] = v > -850.0f ? std::exp2(v * 0.016609639f) : 0.0f;
            }
        }
        benchmark::DoNotOptimize(gains.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * voicesPerBlock);
}
BENCHMARK(PlainLoopGainPerVoiceBlock);

} // namespace

BENCHMARK_MAIN();
