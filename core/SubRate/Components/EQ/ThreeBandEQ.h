#pragma once

#include "Engine/Meters/StereoInputOutputSignalMeter.h"
#include "Engine/Mixer/MixerChannelRecord.h"
#include "Object/Storable/StorableServerObject.h"
#include "Parameter/Descriptors/Gain/GainDecibelParameterDescriptor.h"
#include "Parameter/Objects/IntParameter.h"
#include "SubRate/Components/EQ/EQ.h"
#include "SubRate/Components/EQ/ThreeBandEQ.pb.h"
#include "SubRate/Modulation/Costs/FixedMixerCostAllocationTracker.h"
#include "SubRate/Modulation/Modulators/DelayedActivationBase.h"

#include <atomic>
#include <cstdint>

namespace Corvane
{

class ModulationSourceData;
class FixedCostBudgets;
class ThreeBandEQTrack;

/** The mixer's channel equaliser: a trim, a first-order low and high shelf at fixed corners and a
    second-order peaking band at "Mid Freq" with a Q of 1.

    The EQ filters nothing itself: once per block, ProcessBlock turns its parameters into the
    coefficient block that the engine's mixer applies. While it is enabled and its owner sounds, it
    holds a fixed share of the mixer's budget; it reserves that share with a delayed activation, and
    gives it back 19 blocks after "Enable" goes off, so that the mixer can fade the EQ out.

    A track EQ reserves only while its track can play and is enabled, and reports a refused cost to
    the track; any other EQ switches its own "Enable" off when refused.

    ProcessBlock, Prepare and Release run on the engine's block processing; edits reach the
    activation on the engine thread.
*/
class ThreeBandEQ : public StorableServerObject<ZelmProtocolMessage::ThreeBandEQ, ServerObject, false>
{
public:
    /** The mixer cost an active EQ holds. */
    static constexpr int32_t fixedMixerCost = 5300;

    /** Blocks between "Enable" going off and the cost going back. */
    static constexpr uint32_t deactivationDelayBlocks = 19;

    static constexpr const char* insufficientCostWarning = "Insufficient Fixed Cost For Track EQ";

    /** ownerTrack: the track whose routing carries a track EQ, or null. modulatable picks the
        modulatable or fixed descriptors; without showMidFreq, "Mid Freq" keeps its default and is not
        a child. Frequencies in Hz; the band gains reach plus and minus gainRangeDb.
    */
    ThreeBandEQ(const char* name, bool isTrackEq, ThreeBandEQTrack* ownerTrack, bool modulatable,
                bool showMidFreq, float lowShelfHz, float midFreqDefaultHz, float highShelfHz,
                float gainRangeDb);

    /** Gives back any cost still held. */
    ~ThreeBandEQ() override;

    //==============================================================================
    void ChildValueChanged(Object* child, ChangeMode changeMode) override;
    void WriteToMessage(ZelmProtocolMessage::ThreeBandEQ& message) override;
    void ReadFromMessage(const ZelmProtocolMessage::ThreeBandEQ& message) override;

    //==============================================================================
    /** Every parameter to its initial value without modulations, directly. */
    void ResetToDefaults();

    /** The owner starts sounding: activation is requested when enabled, and the meters start. */
    void Prepare();

    /** The owner stops sounding: the meters stop and the cost goes back at once. */
    void Release();

    /** One block: due activation steps, a reservation when inactive and enabled, the meters, and the
        coefficients. out.enabled is 0 while the EQ is not active; an active EQ switched off leaves
        the rest of out as it was. levels may be null.
    */
    void ProcessBlock(const ModulationSourceData* values, EqCoefficientBlock& out,
                      const InputOutputLevels* levels);

    /** Reserves the cost, and activates at once or after the engine's delay. */
    void RequestActivation();

    /** The band parameters are enabled exactly when "Enable" is on. */
    void UpdateEnablement();

    /** The track whose routing carries a track EQ from now on, or null. */
    void SetOwnerTrack(ThreeBandEQTrack* track) { ownerTrack.store(track); }

    //==============================================================================
    int32_t GetActivationState() const { return activation.GetState(); }
    int32_t GetCostState() const { return costTracker.GetState(); }

    /** The mixer cost the EQ holds now, reserved or committed. */
    int32_t GetHeldMixerCost() const;
    bool IsTrackEq() const { return isTrackEq != 0; }
    float GetLowShelfPrewarp() const { return lowK; }
    float GetHighShelfPrewarp() const { return highK; }
    int32_t GetMidFreqDefault() const { return midFreqDefault; }

    BoolParameter& GetEnableParameter() { return enable; }
    IntParameter& GetTrimParameter() { return trim; }
    IntParameter& GetLowGainParameter() { return lowGain; }
    IntParameter& GetMidFreqParameter() { return midFreq; }
    IntParameter& GetMidGainParameter() { return midGain; }
    IntParameter& GetHighGainParameter() { return highGain; }
    StereoInputOutputSignalMeter& GetMeters() { return meter; }
    GainDecibelParameterDescriptor& GetGainDescriptor() { return gainDescriptor; }

private:
    /** The EQ's activation: the cost is committed when due, and given back on deactivation. */
    class ThreeBandEQDelayedActivation : public DelayedActivationBase
    {
    public:
        explicit ThreeBandEQDelayedActivation(ThreeBandEQ& owner);

        void Activate() override;
        void Deactivate() override;

        /** Once the delay has passed: commits the reserved cost; due when it is allocated. */
        bool IsActivationDue() override;

        using DelayedActivationBase::ActivateNow;

    private:
        ThreeBandEQ& eq;
    };

    struct MidCache
    {
        bool valid = false;
        float frequency = 0.0f;
        EQ::PeakingPrewarpPair prewarp;
    };

    bool HasMidFreqChild() { return midFreq.GetParent() == this; }
    static void ResetParameter(ModulatableIntParameterBase& parameter, int32_t value);

    /** The engine's budgets, and the block counter bound to the activation; null without an engine. */
    FixedCostBudgets* BindEngine();

    void CommitCost();
    void ReleaseCost();

    const float lowK;
    const int32_t midFreqDefault;
    const float highK;
    GainDecibelParameterDescriptor gainDescriptor;
    const uint8_t isTrackEq;
    std::atomic<ThreeBandEQTrack*> ownerTrack; // read by ProcessBlock
    StereoInputOutputSignalMeter meter;
    BoolParameter enable;
    IntParameter trim;
    IntParameter lowGain;
    IntParameter midFreq;
    IntParameter midGain;
    IntParameter highGain;
    MidCache midCache;
    ThreeBandEQDelayedActivation activation;
    FixedMixerCostAllocationTracker costTracker;

    /** The budgets the cost was reserved against, so that it goes back to them. */
    FixedCostBudgets* costSource = nullptr;

    /** A refusal was answered: a track was told once, or "Enable" is being switched off. Cleared
        when "Enable" changes or a reservation succeeds.
    */
    std::atomic<uint8_t> refused{0};
};

} // namespace Corvane
