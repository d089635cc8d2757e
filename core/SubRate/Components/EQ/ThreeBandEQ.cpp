/*
 * Turns the EQ's parameters into the mixer's coefficient block once per block and manages the
 * mixer cost a sounding EQ holds. ProcessBlock and Prepare call RequestActivation, which reserves
 * the cost under the global cost mutex and starts the delayed activation; the activation commits
 * the cost when polled and gives it back on deactivation, which an Enable switched off schedules
 * on the engine thread. The refused flag limits each refusal to one answer.
 */
#include "SubRate/Components/EQ/ThreeBandEQ.h"

#include "Engine/EngineContext.h"
#include "Parameter/Descriptors/Gain/MinusInfinityGainDecibelParameterDescriptor.h"
#include "Parameter/Static/SharedDescriptors.h"
#include "Parameter/Static/VoiceDescriptors.h"
#include "SubRate/Components/EQ/ThreeBandEQTrack.h"

#include <cmath>
#include <mutex>

namespace Corvane
{

ThreeBandEQ::ThreeBandEQ(const char* name, bool isTrack, ThreeBandEQTrack* track, bool modulatable,
                         bool showMidFreq, float lowShelfHz, float midFreqDefaultHz, float highShelfHz,
                         float gainRangeDb)
    : StorableServerObject(name)
    , lowK(EQ::LowShelfPrewarp(lowShelfHz))
    , midFreqDefault(static_cast<int32_t>(std::lround(midFreqDefaultHz)))
    , highK(EQ::HighShelfPrewarp(highShelfHz))
    , gainDescriptor("3 Band EQ Gain", -gainRangeDb, gainRangeDb, modulatable)
    , isTrackEq(isTrack ? 1 : 0)
    , ownerTrack(track)
    , activation(*this)
    , costTracker(this)
{
    VoiceDescriptors& descriptors = VoiceDescriptors::Get();
    AddChild(&meter);
    AddParameter(enable, "Enable", &SharedDescriptors::Get().boolFixed, Value(0));
    AddParameter(trim, "Trim", modulatable ? &descriptors.eqTrim : &descriptors.eqTrimFixed, Value(0));
    AddParameter(lowGain, "Low Gain", &gainDescriptor, Value(0));
    ParameterDescriptor* midFrequency =
        modulatable ? &descriptors.midFrequency : &descriptors.midFrequencyFixed;
    // Without showMidFreq the parameter is initialised but never added as a child, so
    // HasMidFreqChild is false and reading, resetting and enabling skip it.
    if (showMidFreq)
        AddParameter(midFreq, "Mid Freq", midFrequency, Value(midFreqDefault));
    else
        midFreq.Initialise("Mid Freq", midFrequency, Value(midFreqDefault), 1);
    AddParameter(midGain, "Mid Gain", &gainDescriptor, Value(0));
    AddParameter(highGain, "High Gain", &gainDescriptor, Value(0));
    UpdateEnablement();
}

ThreeBandEQ::~ThreeBandEQ()
{
    ReleaseCost();
}

//==============================================================================
void ThreeBandEQ::ChildValueChanged(Object* child, ChangeMode changeMode)
{
    StorableServerObject::ChildValueChanged(child, changeMode);
    if (child != &enable)
        return;

    UpdateEnablement();
    // Any change of Enable clears the refusal flag, so a later refusal is answered again; for an
    // output EQ this also ends its wait in ProcessBlock.
    refused.store(0);
    // Switching on needs nothing here: the next ProcessBlock sees an inactive, enabled EQ and may
    // request activation.
    if (enable.GetIntValue() != 0)
        return;
    // The activation belongs to the engine's block processing.
    RunEngineSynchronised(
        [this]
        {
            // Enable may have come back on before this runs, and an inactive EQ holds nothing to
            // give back.
            if (enable.GetIntValue() != 0 || activation.GetState() == DelayedActivationBase::inactive)
                return;
            BindEngine();
            activation.RequestDeactivation(deactivationDelayBlocks);
        });
}

void ThreeBandEQ::WriteToMessage(ZelmProtocolMessage::ThreeBandEQ& message)
{
    enable.CopyToBoolParameterMessage(*message.mutable_enable());
    trim.CopyToFloatParameterMessage(*message.mutable_trim_db());
    lowGain.CopyToFloatParameterMessage(*message.mutable_low_gain_db());
    // Written even when it is no child, so that a reader that shows it finds the frequency.
    midFreq.CopyToFloatParameterMessage(*message.mutable_mid_frequency_hz());
    midGain.CopyToFloatParameterMessage(*message.mutable_mid_gain_db());
    highGain.CopyToFloatParameterMessage(*message.mutable_high_gain_db());
}

void ThreeBandEQ::ReadFromMessage(const ZelmProtocolMessage::ThreeBandEQ& message)
{
    enable.CopyFromBoolParameterMessage(message.enable());
    trim.CopyFromFloatParameterMessage(message.trim_db());
    lowGain.CopyFromFloatParameterMessage(message.low_gain_db());
    if (HasMidFreqChild())
    {
        // An absent frequency is the EQ's default, not the 0 Hz of an empty message.
        if (message.has_mid_frequency_hz())
            midFreq.CopyFromFloatParameterMessage(message.mid_frequency_hz());
        else
            ResetParameter(midFreq, midFreqDefault);
    }
    midGain.CopyFromFloatParameterMessage(message.mid_gain_db());
    highGain.CopyFromFloatParameterMessage(message.high_gain_db());
}

//==============================================================================
void ThreeBandEQ::ResetToDefaults()
{
    ResetParameter(enable, 0);
    ResetParameter(trim, 0);
    ResetParameter(lowGain, 0);
    if (HasMidFreqChild())
        ResetParameter(midFreq, midFreqDefault);
    ResetParameter(midGain, 0);
    ResetParameter(highGain, 0);
}

void ThreeBandEQ::ResetParameter(ModulatableIntParameterBase& parameter, int32_t value)
{
    // Dropping the children removes modulations before the value is set directly.
    parameter.SetNumChildren(0);
    parameter.SetValue(Value(value), directChangeMode);
}

void ThreeBandEQ::UpdateEnablement()
{
    const bool on = enable.GetIntValue() != 0;
    trim.SetEnabled(on);
    lowGain.SetEnabled(on);
    if (HasMidFreqChild())
        midFreq.SetEnabled(on);
    midGain.SetEnabled(on);
    highGain.SetEnabled(on);
}

//==============================================================================
void ThreeBandEQ::Prepare()
{
    // A new run starts with no refusal answered, so its first refusal is reported.
    refused.store(0);
    if (enable.GetIntValue() != 0)
        RequestActivation();
    meter.StartUpdates();
}

void ThreeBandEQ::Release()
{
    meter.StopUpdates();
    // The cost goes back before the activation stops; the activation's Deactivate then finds
    // costSource null, so its ReleaseCost does nothing.
    ReleaseCost();
    if (activation.GetState() != DelayedActivationBase::inactive)
        activation.Deactivate();
    refused.store(0);
}

void ThreeBandEQ::RequestActivation()
{
    FixedCostBudgets* cost = BindEngine();
    if (cost == nullptr)
    {
        // Without the engine's budgets there is nothing to reserve against.
        activation.ActivateNow();
        return;
    }

    bool delayed = false;
    bool granted = false;
    {
        // Reserving and recording costSource under one lock keeps CommitCost, ReleaseCost and
        // IsActivationDue from seeing a reservation without its budgets.
        std::lock_guard lock(FixedCostAllocationTrackerBase::GetGlobalCostMutex());
        // Reserve may set delayed, which picks a delayed or an immediate activation below.
        granted = costTracker.Reserve(*cost, fixedMixerCost, delayed);
        if (granted)
            costSource = cost;
    }
    if (granted)
    {
        refused.store(0);
        // A delayed activation becomes due through IsActivationDue once the cost is allocated.
        if (delayed)
            activation.RequestActivation();
        else
            activation.ActivateNow();
        return;
    }

    // One answer per refusal: the track EQ asks again every block, and neither the warning list nor
    // the edit queue should fill with copies meanwhile.
    if (refused.exchange(1) != 0)
        return;
    ThreeBandEQTrack* track = ownerTrack.load();
    // A track EQ keeps asking each block while its track plays, so only the warning is sent; any
    // other EQ turns its Enable off, and that change clears the flag.
    if (isTrackEq != 0 && track != nullptr)
        track->ReportResourceWarning(insufficientCostWarning);
    else
        enable.SetValueAsync(Value(0), directChangeMode);
}

void ThreeBandEQ::ProcessBlock(const ModulationSourceData* values, EqCoefficientBlock& out,
                               const InputOutputLevels* levels)
{
    // Bound every block, so an EQ whose engine appeared after Prepare still gets the block
    // counter.
    BindEngine();
    activation.CheckActivation();

    if (activation.GetState() == DelayedActivationBase::inactive)
    {
        // An output EQ refused its cost waits for its "Enable" to go off. The flag is read first: it
        // is cleared only after "Enable" has changed.
        const bool waitsForSwitchOff = isTrackEq == 0 && refused.load() != 0;
        if (!waitsForSwitchOff && enable.GetIntValue() != 0)
        {
            // An output EQ asks every block until refused; a track EQ asks only while its track
            // can play and is enabled, and keeps asking after a refusal, which the flag reports
            // only once.
            if (isTrackEq == 0)
                RequestActivation();
            else if (ThreeBandEQTrack* track = ownerTrack.load();
                     track != nullptr && track->CanPlay() && track->IsTrackEnabled())
                RequestActivation();
        }
    }

    if (levels != nullptr)
        meter.UpdatePeaks(*levels);

    const int32_t state = activation.GetState();
    // Only an active EQ, or one counting down to deactivation, gets past here; any other state
    // reports the EQ off at once.
    if (state != DelayedActivationBase::active && state != DelayedActivationBase::deactivationPending)
    {
        out.enabled = 0;
        return;
    }
    out.enabled = enable.GetIntValue() != 0 ? 1 : 0;
    if (out.enabled == 0)
        return;

    out.trim = MinusInfinityGainDecibelParameterDescriptor::ParameterToLinearGain(trim, values);
    out.low = EQ::LowShelf(lowK, EQ::GainFromTenths(lowGain.GetModulatedFloatValue(values)));

    const float frequency = midFreq.GetModulatedFloatValue(values);
    // The frequency is compared exactly, so the tangent and cosine are recomputed only when the
    // modulated value changes; at 1000 Hz the cached bandwidth term is about 0.0655 and the cosine
    // about 0.9914.
    if (!midCache.valid || frequency != midCache.frequency)
    {
        midCache.valid = true;
        midCache.frequency = frequency;
        midCache.prewarp = EQ::PeakingPrewarp(frequency, 1.0f);
    }
    out.mid = EQ::Peaking(midCache.prewarp, EQ::GainFromTenths(midGain.GetModulatedFloatValue(values)));
    out.high = EQ::HighShelf(highK, EQ::GainFromTenths(highGain.GetModulatedFloatValue(values)));
}

int32_t ThreeBandEQ::GetHeldMixerCost() const
{
    // The tracker is changed under this mutex, so it is read under it too.
    std::lock_guard lock(FixedCostAllocationTrackerBase::GetGlobalCostMutex());
    return costTracker.GetCostAmount();
}

//==============================================================================
FixedCostBudgets* ThreeBandEQ::BindEngine()
{
    // Null when the tree has no engine; RequestActivation then activates without reserving.
    EngineContext* engine = EngineContextOf(GetObjectTree());
    if (engine == nullptr)
        return nullptr;
    activation.SetBlockCounter(engine->GetBlockCounter());
    return engine->GetSystemCost();
}

void ThreeBandEQ::CommitCost()
{
    std::lock_guard lock(FixedCostAllocationTrackerBase::GetGlobalCostMutex());
    // Only a reserved cost is committed, so the repeated calls from IsActivationDue commit it
    // once.
    if (costSource != nullptr && costTracker.GetState() == FixedCostAllocationTrackerBase::reserved)
        costTracker.Commit(*costSource);
}

void ThreeBandEQ::ReleaseCost()
{
    std::lock_guard lock(FixedCostAllocationTrackerBase::GetGlobalCostMutex());
    if (costSource != nullptr)
        costTracker.Release(*costSource);
    // Clearing costSource makes further calls, from Release, the activation's Deactivate or the
    // destructor, do nothing.
    costSource = nullptr;
}

//==============================================================================
ThreeBandEQ::ThreeBandEQDelayedActivation::ThreeBandEQDelayedActivation(ThreeBandEQ& owner)
    : DelayedActivationBase(nullptr)
    , eq(owner)
{
}

void ThreeBandEQ::ThreeBandEQDelayedActivation::Activate()
{
    eq.CommitCost();
}

void ThreeBandEQ::ThreeBandEQDelayedActivation::Deactivate()
{
    eq.ReleaseCost();
    // The cost goes back before the base finishes the deactivation.
    FinishDeactivation();
}

bool ThreeBandEQ::ThreeBandEQDelayedActivation::IsActivationDue()
{
    if (!DelayedActivationBase::IsActivationDue())
        return false;
    // CommitCost takes and drops the cost mutex itself, so it runs before the lock below is taken.
    eq.CommitCost();
    std::lock_guard lock(FixedCostAllocationTrackerBase::GetGlobalCostMutex());
    // Without a bound budget the activation is due at once; otherwise it is not due until the
    // tracker reports allocated.
    return eq.costSource == nullptr || eq.costTracker.GetState() == FixedCostAllocationTrackerBase::allocated;
}

} // namespace Corvane
