/*
 * A step generator made of a master sequence control, a timing lane and a list of value lanes.
 * Process walks the four voice lanes of each block. A detected trigger prepares the voice's
 * sequences and starts it. Any voice already triggered gets timing-lane processing and value-lane
 * updates, unless some lane is holding. StartVoice either continues from a partner state, copying
 * it and reapplying each lane's step, or starts afresh by choosing steps and starting the timing
 * lane. The master sequence control is bound to the timing lane and every value lane at
 * construction and again after each message read. The value lanes are deleted before the parts
 * they point to.
 */
#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGenerator.h"

#include "Parameter/Static/SharedDescriptors.h"
#include "Parameter/Static/StepGeneratorDescriptors.h"
#include "SubRate/ComponentPools.h"
#include "SubRate/Components/RhythmicStepGenerator/Lanes/DynamicRhythmicStepGeneratorLane.h"
#include "SubRate/Components/RhythmicStepGenerator/Lanes/PulseWidthLane.h"
#include "SubRate/Components/RhythmicStepGenerator/Lanes/RhythmicStepGeneratorLaneList.h"
#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGeneratorMasterControl.h"
#include "SubRate/Components/RhythmicStepGenerator/TimingLane.h"

#include <algorithm>
#include <limits>

namespace Corvane
{

namespace
{

constexpr int32_t tempoMode = TimingLane::tempoMode;

// numSteps, end and the loop bounds come from the control's range summary. The start comes from
// GetStartStep for this voice.
void FillRange(RhythmicStepGenerator::SequenceStatus& status, SequenceControl& control,
               const ModulationSourceData* voices, int32_t lane, RhythmicStepGeneratorSubRateParams& state)
{
    const std::array<int32_t, 8> range = control.GetRangeSummary(voices, &state);
    status.numSteps = range[SequenceControl::summaryNumSteps];
    status.start = control.GetStartStep(voices, lane, state, nullptr, false);
    status.end = range[SequenceControl::summaryEnd];
    status.loopStart = range[SequenceControl::summaryLoopStart];
    status.loopEnd = range[SequenceControl::summaryLoopEnd];
}

} // namespace

// "Use Master" is added before the child objects, then the timing lane is given to the list.
// Master binding and duration enablement need all three children, so they run last.
RhythmicStepGenerator::RhythmicStepGenerator(const char* objectName, int32_t updateInterval,
                                             bool triggerAtNoteOn,
                                             const ModulatorTrigger::Descriptors& triggerDescriptors,
                                             bool loopOnly, ServerObject* triggerOwner, bool createTrigger)
    : ModulatorWithTriggerBase(objectName, updateInterval, triggerAtNoteOn, triggerDescriptors, triggerOwner,
                               createTrigger)
    , masterControl(std::make_unique<RhythmicStepGeneratorMasterControl>("Master Control", loopOnly))
    , timingLane(std::make_unique<TimingLane>("Timing Lane", this, loopOnly))
    , valueLanes(std::make_unique<RhythmicStepGeneratorLaneList>(loopOnly))
{
    AddParameter(useMaster, "Use Master", &SharedDescriptors::Get().boolFixed, Value(0));
    AddChild(masterControl.get());
    AddChild(timingLane.get());
    AddChild(valueLanes.get());
    valueLanes->SetTimingLane(timingLane.get());
    BindMasterSequenceControl();
    SetMasterDurationEnablement(timingLane->GetMode());
}

RhythmicStepGenerator::~RhythmicStepGenerator()
{
    // The lanes go first, while the timing lane and the master control they point to still exist.
    valueLanes->DeleteChild(0, valueLanes->GetNumChildren(), directChangeMode);
}

int32_t RhythmicStepGenerator::GetCategory()
{
    return CategoryIndex(ModulatorCategory::EG);
}

int32_t RhythmicStepGenerator::GetFixedCost()
{
    return standardFixedCost;
}

// The state is constructed in place in the caller's buffer, and the caller keeps ownership of the
// buffer. Reset ties the state to the object tree's sequence row pool.
ModulatorBaseSubRateParams* RhythmicStepGenerator::ConstructSubRateParams(void* buffer)
{
    auto* state = new (buffer) State();
    state->Reset(SequenceRowPoolOf(GetObjectTree()));
    return state;
}

//==============================================================================
template <typename Visit> void RhythmicStepGenerator::ForEachValueLane(Visit&& visit)
{
    // Visits lanes in the list's lane order, not by index, capped at orderSize. Null slots, "Off"
    // slots and slots without a lane are skipped. Example: with 3 slots and an order beginning {2,
    // 0, 1}, slot 2 is visited first.
    const std::array<int32_t, RhythmicStepGeneratorLaneList::orderSize>& order = valueLanes->GetLaneOrder();
    const int32_t count = std::min(valueLanes->GetNumChildren(), RhythmicStepGeneratorLaneList::orderSize);
    for (int32_t i = 0; i < count; ++i)
    {
        DynamicRhythmicStepGeneratorLane* slot = valueLanes->GetSlot(order[static_cast<size_t>(i)]);
        if (slot == nullptr || slot->GetLaneType() == DynamicRhythmicStepGeneratorLane::off)
            continue;
        if (RhythmicStepGeneratorLaneBase* lane = slot->GetLane())
            visit(*lane);
    }
}

template <typename Visit> void RhythmicStepGenerator::ForEachValueLaneInListOrder(Visit&& visit)
{
    // Visits by slot index over every slot, skipping "Off" slots and slots without a lane.
    for (int32_t i = 0; i < valueLanes->GetNumChildren(); ++i)
    {
        DynamicRhythmicStepGeneratorLane* slot = valueLanes->GetSlot(i);
        if (slot->GetLaneType() == DynamicRhythmicStepGeneratorLane::off)
            continue;
        if (RhythmicStepGeneratorLaneBase* lane = slot->GetLane())
            visit(*lane);
    }
}

bool RhythmicStepGenerator::IsAnyLaneHolding()
{
    for (int32_t i = 0; i < valueLanes->GetNumChildren(); ++i)
    {
        DynamicRhythmicStepGeneratorLane* slot = valueLanes->GetSlot(i);
        // A single holding lane that is not "Off" makes this true, and that freezes timing and
        // value-lane updates for the voice.
        if (slot->IsHolding() && slot->GetLaneType() != DynamicRhythmicStepGeneratorLane::off)
            return true;
    }
    return false;
}

//==============================================================================
void RhythmicStepGenerator::Process(const ModulationSourceData* data, ModulatorBaseSubRateParams* params,
                                    const IntLanes& laneMask)
{
    auto* state = static_cast<State*>(params);
    state->self = state;
    // Each of the four voice lanes is handled on its own; a zero in the mask skips it for this
    // block.
    for (int32_t lane = 0; lane < 4; ++lane)
    {
        const auto index = static_cast<size_t>(lane);
        if (laneMask[index] == 0)
            continue;
        // A trigger takes precedence. Without one, only voices marked as triggered keep running,
        // so a voice that was never triggered stays idle.
        if (HasTrigger() && GetTrigger().DetectTriggerInLane(data, state->trigger, lane))
            OnTrigger(data, state, lane);
        else if (state->trigger.triggered[index] != 0)
            ProcessTimingUnlessHeld(data, lane, *state);
    }
}

void RhythmicStepGenerator::OnTrigger(const ModulationSourceData* data, State* params, int32_t lane)
{
    // A nonzero mark sends the voice's later blocks through ProcessTimingUnlessHeld.
    params->trigger.triggered[static_cast<size_t>(lane & 3)] = -1;
    PrepareVoiceSequences(data, lane, *params);
    StartVoice(data, lane, *params, false);
}

bool RhythmicStepGenerator::IsNoteReleased(State&)
{
    // Always false for this generator.
    return false;
}

void RhythmicStepGenerator::StartVoice(const ModulationSourceData* voices, int32_t lane, State& state,
                                       bool restart)
{
    // A state that no owner has claimed belongs to the generator that starts it.
    if (state.owner == nullptr)
        state.owner = this;
    // A restart clears the chosen flag of every sequence record, so each lane chooses its step
    // again.
    if (restart)
        for (SequenceRecord& record : state.sequences)
            record.chosen = false;

    const State* partner = state.partner;
    // The voice continues only when it has another state as partner, with the same owner, already
    // started, and either a different identity or a partner of its own. A restart always takes the
    // fresh path.
    const bool continues = !restart && partner != nullptr && partner != &state &&
                           partner->owner == state.owner && partner->started &&
                           (partner->identity != state.identity || partner->partner != nullptr);
    if (continues)
    {
        // A continuing voice takes the partner's state. Lanes reapply their step as at a note
        // start, without choosing a step or restarting the timing lane.
        state.CopyFromPartner(*partner);
        ForEachValueLane([&](RhythmicStepGeneratorLaneBase& valueLane)
                         { valueLane.ApplyStepAtNoteOn(voices, lane, state); });
    }
    else
    {
        // A fresh start resets the master record, has each lane choose its current step, and then
        // starts the timing lane.
        InitialiseMasterRecord(voices, lane, state);
        ForEachValueLane([&](RhythmicStepGeneratorLaneBase& valueLane)
                         { valueLane.ChooseCurrentStep(voices, lane, state); });
        timingLane->StartVoice(voices, lane, state, restart);
    }
    // Set last, so a state counts as a started partner only after a full start.
    state.started = true;
}

void RhythmicStepGenerator::NotifyStepAdvanced(const ModulationSourceData* voices, int32_t lane, State& state)
{
    // The hook runs before any lane draws its next allowed step.
    BeforeStepAdvance(voices, lane, state);
    ForEachValueLane([&](RhythmicStepGeneratorLaneBase& valueLane)
                     { valueLane.DrawAllowedStep(voices, lane, state); });
}

// Does nothing for this generator.
void RhythmicStepGenerator::BeforeStepAdvance(const ModulationSourceData*, int32_t, State&) {}

void RhythmicStepGenerator::ResetTimingGate(const ModulationSourceData* voices, int32_t lane, State& state)
{
    timingLane->ResetGate(voices, lane, state);
}

MultiplicativelyModulatedTimeParameterDescriptor* RhythmicStepGenerator::GetStepTimeDescriptor()
{
    return &StepGeneratorDescriptors::Get().stepTime;
}

//==============================================================================
RhythmicStepGeneratorMasterControl* RhythmicStepGenerator::GetMasterControl()
{
    return masterControl.get();
}

bool RhythmicStepGenerator::IsUsingMaster()
{
    return useMaster.GetIntValue() != 0;
}

void RhythmicStepGenerator::RestartFromMaster(const ModulationSourceData* voices, int32_t lane, State& state)
{
    // Does nothing unless "Use Master" is on.
    if (!IsUsingMaster())
        return;
    // Clears the remaining step time and the timing record's chosen flag so the timing step list
    // picks again. The voice is then restarted, and that clears every other lane's flag.
    state.timing.stepRemaining = 0.0;
    BeforeStepAdvance(voices, lane, state);
    state.GetTimingRecord().chosen = false;
    timingLane->GetStepList()->GetCurrentStep(voices, lane, state);
    StartVoice(voices, lane, state, true);
}

int32_t RhythmicStepGenerator::AdvanceMasterSequence(const ModulationSourceData* voices, int32_t lane,
                                                     State& state)
{
    SequenceRecord& record = state.GetMasterRecord();
    // Without a master control the record is not advanced, and its current position is returned.
    if (RhythmicStepGeneratorMasterControl* master = GetMasterControl())
        master->GetSequenceControl().AdvanceStep(voices, lane, state, record, nullptr);
    return record.position;
}

int32_t RhythmicStepGenerator::GetGateLength(const ModulationSourceData* voices, int32_t lane, State& state)
{
    // Takes the first lane of the gate kind, if it is a PulseWidthLane; otherwise the gate is 100
    // percent.
    if (auto* gate = dynamic_cast<PulseWidthLane*>(FindLaneByType(gateLaneKind)))
        return gate->GetGatePercent(voices, lane, state);
    return 100;
}

void RhythmicStepGenerator::NotifyGateEnd(const ModulationSourceData* voices, int32_t lane, State& state)
{
    // Each lane resets its output at gate end; the volume lane, for example, sets its gain to 0.
    ForEachValueLane([&](RhythmicStepGeneratorLaneBase& valueLane)
                     { valueLane.ResetOutput(voices, lane, state); });
}

// Does nothing for this generator.
void RhythmicStepGenerator::ContinueSampleLane(State&) {}

void RhythmicStepGenerator::SetMasterDurationEnablement(int32_t mode)
{
    RhythmicStepGeneratorMasterControl* master = GetMasterControl();
    if (master != nullptr)
    {
        // In tempo mode the note and multiplier durations are enabled and the time duration is
        // disabled; in every other mode it is the reverse.
        master->GetMasterDurationTimeParameter().SetEnabled(mode != tempoMode);
        master->GetMasterDurationNoteParameter().SetEnabled(mode == tempoMode);
        master->GetMasterDurationNoteMultiplierParameter().SetEnabled(mode == tempoMode);
    }
    if (timingLane != nullptr)
        timingLane->SetStepsTimingMode(mode);
}

//==============================================================================
int32_t RhythmicStepGenerator::InitialiseMasterRecord(const ModulationSourceData* voices, int32_t lane,
                                                      State& state)
{
    SequenceControl& control = masterControl->GetSequenceControl();
    SequenceRecord& record = state.GetMasterRecord();
    // Places the master record at the control's start step for this voice, running, with its loop
    // count. The function always returns the largest int32_t.
    record.position = control.GetStartStep(voices, lane, state, nullptr, false);
    record.running = true;
    record.loopsLeft = control.GetLoopCount(voices, lane);
    return std::numeric_limits<int32_t>::max();
}

void RhythmicStepGenerator::PrepareVoiceSequences(const ModulationSourceData* voices, int32_t lane,
                                                  State& state)
{
    // The master and timing sequences are prepared first. Value lanes are prepared in lane order,
    // and only those whose step is not yet chosen.
    masterControl->GetSequenceControl().PrepareNoteOnAdvance(voices, lane, state);
    timingLane->InitialiseVoiceSequence(voices, lane, state);
    // Once per note, as the timing lane: a lane whose step is chosen already plays that note.
    ForEachValueLane(
        [&](RhythmicStepGeneratorLaneBase& valueLane)
        {
            SequenceControl& control = valueLane.GetSequenceControl();
            if (!state.GetSequence(control.GetLaneIndex()).chosen)
                control.PrepareNoteOnAdvance(voices, lane, state);
        });
}

void RhythmicStepGenerator::ProcessTimingUnlessHeld(const ModulationSourceData* voices, int32_t lane,
                                                    State& state)
{
    // While any lane holds, neither the timing lane nor the value lanes advance for this voice.
    if (IsAnyLaneHolding())
        return;
    timingLane->ProcessBlock(voices, lane, state);
    ForEachValueLane([&](RhythmicStepGeneratorLaneBase& valueLane)
                     { valueLane.UpdateVoice(voices, lane, state); });
}

void RhythmicStepGenerator::SetVoiceStepAllLanes(const ModulationSourceData* voices, int32_t lane,
                                                 State& state, int32_t step)
{
    // Value lanes take the step before the timing lane does.
    ForEachValueLane([&](RhythmicStepGeneratorLaneBase& valueLane)
                     { valueLane.SetStepForVoice(voices, lane, state, step); });
    timingLane->SetStepForVoice(voices, lane, state, step);
}

void RhythmicStepGenerator::GetSequenceStatus(SequenceStatuses& statuses, const ModulationSourceData* voices,
                                              int32_t lane, State& state)
{
    // Every status starts at its default, so slots without a lane report defaults.
    statuses.fill(SequenceStatus());
    const int32_t count = std::min(valueLanes->GetNumChildren(), maxValueLanes);
    // Value lanes are reported by slot index, not lane order, up to maxValueLanes of them.
    for (int32_t i = 0; i < count; ++i)
    {
        RhythmicStepGeneratorLaneBase* valueLane = valueLanes->GetSlot(i)->GetLane();
        if (valueLane == nullptr)
            continue;
        SequenceControl& control = valueLane->GetSequenceControl();
        const SequenceRecord& record = state.GetSequence(control.GetLaneIndex());
        SequenceStatus& status = statuses[static_cast<size_t>(i)];
        status.currentStep = control.GetStepForRow(record.position, record.permutationRow, state);
        status.position = record.position;
        FillRange(status, control, voices, lane, state);
    }

    SequenceControl& master = masterControl->GetSequenceControl();
    const SequenceRecord& masterRecord = state.GetMasterRecord();
    SequenceStatus& masterStatus = statuses[State::masterSequence];
    masterStatus.currentStep =
        master.GetStepForRow(masterRecord.position, masterRecord.permutationRow, state);
    masterStatus.position = masterRecord.position;
    FillRange(masterStatus, master, voices, lane, state);
    // Example: total 2.0 and remaining 0.5 give a progress of 0.75. A zero total leaves the
    // default progress.
    if (state.timing.masterTotal != 0.0)
        masterStatus.progress =
            static_cast<float>(1.0 - state.timing.masterRemaining / state.timing.masterTotal);

    SequenceStatus& timingStatus = statuses[State::timingSequence];
    // The timing status reports the step that is playing, taken from the timing state rather than
    // from the record's position.
    timingStatus.currentStep = state.timing.playingStep;
    timingStatus.position = state.GetTimingRecord().position;
    FillRange(timingStatus, timingLane->GetSequenceControl(), voices, lane, state);
}

//==============================================================================
void RhythmicStepGenerator::SetLaneKindLimit(int32_t kind, int32_t limit)
{
    valueLanes->SetMaxLaneCount(kind, limit);
}

void RhythmicStepGenerator::SetLaneKindRank(int32_t kind, int32_t rank)
{
    valueLanes->SetLanePriority(kind, rank);
}

void RhythmicStepGenerator::OfferOneLaneEach(std::initializer_list<int32_t> kinds)
{
    // "Off" is never counted against a limit.
    SetLaneKindLimit(DynamicRhythmicStepGeneratorLane::off, RhythmicStepGeneratorLaneList::orderSize);
    for (int32_t kind = 1; kind < numLaneKinds; ++kind)
        SetLaneKindLimit(kind, 0);
    for (const int32_t kind : kinds)
        SetLaneKindLimit(kind, 1);
}

void RhythmicStepGenerator::AddValueLane(int32_t kind)
{
    // Kinds below the sample-lane kind, "Off" among them, are refused, and so are kinds past the
    // last one.
    if (kind < sampleLaneKind || kind >= numLaneKinds)
        return;
    // The new slot is read at the old child count.
    const int32_t index = valueLanes->GetNumChildren();
    if (valueLanes->CreateChild(-1, 1, directChangeMode) != 1)
        return;
    DynamicRhythmicStepGeneratorLane* slot = valueLanes->GetSlot(index);
    // The list may refuse the kind, in which case the slot's type does not change to it.
    slot->GetTypeParameter().SetValue(Value(kind), directChangeMode);
    if (slot->GetLaneType() != kind)
    {
        // The list had room but does not offer the kind: no "Off" lane is left behind.
        valueLanes->DeleteChild(index, 1, directChangeMode);
        return;
    }
    // An accepted lane is bound to the master sequence control right away.
    slot->GetLane()->SetMasterSequenceControl(&masterControl->GetSequenceControl());
}

int32_t RhythmicStepGenerator::GetNumValueLanes()
{
    return valueLanes->GetNumChildren();
}

int32_t RhythmicStepGenerator::GetValueLaneKind(int32_t index)
{
    DynamicRhythmicStepGeneratorLane* slot = valueLanes->GetSlot(index);
    // A missing slot reads as "Off".
    return slot != nullptr ? slot->GetLaneType() : DynamicRhythmicStepGeneratorLane::off;
}

RhythmicStepGeneratorLaneBase* RhythmicStepGenerator::FindLaneByType(int32_t kind)
{
    return valueLanes->FindFirstLaneOfType(kind);
}

RhythmicStepGeneratorLaneBase* RhythmicStepGenerator::FindNthLaneByType(int32_t kind, int32_t n)
{
    for (int32_t i = 0; i < valueLanes->GetNumChildren(); ++i)
        if (DynamicRhythmicStepGeneratorLane* slot = valueLanes->GetSlot(i);
            slot->GetLaneType() == kind && n-- == 0)
            return slot->GetLane();
    return nullptr;
}

int32_t RhythmicStepGenerator::IndexOfLaneType(int32_t kind)
{
    for (int32_t i = 0; i < valueLanes->GetNumChildren(); ++i)
        if (valueLanes->GetSlot(i)->GetLaneType() == kind)
            return i;
    // -1 when no slot holds the kind.
    return -1;
}

void RhythmicStepGenerator::BindMasterSequenceControl()
{
    SequenceControl* master = &masterControl->GetSequenceControl();
    // The timing lane and every lane that is not "Off" share the master control, visited in list
    // order.
    timingLane->SetMasterSequenceControl(master);
    ForEachValueLaneInListOrder([master](RhythmicStepGeneratorLaneBase& valueLane)
                                { valueLane.SetMasterSequenceControl(master); });
}

void RhythmicStepGenerator::SetSubObjectsEnabled(bool isEnabled)
{
    useMaster.SetEnabled(isEnabled);
    masterControl->GetMasterDurationTimeParameter().SetEnabled(isEnabled);
    masterControl->GetMasterDurationNoteParameter().SetEnabled(isEnabled);
    masterControl->GetMasterDurationNoteMultiplierParameter().SetEnabled(isEnabled);
    masterControl->GetSequenceControl().SetEnabled(isEnabled);
    timingLane->SetEnabled(isEnabled);
    valueLanes->SetEnabled(isEnabled);
}

// Switching "Use Master" marks the timing lane's steps as changed, along with those of every value
// lane that is not "Off". The base class then handles the change as usual.
void RhythmicStepGenerator::ChildValueChanged(Object* child, ChangeMode changeMode)
{
    // "Use Master" is added before the lanes exist.
    if (child == &useMaster && timingLane != nullptr && valueLanes != nullptr)
    {
        timingLane->MarkStepsChanged(true);
        ForEachValueLaneInListOrder([](RhythmicStepGeneratorLaneBase& valueLane)
                                    { valueLane.MarkStepsChanged(true); });
    }
    ModulatorWithTriggerBase::ChildValueChanged(child, changeMode);
}

//==============================================================================
void RhythmicStepGenerator::WriteGeneratorToMessage(ZelmProtocolMessage::RhythmicStepGenerator& message)
{
    // Write order: the switch, the master control, the timing lane, each slot by index, then the
    // trigger if there is one.
    useMaster.CopyToBoolParameterMessage(*message.mutable_use_master());
    masterControl->WriteToMessage(*message.mutable_master_control());
    timingLane->WriteToMessage(*message.mutable_timing_lane());
    for (int32_t i = 0; i < valueLanes->GetNumChildren(); ++i)
        valueLanes->GetSlot(i)->WriteToMessage(*message.add_value_lanes());
    if (HasTrigger())
        GetTrigger().WriteToMessage(*message.mutable_trigger());
}

void RhythmicStepGenerator::ReadGeneratorFromMessage(
    const ZelmProtocolMessage::RhythmicStepGenerator& message)
{
    useMaster.CopyFromBoolParameterMessage(message.use_master());
    masterControl->ReadFromMessage(message.master_control());
    timingLane->ReadFromMessage(message.timing_lane());

    // Every lane is "Off" before the stored kinds arrive, so that a kind moving from one lane to
    // another is not refused while the other still holds it.
    for (int32_t i = 0; i < valueLanes->GetNumChildren(); ++i)
        valueLanes->GetSlot(i)->GetTypeParameter().SetValue(
            Value(static_cast<int32_t>(DynamicRhythmicStepGeneratorLane::off)), directChangeMode);
    // The slot count follows the stored lanes. Only as many slots as both the list and the message
    // hold are read.
    valueLanes->SetNumChildren(message.value_lanes_size());
    const int32_t count = std::min(valueLanes->GetNumChildren(), message.value_lanes_size());
    for (int32_t i = 0; i < count; ++i)
        valueLanes->GetSlot(i)->ReadFromMessage(message.value_lanes(i));
    // The lane order is rebuilt after the kinds arrive, so ForEachValueLane walks the stored
    // kinds.
    valueLanes->SortLaneOrder();

    // The trigger is read only from a message other than the default instance, when the message
    // carries a trigger and the generator has one.
    if (&message != &ZelmProtocolMessage::RhythmicStepGenerator::default_instance() &&
        message.has_trigger() && HasTrigger())
        GetTrigger().ReadFromMessage(message.trigger());

    // Enablement and master binding are redone because the timing mode and the lanes may have
    // changed.
    SetMasterDurationEnablement(timingLane->GetMode());
    BindMasterSequenceControl();
}

} // namespace Corvane
