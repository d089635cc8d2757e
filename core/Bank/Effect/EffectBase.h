#pragma once

#include "Bank/Effect/EffectSlotConfiguration.h"
#include "Object/ServerObject.h"
#include "Parameter/Objects/IntParameter.h"
#include "Storage/ObjectInfo.pb.h"
#include "SubRate/Fx/Effect.pb.h"
#include "SubRate/Fx/EffectCommon.pb.h"

#include <cstdint>
#include <memory>

namespace Corvane
{

class EffectBaseAudioRateParams;
class EffectDspBase;
class ModulationSourceData;
struct EffectDspBlock;
struct EffectSlotControlBlock;

/** The base of every effect object: the typed child of an insert-effect slot, built by the slot's
    algorithm. It carries the effect's "Enable" and "Wet/Dry" where its algorithm asks for them and
    turns its settings into the per-block parameters of the slot's DSP.

    A parameter that the flags leave out stays outside the tree and keeps the value 0, so an effect
    without "Enable" is never enabled.
*/
class EffectBase : public ServerObject
{
public:
    static constexpr uint32_t hasEnable = 1;
    static constexpr uint32_t hasWetDry = 2;

    /** The wet/dry crossfade: an amount (the parameter's value scaled by 1/128) to wet and dry gains. */
    using WetDryLaw = void (*)(float amount, float& wet, float& dry);

    /** bipolar: "Wet/Dry" runs -100..100, else 0..100; initialWetDry: its value; flags: hasEnable,
        hasWetDry.
    */
    EffectBase(const EffectSlotConfiguration& configuration, bool bipolar, int32_t initialWetDry,
               uint32_t flags);
    ~EffectBase() override;

    /** The container's, through the configuration. */
    ObjectTree* GetObjectTree() override;

    //==============================================================================
    /** "Enable" is not 0. */
    virtual bool IsEnabled();

    /** Adds the algorithm's category name, when it has one, then its name to the info's additional
        types.
    */
    virtual void AddTypeNames(ZelmProtocolMessage::ObjectInfo& info);

    /** Whether the effect runs for these voices; as IsEnabled here. */
    virtual bool IsEnabledForVoices(const ModulationSourceData* voices);

    /** Writes the block's parameters for the DSP. */
    virtual void ComputeAudioRateParams(const ModulationSourceData* voices,
                                        EffectBaseAudioRateParams& params) = 0;

    /** The DSP starts or stops running the effect; nothing here. */
    virtual void DspEnabled();
    virtual void DspDisabled();

    /** Hands the parameters to the DSP object (null when the DSP runs another algorithm yet). */
    virtual void UpdateDspState(const ModulationSourceData* voices, EffectBaseAudioRateParams& params,
                                EffectDspBase* dsp);
    virtual void UpdateDsp(const ModulationSourceData* voices, EffectBaseAudioRateParams& params,
                           EffectDspBase* dsp);

    //==============================================================================
    /** One block on the engine thread: selects the algorithm in the control block and stamps it,
        updates the running flag, computes the parameters and, while running, updates the DSP.
    */
    void ProcessBlock(const ModulationSourceData* voices, EffectSlotControlBlock& control,
                      EffectDspBlock& dspBlock, bool enabled);

    /** running = enabled and enabled for the voices; a change counts in the control block. */
    void UpdateRunningFlag(const ModulationSourceData* voices, EffectSlotControlBlock& control, bool enabled);

    /** Wet and dry gains from "Wet/Dry" through the law. */
    void ComputeWetDryParams(const ModulationSourceData* voices, EffectBaseAudioRateParams& params,
                             WetDryLaw law);

    /** Wet 1.0 only. */
    static void SetFullWetParams(EffectBaseAudioRateParams& params);

    /** Wet 0, dry 1.0. */
    static void SetDryOnlyParams(EffectBaseAudioRateParams& params);

    /** A gain as Q31: rounded toward zero, saturated to the 32-bit range. */
    static int32_t ToQ31(float gain);

    /** Posts "Enable" off as a direct edit, when the effect has "Enable". */
    void SwitchOff();

    /** The common head of an effect's data; null when the data does not parse. */
    static std::unique_ptr<ZelmProtocolMessage::EffectCommon>
    ReadEffectCommon(const ZelmProtocolMessage::Effect& message);

    //==============================================================================
    const EffectSlotConfiguration& GetConfiguration() const { return configuration; }
    void SetPerformance(InsertEffectPerformance* performance) { configuration.performance = performance; }
    bool HasEnable() const { return (flags & hasEnable) != 0; }
    bool HasWetDry() const { return (flags & hasWetDry) != 0; }

    /** A change of "Enable" is the slot's business. */
    void ChildValueChanged(Object* child, ChangeMode changeMode) override;

    BoolParameter enable;
    IntParameter wetDry;

protected:
    EffectSlotConfiguration configuration;
    uint32_t flags;
};

} // namespace Corvane
