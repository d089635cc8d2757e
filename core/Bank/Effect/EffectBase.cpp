/*
 * Implements the common part of every effect object: optional "Enable" and "Wet/Dry" parameters,
 * the per-block step that writes an insert slot's control block, and helpers that turn gains into
 * float and Q31 parameters. ProcessBlock selects the algorithm, updates the running flag and its
 * change count, then computes parameters and feeds the DSP object while it runs. Changes to
 * "Enable" are passed on to the owning slot.
 */
#include "Bank/Effect/EffectBase.h"

#include "Bank/Effect/DynamicInsertEffect.h"
#include "Engine/EngineContext.h"
#include "Engine/Mixer/EffectSlotDsp.h"
#include "Parameter/Descriptors/Effect/EffectAlgorithmBase.h"
#include "Parameter/Signal/ModulationSourceData.h"
#include "Parameter/Static/SharedDescriptors.h"
#include "Parameter/Static/VoiceDescriptors.h"
#include "SubRate/Fx/EffectSkeleton.pb.h"

#include <cmath>
#include <limits>

namespace Corvane
{

// Every effect object is the slot's child named "Object".
EffectBase::EffectBase(const EffectSlotConfiguration& slotConfiguration, bool bipolar, int32_t initialWetDry,
                       uint32_t flagSet)
    : ServerObject("Object")
    , configuration(slotConfiguration)
    , flags(flagSet)
{
    // Unattached parameters keep these names and the value 0.
    enable.SetNameIfChanged("Effect Enable (unused)");
    wetDry.SetNameIfChanged("Wet/Dry (unused)");
    // "Enable" starts at 1, so a new effect with this flag is enabled.
    if (HasEnable())
        AddParameter(enable, "Enable", &SharedDescriptors::Get().boolFixed, Value(1));
    if (HasWetDry())
    {
        VoiceDescriptors& descriptors = VoiceDescriptors::Get();
        AddParameter(wetDry, "Wet/Dry", bipolar ? &descriptors.wetDryBipolar : &descriptors.wetDryUnipolar,
                     Value(initialWetDry));
    }
}

EffectBase::~EffectBase() = default;

ObjectTree* EffectBase::GetObjectTree()
{
    return configuration.GetObjectTree();
}

bool EffectBase::IsEnabled()
{
    // An effect without the flag is never enabled, since its parameter stays outside the tree.
    return HasEnable() && enable.GetValue().GetInt() != 0;
}

void EffectBase::AddTypeNames(ZelmProtocolMessage::ObjectInfo& info)
{
    // Without an algorithm no type names are added.
    if (configuration.algorithm == nullptr)
        return;
    if (const char* category = configuration.algorithm->GetCategoryName())
        info.add_additional_type(category);
    info.add_additional_type(configuration.algorithm->GetName());
}

bool EffectBase::IsEnabledForVoices(const ModulationSourceData*)
{
    return IsEnabled();
}

void EffectBase::DspEnabled() {}

void EffectBase::DspDisabled() {}

void EffectBase::UpdateDspState(const ModulationSourceData* voices, EffectBaseAudioRateParams& params,
                                EffectDspBase* dsp)
{
    UpdateDsp(voices, params, dsp);
}

void EffectBase::UpdateDsp(const ModulationSourceData*, EffectBaseAudioRateParams&, EffectDspBase*) {}

//==============================================================================
void EffectBase::ProcessBlock(const ModulationSourceData* voices, EffectSlotControlBlock& control,
                              EffectDspBlock& dspBlock, bool isEnabled)
{
    const int32_t algorithmIndex =
        configuration.algorithm != nullptr ? configuration.algorithm->GetListIndex() : 0;
    control.SetAlgorithm(algorithmIndex);
    if (EngineContext* context = EngineContextOf(GetObjectTree()))
        control.blockNumber = context->GetCurrentBlock();

    UpdateRunningFlag(voices, control, isEnabled);
    // Without a parameter block the running flag is still updated, but no parameters are computed.
    if (control.params == nullptr)
        return;
    ComputeAudioRateParams(voices, *control.params);
    // The DSP object for this algorithm index may be null while the DSP still runs another
    // algorithm.
    if (control.running != 0)
        UpdateDspState(voices, *control.params, dspBlock.GetDspFor(algorithmIndex));
}

void EffectBase::UpdateRunningFlag(const ModulationSourceData* voices, EffectSlotControlBlock& control,
                                   bool isEnabled)
{
    const uint8_t running = isEnabled && IsEnabledForVoices(voices) ? 1 : 0;
    // Every change of the flag, on or off, counts, so the slot can tell when the DSP has
    // acknowledged the latest one.
    if (running != control.running)
        ++control.changeCount;
    control.running = running;
}

void EffectBase::ComputeWetDryParams(const ModulationSourceData* voices, EffectBaseAudioRateParams& params,
                                     WetDryLaw law)
{
    constexpr float scale = 1.0f / 128.0f;
    // The scale takes a value of 64 to an amount of 0.5 (64/128).
    const FloatLanes amounts =
        wetDry.GetScaledModulatedValues(voices, FloatLanes{scale, scale, scale, scale});
    float wet = 0.0f;
    float dry = 1.0f;
    // Without a law the gains stay at wet 0 and dry 1.
    if (law != nullptr)
        law(amounts[0], wet, dry);
    params.wetGain = wet;
    params.dryGain = dry;
    params.wetGainQ31 = ToQ31(wet);
    params.dryGainQ31 = ToQ31(dry);
}

void EffectBase::SetFullWetParams(EffectBaseAudioRateParams& params)
{
    params.wetGain = 1.0f;
    // The dry gain is left as it was.
    params.wetGainQ31 = ToQ31(1.0f);
}

void EffectBase::SetDryOnlyParams(EffectBaseAudioRateParams& params)
{
    params.wetGain = 0.0f;
    params.dryGain = 1.0f;
    params.wetGainQ31 = 0;
    params.dryGainQ31 = ToQ31(1.0f);
}

int32_t EffectBase::ToQ31(float gain)
{
    // Example: 0.5 gives 1073741824; 1.0 gives 2147483648, which saturates to 2147483647; NaN
    // gives 0.
    const double scaled = std::trunc(static_cast<double>(gain) * 2147483648.0);
    if (std::isnan(scaled))
        return 0;
    if (scaled >= static_cast<double>(std::numeric_limits<int32_t>::max()))
        return std::numeric_limits<int32_t>::max();
    if (scaled <= static_cast<double>(std::numeric_limits<int32_t>::min()))
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(scaled);
}

void EffectBase::SwitchOff()
{
    if (HasEnable())
        enable.SetValueAsync(Value(0), directChangeMode);
}

std::unique_ptr<ZelmProtocolMessage::EffectCommon>
EffectBase::ReadEffectCommon(const ZelmProtocolMessage::Effect& message)
{
    ZelmProtocolMessage::EffectSkeleton skeleton;
    if (!skeleton.ParseFromString(message.data()))
        return nullptr;
    return std::make_unique<ZelmProtocolMessage::EffectCommon>(skeleton.common());
}

void EffectBase::ChildValueChanged(Object* child, ChangeMode changeMode)
{
    ServerObject::ChildValueChanged(child, changeMode);
    // The base handles the change first; only "Enable" is passed on, and only when the effect has
    // a slot.
    if (child == &enable && configuration.slot != nullptr)
        configuration.slot->EffectEnableChanged(this);
}

} // namespace Corvane
