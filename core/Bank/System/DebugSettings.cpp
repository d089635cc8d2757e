/*
 * Builds the engine's debug and service settings and pushes their changes into the engine. The
 * constructor registers each parameter with its default, then adds the two MIDI thru routes and
 * the test signal generator as children. ChildValueChanged forwards a change to the engine part it
 * controls through the context and skips any part the context lacks. The stealing switches and the
 * CPU limits go through helpers that reach the voice pool and the system cost. Only three values
 * pass through the stored message.
 */
#include "Bank/System/DebugSettings.h"

#include "Bank/ModelServices.h"
#include "Bank/Performance/PerformanceMidiRouter.h"
#include "Bank/Performance/ZqjTransitions.h"
#include "Engine/Cost/SystemCost.h"
#include "Engine/EngineCallQueue.h"
#include "Engine/EngineContext.h"
#include "Engine/Threads/AudioThreadManager.h"
#include "Engine/Voices/VoicePoolControls.h"
#include "Parameter/Objects/ProgressItem.h"
#include "Parameter/Static/SharedDescriptors.h"
#include "Parameter/Static/SystemSettingDescriptors.h"
#include "SubRate/Components/Piano/PianoTypeRegistry.h"
#include "SubRate/Modulation/Costs/FixedCostAllocationTrackerBase.h"

#include <mutex>

namespace Corvane
{

namespace
{

// Before the voice pool exists, the limit it starts with.
constexpr int32_t defaultMaxVoicesToStart = 2;

// Null when there is no context or its system cost is not a SystemCost; callers then skip the
// cost-based settings.
SystemCost* SystemCostOf(EngineContext* context)
{
    return context != nullptr ? dynamic_cast<SystemCost*>(context->GetSystemCost()) : nullptr;
}

VoicePoolControls* VoicePoolControlsOf(EngineContext* context)
{
    return context != nullptr ? context->GetVoicePoolControls() : nullptr;
}

} // namespace

ObjectTree* DebugSettings::GetObjectTree()
{
    return engineContext;
}

DebugSettings::DebugSettings(EngineContext* context, MidiDeviceType* midiType)
    : StorableServerObject(objectName)
    , engineContext(context)
{
    SystemSettingDescriptors& system = SystemSettingDescriptors::Get();
    SharedDescriptors& shared = SharedDescriptors::Get();
    ParameterDescriptor* const onOff = &shared.boolFixed;
    // Null without a context or voice pool, in which case the voice limit starts at
    // defaultMaxVoicesToStart.
    const VoicePoolControls* voicePool = VoicePoolControlsOf(context);

    AddParameter(keyboardType, "Keyboard Type", &system.keyboardType, Value(0));
    AddParameter(keyContactIntervalBias, "Key Contact Interval Bias", &system.keyContactIntervalBias,
                 Value(1));
    AddParameter(keyContactIntervalOffset, "Key Contact Interval Offset", &system.keyContactIntervalOffset,
                 Value(0));
    AddParameter(lastOnVelocity, "Last On Velocity", &shared.velocityFixed, Value(100));
    AddParameter(lastOnInterval, "Last On Interval", &system.keyContactInterval, Value(0));
    AddParameter(lastOffVelocity, "Last Off Velocity", &shared.velocityFixed, Value(64));
    AddParameter(lastOffInterval, "Last Off Interval", &system.keyContactInterval, Value(0));
    AddParameter(enableProgress, "Enable Progress", onOff, Value(1));
    AddParameter(maxVoicesToStart, "Max Number of Voices to Start", &system.maxNumberOfVoicesToStart,
                 Value(voicePool != nullptr ? voicePool->GetMaxVoicesToStart() : defaultMaxVoicesToStart));
    AddParameter(enablePredictiveStealing, "Enable Predictive Voice Stealing", onOff, Value(1));
    AddParameter(enableReactiveStealing, "Enable Reactive Stealing", onOff, Value(1));
    AddParameter(enableFixedCostStealing, "Enable Fixed Cost Stealing", onOff, Value(1));
    AddParameter(synthesisPredictiveLimit, "Synthesis Predictive CPU% Limit", &system.totalSynthesisThreshold,
                 Value(275));
    AddParameter(fixedSynthesisPredictiveLimit, "Fixed Synthesis Predictive CPU% Limit",
                 &shared.percentUnsignedFixed, Value(65));
    AddParameter(reactiveLimit, "Reactive CPU% Limit", &shared.percentUnsignedFixed, Value(82));
    AddParameter(forceInTrackMidiChannel, "Force In-Track MIDI Channel", &shared.nullableMidiChannel,
                 Value(-1));
    // Starts from the registry's current state rather than a fixed value.
    AddParameter(enablePianoTypeEdit, "Enable Piano Type Edit", onOff,
                 Value(PianoTypeRegistry::AreAllPianoTypesEnabled() ? 1 : 0));
    AddParameter(panic, "Panic", onOff, Value(0));
    // The settings own both routes through the unique_ptrs and register the raw pointers as
    // children.
    midiThrus[0] = std::make_unique<SoftwareMidiThru>(midiType, "MIDI Thru 1");
    midiThrus[1] = std::make_unique<SoftwareMidiThru>(midiType, "MIDI Thru 2");
    for (auto& thru : midiThrus)
        AddChild(thru.get());
    AddParameter(enableExternalMidiInput, "Enable External MIDI Input", onOff, Value(1));
    AddParameter(enableExternalMidiOutput, "Enable External MIDI Output", onOff, Value(1));
    AddParameter(alwaysLoadOriginalProgram, "Always Load Original Program", onOff, Value(0));
    AddParameter(voiceLoadBalancing, "Voice Load Balancing", onOff, Value(1));
    AddParameter(balancedVoiceVectorAllocation, "Balanced Voice Vector Allocation", onOff, Value(1));
    AddParameter(forceSynthesisThread, "Force Synthesis Thread", &system.synthesisThread, Value(-1));
    AddChild(&testSignalGenerator);
}

DebugSettings::~DebugSettings()
{
    PrepareForDestruction();
}

//==============================================================================
void DebugSettings::ChildValueChanged(Object* child, ChangeMode changeMode)
{
    // The base class handles the change first, and the branches below then push the new value into
    // the engine. A child that matches no branch, such as the key contact values or the external
    // MIDI switches, does nothing more here.
    ServerObject::ChildValueChanged(child, changeMode);
    VoicePoolControls* voicePool = VoicePoolControlsOf(engineContext);
    AudioThreadManager* audio = engineContext != nullptr ? engineContext->GetAudioThreadManager() : nullptr;

    if (child == &enableProgress)
        GlobalProgressItem::SetProgressEnabled(enableProgress.GetIntValue() != 0);
    else if (child == &maxVoicesToStart)
    {
        if (voicePool != nullptr)
            voicePool->SetMaxVoicesToStart(maxVoicesToStart.GetIntValue());
    }
    else if (child == &enablePredictiveStealing || child == &enableReactiveStealing ||
             child == &enableFixedCostStealing)
        ApplyStealingSwitches();
    else if (child == &synthesisPredictiveLimit || child == &fixedSynthesisPredictiveLimit ||
             child == &reactiveLimit)
        ApplyCpuLimit(*static_cast<IntParameter*>(child));
    else if (child == &forceInTrackMidiChannel)
        PerformanceMidiRouter::SetForcedTrackChannel(forceInTrackMidiChannel.GetIntValue());
    else if (child == &enablePianoTypeEdit)
        PianoTypeRegistry::SetAllPianoTypesEnabled(enablePianoTypeEdit.GetIntValue() != 0);
    else if (child == &panic)
    {
        // Only a press acts. A change back to 0, including RunPanic's own reset, does nothing
        // here.
        if (panic.GetIntValue() != 0)
            RunPanic();
    }
    else if (child == &voiceLoadBalancing)
    {
        if (audio != nullptr)
            audio->GetLoadBalancer().SetEnabled(voiceLoadBalancing.GetIntValue() != 0);
    }
    else if (child == &balancedVoiceVectorAllocation)
    {
        if (voicePool != nullptr)
            voicePool->SetBalancedAllocationEnabled(balancedVoiceVectorAllocation.GetIntValue() != 0);
    }
    else if (child == &forceSynthesisThread)
    {
        // The same thread index goes to the load balancer and to the voice pool, each only if the
        // context has it.
        const int32_t thread = forceSynthesisThread.GetIntValue();
        if (audio != nullptr)
            audio->GetLoadBalancer().SetForcedSynthesisThread(thread);
        if (voicePool != nullptr)
            voicePool->SetForcedSynthesisThread(thread);
    }
}

void DebugSettings::ApplyStealingSwitches()
{
    // Each target is updated only if the context provides it. The voice pool takes the predictive
    // switch, and the system cost takes the reactive and fixed-cost switches.
    if (VoicePoolControls* voicePool = VoicePoolControlsOf(engineContext))
        voicePool->SetPredictiveStealingEnabled(enablePredictiveStealing.GetIntValue() != 0);
    if (SystemCost* cost = SystemCostOf(engineContext))
    {
        cost->SetReactiveStealingEnabled(enableReactiveStealing.GetIntValue() != 0);
        cost->SetFixedCostStealingEnabled(enableFixedCostStealing.GetIntValue() != 0);
    }
}

int32_t DebugSettings::CyclesOfPercent(int32_t percent) const
{
    const SystemCost* cost = SystemCostOf(engineContext);
    const double cyclesPerBlock = cost != nullptr ? cost->GetCyclesPerBlock() : 0.0;
    // Truncates toward zero. At 1,000,000 cycles per block, 82 gives 820,000 and 275 gives
    // 2,750,000, more than a whole block. Without a system cost the result is 0.
    return static_cast<int32_t>(cyclesPerBlock * percent * 0.01);
}

void DebugSettings::ApplyCpuLimit(IntParameter& limit)
{
    SystemCost* cost = SystemCostOf(engineContext);
    if (cost == nullptr)
        return;
    // The cycles are computed before the lock is taken, so the lock covers only the budget update.
    const int32_t cycles = CyclesOfPercent(limit.GetIntValue());
    // The fixed-cost reservations read the budgets under this mutex.
    std::lock_guard lock(FixedCostAllocationTrackerBase::GetGlobalCostMutex());
    // The final else is reached only by reactiveLimit, the one remaining limit that
    // ChildValueChanged passes in.
    if (&limit == &synthesisPredictiveLimit)
        cost->SetVoiceBudget(cycles);
    else if (&limit == &fixedSynthesisPredictiveLimit)
        cost->SetFixedSynthesisBudget(cycles);
    else
        cost->SetReactiveThreshold(cycles);
}

void DebugSettings::RunPanic()
{
    // The reset runs on the engine thread through the call queue. Without a queue or a transitions
    // object, only the button is released.
    EngineCallQueue* queue = engineContext != nullptr ? engineContext->GetEngineCallQueue() : nullptr;
    ZqjTransitions* transitions = ZqjTransitionsOf(engineContext);
    if (queue != nullptr && transitions != nullptr)
        queue->CallOnEngineThread([transitions] { transitions->ResetActivePlayStates(); });
    // Releasing the button directly makes each press a single trigger.
    panic.SetValue(Value(0), directChangeMode);
}

//==============================================================================
void DebugSettings::WriteToMessage(ZelmProtocolMessage::DebugSettings& message)
{
    message.set_keyboard_type(
        static_cast<ZelmProtocolMessage::DebugSettings::KeyboardType>(keyboardType.GetIntValue()));
    message.set_enable_progress(enableProgress.GetIntValue() != 0);
    message.set_always_load_original_program(alwaysLoadOriginalProgram.GetIntValue() != 0);
}

// Only the three stored values are set; every other setting keeps what it holds.
void DebugSettings::ReadFromMessage(const ZelmProtocolMessage::DebugSettings& message)
{
    keyboardType.SetValue(Value(static_cast<int32_t>(message.keyboard_type())), directChangeMode);
    enableProgress.SetValue(Value(message.enable_progress() ? 1 : 0), directChangeMode);
    alwaysLoadOriginalProgram.SetValue(Value(message.always_load_original_program() ? 1 : 0),
                                       directChangeMode);
}

} // namespace Corvane
