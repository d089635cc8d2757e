#pragma once

// An effect algorithm with "Enable", "Wet/Dry" and a mixer cost, a rack owner that records its
// warnings, a performance whose effect count the test sets, a track's sounding data as its rack sees
// it, and scoped model capacities.

#include "Bank/Effect/EffectBase.h"
#include "Bank/Effect/EffectRackOwner.h"
#include "Bank/Effect/EffectRackSoundingData.h"
#include "Engine/Mixer/EffectSlotDsp.h"
#include "Engine/Mixer/MixerChannelRecord.h"
#include "Parameter/Descriptors/Effect/EffectAlgorithmBase.h"
#include "Parameter/Descriptors/Effect/EffectAlgorithmManager.h"
#include "Parameter/Descriptors/Voice/SynthLimits.h"

#include <memory>
#include <string>
#include <vector>

namespace EffectTesting
{

using namespace Corvane;

/** Wet is the amount, dry the rest. */
inline void LinearLaw(float amount, float& wet, float& dry)
{
    wet = amount;
    dry = 1.0f - amount;
}

/** An effect with both parameters; counts the DSP's start and stop. */
class TestEffect : public EffectBase
{
public:
    explicit TestEffect(const EffectSlotConfiguration& slotConfiguration)
        : EffectBase(slotConfiguration, false, 50, hasEnable | hasWetDry)
    {
    }

    void ComputeAudioRateParams(const ModulationSourceData* voices,
                                EffectBaseAudioRateParams& params) override
    {
        ComputeWetDryParams(voices, params, &LinearLaw);
    }

    void DspEnabled() override { ++dspEnabled; }
    void DspDisabled() override { ++dspDisabled; }

    int dspEnabled = 0;
    int dspDisabled = 0;
};

/** A registered algorithm of the test: a TestEffect that costs `cost` mixer cycles. */
class TestEffectAlgorithm : public EffectAlgorithmBase
{
public:
    TestEffectAlgorithm(const char* algorithmName, uint8_t idByte, int32_t mixerCost)
        : EffectAlgorithmBase(algorithmName, IdBytes{'Z', 'e', 'l', 'm', 0, 0, 0, 0, 0, 8, 0, 0, idByte})
        , cost(mixerCost)
    {
    }

    EffectBase* CreateEffect(const EffectSlotConfiguration& configuration, DynamicInsertEffect*) override
    {
        return new TestEffect(configuration);
    }
    int32_t GetFixedMixerCost() const override { return cost; }
    const char* GetCategoryName() const override { return "Test"; }

    int32_t cost;
};

/** Each test starts from the algorithm list with "Off" and two test algorithms (indexes 1 and 2). */
class ScopedTestAlgorithms
{
public:
    ScopedTestAlgorithms()
    {
        delete EffectAlgorithmManager::GetInstance();
        EffectAlgorithmManager& algorithms = *EffectAlgorithmManager::GetInstance();
        algorithms.RegisterAlgorithm(std::make_unique<TestEffectAlgorithm>("Test Delay", 1, 100));
        algorithms.RegisterAlgorithm(std::make_unique<TestEffectAlgorithm>("Test Chorus", 2, 300));
    }
    ~ScopedTestAlgorithms() { delete EffectAlgorithmManager::GetInstance(); }
};

/** The capacities for the test; the defaults come back afterwards. */
class ScopedEffectLimits
{
public:
    ScopedEffectLimits(int32_t perRack, int32_t perPerformance)
    {
        SynthLimits::Configuration configuration;
        configuration.maxNumInsertEffectsPerRack = perRack;
        configuration.maxNumPerformanceEffects = perPerformance;
        SynthLimits::Install(configuration);
    }
    ~ScopedEffectLimits() { SynthLimits::Install(SynthLimits::Configuration{}); }
};

class RecordingOwner : public EffectRackOwner
{
public:
    void ReportResourceWarning(const std::string& text) override { warnings.push_back(text); }
    InsertEffectPerformance* GetEffectRackPerformance() override { return performance; }

    std::vector<std::string> warnings;
    InsertEffectPerformance* performance = nullptr;
};

class CountingPerformance : public InsertEffectPerformance
{
public:
    int32_t GetNumEffectsInUse() override { return effectsInUse; }
    MixerSignalSources* GetSignalSources() override { return nullptr; }

    int32_t effectsInUse = 0;
};

/** The sounding data of a track with a rack: a rack id and the track's mixer channel. */
class RackSoundingData : public EffectRackSoundingData
{
public:
    int32_t GetEffectRackId() override { return rackId; }
    MixerChannelRecord* GetChannelRecord() override { return hasChannel ? &channel : nullptr; }
    const InputOutputLevels* GetMixerChannelLevels() override { return nullptr; }

    int32_t rackId = 7;
    bool hasChannel = true;
    MixerChannelRecord channel;
};

} // namespace EffectTesting
