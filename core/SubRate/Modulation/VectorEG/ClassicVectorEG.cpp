/*
 * Builds a four-output vector envelope on the rhythmic step generator: the constructor offers one
 * lane each of the vector EG, gate and shape kinds, ranks the lane kinds, creates the timing
 * lane's steps and adds its own parameters, then sets both sequence controls to their loop and end
 * steps. The Mode, Loop Type and Loop Repeat Count parameters are mirrors: ChildValueChanged
 * copies each change into the timing lane, and the loop settings also into the vector EG lane's
 * sequence control while that lane exists. A note off moves every lane of the voice to the release
 * step and resets the timing gate. The message methods write and read the own parameters, the
 * generator and the copied-from identity.
 */
#include "SubRate/Modulation/VectorEG/ClassicVectorEG.h"

#include "Object/DynamicTypedObject.h"
#include "Parameter/Static/SharedDescriptors.h"
#include "Parameter/Static/StepGeneratorDescriptors.h"
#include "SubRate/Components/RhythmicStepGenerator/Lanes/RhythmicStepGeneratorLaneList.h"
#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGeneratorLaneBase.h"
#include "SubRate/Components/RhythmicStepGenerator/SequenceControl.h"
#include "SubRate/Components/RhythmicStepGenerator/SequenceControlStepIndex.h"
#include "SubRate/Components/RhythmicStepGenerator/TimingLane.h"
#include "SubRate/Modulation/Modulators/Voice.h"

#include <array>

namespace Corvane
{

namespace
{

// Built once on first use and shared by every instance: a fixed bool descriptor and a signed
// percent descriptor for the trigger.
const ModulatorTrigger::Descriptors& EnvelopeTriggerDescriptors()
{
    static const ModulatorTrigger::Descriptors descriptors{&SharedDescriptors::Get().boolFixed,
                                                           &SharedDescriptors::Get().percentSigned};
    return descriptors;
}

/** The rank of each lane kind in the lanes' processing order: shape and gate lanes go first. */
constexpr std::array<int32_t, RhythmicStepGeneratorLaneList::orderSize> laneKindRanks{9, 8, 7, 6, 5, 0, 1, 3,
                                                                                      4, 2, 0, 0, 0, 0, 0, 0};

/** "Loop Type" of a sequence control: forward, or forward and backward. */
constexpr int32_t loopForward = 0;
constexpr int32_t loopForwardBackward = 1;

// One Loop Type choice, as the two sequence control settings it stands for.
struct LoopSetting
{
    int32_t sequenceLoopType;
    int32_t loopStartStep;
};

/** "0->3", "1->3", "2->3", "0<->3", "1<->3". */
constexpr std::array<LoopSetting, 5> loopSettings{{{loopForward, 0},
                                                   {loopForward, 1},
                                                   {loopForward, 2},
                                                   {loopForwardBackward, 0},
                                                   {loopForwardBackward, 1}}};

} // namespace

ClassicVectorEG::ClassicVectorEG(ServerObject* owner, int32_t updateInterval, bool triggerAtNoteOn)
    : StorableServerObject("Vector EG", updateInterval, triggerAtNoteOn, EnvelopeTriggerDescriptors(), false,
                           owner)
{
    OfferOneLaneEach({vectorEGLane, gateLane, shapeLane});
    AddValueLane(vectorEGLane);
    // Each lane kind index takes its rank from the table; kind 5 and kinds 10 to 15 all rank 0.
    for (size_t kind = 0; kind < laneKindRanks.size(); ++kind)
        SetLaneKindRank(static_cast<int32_t>(kind), laneKindRanks[kind]);
    // The timing lane's steps are created before the sequence controls below are set to loop over
    // them.
    GetTimingLane().GetSteps().CreateChild(-1, numSteps, directChangeMode);

    StepGeneratorDescriptors& descriptors = StepGeneratorDescriptors::Get();
    AddParameter(name, "Name", &GetNameStringParameterDescriptor(), Value(std::string()));
    AddParameter(mode, "Time/Tempo Mode", &descriptors.envelopeSequenceMode, Value(0));
    AddParameter(loopType, "Loop Type", &descriptors.envelopeLoopType, Value(0));
    AddParameter(loopRepeatCount, "Loop Repeat Count", &descriptors.envelopeLoopRepeat, Value(0));
    AddParameter(volumeControl, "Volume Control", &SharedDescriptors::Get().boolFixed, Value(0));
    AddParameter(volumeMode, "Volume Mode", &descriptors.envelopeVolumeMode, Value(0));

    // Steps 0 to 3 loop and step 4 ends the envelope, in the timing as in the positions.
    ForBothSequenceControls(
        [](SequenceControl& control)
        {
            // Matches Loop Type's default 0, which loopSettings maps to forward from step 0.
            control.GetLoopTypeParameter().StoreValue(Value(loopForward));
            control.GetLoopStartStepParameter().StoreValue(Value(0));
            control.GetLoopEndStepParameter().StoreValue(Value(loopEndStep));
            // A loop-only control has no separate end step, so its loop end moves on to the
            // release step, replacing the loop end set just above.
            if (control.IsLoopOnly())
                control.GetLoopEndStepParameter().StoreValue(Value(releaseStep));
            else
                control.GetEndStepParameter()->StoreValue(Value(releaseStep));
        });
    // The timing lane's mode starts in step with the Mode parameter's initial value; later changes
    // arrive through ChildValueChanged.
    GetTimingLane().GetModeParameter().SetValue(Value(mode.GetIntValue()), directChangeMode);
}

std::string ClassicVectorEG::GetTypeName()
{
    return "Classic Vector EG";
}

std::string ClassicVectorEG::GetDefaultNameStem()
{
    return "Classic Vector EG";
}

bool ClassicVectorEG::IsValidOutput(int32_t outputIndex)
{
    // Four outputs, named X+, X-, Y+ and Y- below.
    return outputIndex >= 0 && outputIndex < 4;
}

std::string ClassicVectorEG::GetOutputName(int32_t outputIndex)
{
    static const char* const names[] = {" X+", " X-", " Y+", " Y-"};
    // An index outside 0 to 3 gets an empty name rather than reading past the table.
    return IsValidOutput(outputIndex) ? names[outputIndex] : "";
}

const int32_t* ClassicVectorEG::GetDatabaseTypes()
{
    static const int32_t types[] = {11, 0};
    return types;
}

int32_t ClassicVectorEG::GetStorageVersion() const
{
    return 0;
}

int32_t ClassicVectorEG::GetDataType()
{
    return 11;
}

int32_t ClassicVectorEG::GetGeneratorKind()
{
    return 1;
}

MultiplicativelyModulatedTimeParameterDescriptor* ClassicVectorEG::GetStepTimeDescriptor()
{
    return &StepGeneratorDescriptors::Get().envelopeStepTime;
}

void ClassicVectorEG::NoteOff(Voice* voice, ModulatorBaseSubRateParams* params)
{
    // A note off without a voice releases nothing.
    if (voice != nullptr)
        ReleaseLane(voice->GetVoiceVector(), params, voice->GetLane());
}

void ClassicVectorEG::ReleaseLane(const ModulationSourceData* data, ModulatorBaseSubRateParams* params,
                                  int32_t lane)
{
    // Without state there is nothing to release.
    if (params == nullptr)
        return;
    // The cast relies on params being this generator's own State.
    auto& state = *static_cast<State*>(params);
    // Every lane of the voice moves to the release step, so positions and timing end together, and
    // only then is the timing gate reset.
    SetVoiceStepAllLanes(data, lane, state, releaseStep);
    ResetTimingGate(data, lane, state);
}

//==============================================================================
template <typename Apply> void ClassicVectorEG::ForBothSequenceControls(Apply&& apply)
{
    // The timing lane's sequence control takes every change, and takes it first.
    apply(GetTimingLane().GetSequenceControl());
    // The lane's kind may have been changed away from "Vector EG".
    if (RhythmicStepGeneratorLaneBase* lane = FindLaneByType(vectorEGLane))
        apply(lane->GetSequenceControl());
}

void ClassicVectorEG::ApplyLoopType(int32_t type)
{
    // An out-of-range Loop Type leaves both controls as they were.
    if (type < 0 || type >= static_cast<int32_t>(loopSettings.size()))
        return;
    // Type 4 ("1<->3") gives forward and backward looping with loop start step 1.
    const LoopSetting& setting = loopSettings[static_cast<size_t>(type)];
    ForBothSequenceControls(
        [&setting](SequenceControl& control)
        {
            control.GetLoopTypeParameter().StoreValue(Value(setting.sequenceLoopType));
            control.GetLoopStartStepParameter().StoreValue(Value(setting.loopStartStep));
        });
}

void ClassicVectorEG::ChildValueChanged(Object* child, ChangeMode changeMode)
{
    // The base handles the change first; the branches below only mirror three of the own
    // parameters.
    StorableServerObject::ChildValueChanged(child, changeMode);
    // Mode goes to the timing lane only, not to the vector EG lane's sequence control.
    if (child == &mode)
        GetTimingLane().GetModeParameter().SetValue(Value(mode.GetIntValue()), directChangeMode);
    else if (child == &loopType)
        ApplyLoopType(loopType.GetIntValue());
    else if (child == &loopRepeatCount)
    {
        // The repeat count is set with SetValue and direct change mode on both controls, whereas
        // ApplyLoopType uses StoreValue.
        const Value count(loopRepeatCount.GetIntValue());
        ForBothSequenceControls([&count](SequenceControl& control)
                                { control.GetLoopRepeatCountParameter().SetValue(count, directChangeMode); });
    }
}

//==============================================================================
void ClassicVectorEG::WriteToMessage(ZelmProtocolMessage::ClassicVectorEG& message)
{
    const Value value = name.GetValue();
    // GetText may be null for a value without text; the message then gets an empty name.
    const char* text = value.GetText();
    message.set_name(text != nullptr ? text : "");
    mode.CopyToIntParameterMessage(*message.mutable_mode());
    loopType.CopyToIntParameterMessage(*message.mutable_loop_type());
    loopRepeatCount.CopyToIntParameterMessage(*message.mutable_loop_repeat_count());
    volumeControl.CopyToBoolParameterMessage(*message.mutable_volume_control());
    volumeMode.CopyToIntParameterMessage(*message.mutable_volume_mode());
    WriteGeneratorToMessage(*message.mutable_rhythmic_step_generator());
    GetCopiedFromUuidBytes(*message.mutable_copied_from_uuid());
}

void ClassicVectorEG::ReadFromMessage(const ZelmProtocolMessage::ClassicVectorEG& message)
{
    // The name is set through SetValue; the other parameters come through their message copy
    // helpers.
    name.SetValue(Value(message.name()), directChangeMode);
    mode.CopyFromIntParameterMessage(message.mode());
    loopType.CopyFromIntParameterMessage(message.loop_type());
    loopRepeatCount.CopyFromIntParameterMessage(message.loop_repeat_count());
    volumeControl.CopyFromBoolParameterMessage(message.volume_control());
    volumeMode.CopyFromIntParameterMessage(message.volume_mode());
    ReadGeneratorFromMessage(message.rhythmic_step_generator());
    // The copied-from row id is brought up to date from the stored UUID.
    UpdateRowIdFromUuid(message.copied_from_uuid());
}

} // namespace Corvane
