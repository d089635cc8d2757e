/*
 * Tests the "Off" algorithm that the algorithm list always holds at index 0. It matches any
 * identifier that names no registered algorithm, and creates a parameterless EffectBypass whose
 * DSP passes the dry signal. Also tests how float gains convert to Q31 values.
 */
#include "Bank/Effect/EffectAlgorithmBypass.h"

#include "Bank/Effect/EffectBypass.h"
#include "EffectTesting.h"
#include "Engine/Mixer/EffectSlotDsp.h"
#include "Object/Storable/Uuid.h"
#include "Parameter/Descriptors/Effect/EffectAlgorithmManager.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>
#include <string>

using namespace Corvane;
using namespace EffectTesting;

namespace
{

// Turns the byte form that Uuid's factory helpers build into a Poco::UUID for lookup.
Poco::UUID UuidOf(const std::string& bytes)
{
    Poco::UUID uuid;
    Uuid::FromBytes(bytes, uuid);
    return uuid;
}

} // namespace

TEST(EffectAlgorithmBypassTest, OffIsTheFirstAlgorithmUnderTheFactoryEffectIdentifierZero)
{
    // With the test algorithms registered, index 0 is Off and indexes 1 and 2 are the test
    // effects.
    ScopedTestAlgorithms algorithms;
    EffectAlgorithmManager& manager = *EffectAlgorithmManager::GetInstance();
    EffectAlgorithmBase& off = *manager.GetEntry(0).algorithm;
    EXPECT_NE(dynamic_cast<EffectAlgorithmBypass*>(&off), nullptr);
    EXPECT_STREQ(off.GetName(), "Off");
    EXPECT_EQ(off.GetTypeNumber(), 0);
    EXPECT_EQ(off.GetCategoryName(), nullptr);
    EXPECT_EQ(off.GetFixedMixerCost(), 0);
    EXPECT_EQ(off.GetRequiredWorkMemory(), 0);
    EXPECT_EQ(off.GetTypeUuid(), Poco::UUID("5a656c6d-0000-0000-0008-000000000000"));
    EXPECT_TRUE(Uuid::IsFactoryEffectUuid(Uuid::MakeFactoryEffectUuid(0), 0));

    // Whatever names no registered algorithm reads as "Off".
    EXPECT_EQ(manager.FindAlgorithmByUuid(Poco::UUID()), &off);
    EXPECT_EQ(manager.FindAlgorithmByUuid(UuidOf(Uuid::MakeFactorySynthEngineUuid(1))), &off);
    EXPECT_EQ(manager.FindAlgorithmByUuid(UuidOf(Uuid::MakeFactoryEffectUuid(1))),
              manager.GetEntry(1).algorithm.get());
}

TEST(EffectAlgorithmBypassTest, TheBypassEffectHasNoParametersAndPassesTheDrySignal)
{
    ScopedTestAlgorithms algorithms;
    EffectAlgorithmBase& off = *EffectAlgorithmManager::GetInstance()->GetEntry(0).algorithm;
    EffectSlotConfiguration configuration;
    configuration.algorithm = &off;
    // Created with no owning slot; the bypass effect has no parameters and stays disabled.
    std::unique_ptr<EffectBase> effect(off.CreateEffect(configuration, nullptr));
    ASSERT_NE(dynamic_cast<EffectBypass*>(effect.get()), nullptr);
    EXPECT_EQ(effect->GetNumChildren(), 0);
    EXPECT_FALSE(effect->IsEnabled());
    effect->SwitchOff(); // nothing to switch

    EffectSlotControlBlock control;
    control.SetAlgorithm(0);
    ASSERT_NE(dynamic_cast<BypassEffectAudioRateParams*>(control.params), nullptr);
    // Pre-set to 5 so the check below shows that ComputeAudioRateParams writes the dry-only gains.
    control.params->wetGainQ31 = 5;
    effect->ComputeAudioRateParams(nullptr, *control.params);
    EXPECT_EQ(control.params->wetGainQ31, 0);
    EXPECT_EQ(control.params->dryGainQ31, INT32_MAX);

    const auto block = std::make_unique<EffectDspBlock>(0);
    control.rackId = 0;
    control.running = 1;
    // With a rack id and running set, applying the header clears the hard bypass flag.
    block->ApplyControlHeader(control);
    EXPECT_EQ(block->flags & EffectDspBlock::hardBypassFlag, 0u);
    StereoBlock input{};
    input.frames[5][1] = 0.25f;
    StereoBlock output{};
    // The bypass DSP copies input to output, so the sample 0.25 at frames[5][1] comes out
    // unchanged.
    block->Process(nullptr, control, input, output);
    EXPECT_NE(dynamic_cast<BypassEffectDsp*>(block->GetDspFor(0)), nullptr);
    EXPECT_EQ(block->GetDspFor(1), nullptr);
    EXPECT_EQ(output.frames[5][1], 0.25f);
}

TEST(EffectAlgorithmBypassTest, WetAndDryGains)
{
    EffectBaseAudioRateParams params;
    // Dry only: wet 0, and dry INT32_MAX in Q31 (1.0 as a float).
    EffectBase::SetDryOnlyParams(params);
    EXPECT_EQ(params.wetGainQ31, 0);
    EXPECT_EQ(params.dryGainQ31, INT32_MAX);
    EXPECT_EQ(params.dryGain, 1.0f);

    params.dryGainQ31 = 123;
    EffectBase::SetFullWetParams(params);
    EXPECT_EQ(params.wetGainQ31, INT32_MAX);
    EXPECT_EQ(params.wetGain, 1.0f);
    EXPECT_EQ(params.dryGainQ31, 123) << "full wet sets the wet gain only";

    struct Case
    {
        float gain;
        int32_t q31;
    };
    // ToQ31 scales by 2^31 and saturates. For example, 0.5 gives 1073741824. Values of 1.0 and
    // above give INT32_MAX, and -1.0 and below give INT32_MIN. 1e-10 × 2^31 ≈ 0.21 gives 0, and
    // -1e-9 × 2^31 ≈ -2.15 gives -2. NaN gives 0 and infinity gives INT32_MAX.
    const Case cases[] = {{0.5f, 1073741824}, {-0.5f, -1073741824},
                          {1.0f, INT32_MAX},  {-1.0f, INT32_MIN},
                          {2.0f, INT32_MAX},  {-3.0f, INT32_MIN},
                          {1e-10f, 0},        {-1e-9f, -2},
                          {std::nanf(""), 0}, {std::numeric_limits<float>::infinity(), INT32_MAX}};
    for (const Case& row : cases)
    {
        SCOPED_TRACE(row.gain);
        EXPECT_EQ(EffectBase::ToQ31(row.gain), row.q31);
    }
}
