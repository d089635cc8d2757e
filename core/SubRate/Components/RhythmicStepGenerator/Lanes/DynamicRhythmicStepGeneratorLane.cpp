/*
 * Holds one value lane of a rhythmic step generator whose kind follows the slot's type parameter,
 * builds the lane object for each kind, and stores slot and lane as one RhythmicStepGeneratorLane
 * message. The type's storage value is the field number of the message's one-of member, so writing
 * and reading go through protobuf reflection. MemberForType finds that member, StoresAs checks the
 * lane is the class that stores as it, and the lane's own serialized bytes are copied into or out
 * of the member. A type change also tells the owning list to work out the allowed kinds again.
 */
#include "SubRate/Components/RhythmicStepGenerator/Lanes/DynamicRhythmicStepGeneratorLane.h"

#include "SubRate/Components/RhythmicStepGenerator/Lanes/FixedModDravoPitchLane.h"
#include "SubRate/Components/RhythmicStepGenerator/Lanes/FixedModDravoSeqLane.h"
#include "SubRate/Components/RhythmicStepGenerator/Lanes/FixedModPitchLane.h"
#include "SubRate/Components/RhythmicStepGenerator/Lanes/FixedModStepSeqLane.h"
#include "SubRate/Components/RhythmicStepGenerator/Lanes/PitchLane.h"
#include "SubRate/Components/RhythmicStepGenerator/Lanes/PulseWidthLane.h"
#include "SubRate/Components/RhythmicStepGenerator/Lanes/RhythmicStepGeneratorLaneList.h"
#include "SubRate/Components/RhythmicStepGenerator/Lanes/ShapeLane.h"
#include "SubRate/Components/RhythmicStepGenerator/Lanes/StepSeqLane.h"
#include "SubRate/Components/RhythmicStepGenerator/Lanes/VectorEGLane.h"
#include "SubRate/Components/RhythmicStepGenerator/Lanes/VolumeLane.h"
#include "SubRate/Components/RhythmicStepGenerator/Lanes/WQ6Lane.h"

#include <google/protobuf/descriptor.h>

namespace Corvane
{

namespace
{

using LaneMessage = ZelmProtocolMessage::RhythmicStepGeneratorLane;

// Indexed by LaneType; GetLaneTypeDatabaseName reads it only with an index inside the kinds.
constexpr const char* databaseNames[DynamicRhythmicStepGeneratorLane::numLaneTypes] = {
    "Off Lane",
    "TZ5 Lane",
    "BV7 Lane",
    "Sample Lane",
    "Pitch Lane",
    "Step Seq Lane",
    "Vector EG Lane",
    "Volume Lane",
    "Gate Lane",
    "Shape Lane",
    "Fixed Mod Pitch Lane",
    "Fixed Mod Step Sequencer Lane",
    "Fixed Mod Dravo Sequencer Lane",
    "Fixed Mod Pitch Dravo Lane"};

/** Kinds below this one hold a lane that is never stored. */
constexpr int32_t firstStoredType = DynamicRhythmicStepGeneratorLane::sample;

} // namespace

// The slot argument is unused; the action changes only the type parameter's value.
RhythmicStepGeneratorLaneTypeChangeAction::RhythmicStepGeneratorLaneTypeChangeAction(
    ServerObject* typeParameter, ServerObject*, const Value& value)
    : ValueChangeAction(typeParameter, value)
{
}

//==============================================================================
DynamicRhythmicStepGeneratorLane::DynamicRhythmicStepGeneratorLane(RhythmicStepGeneratorLaneList* list,
                                                                   const char* name, int32_t index,
                                                                   bool loopOnlyFlag)
    : StorableServerObject(name)
    , laneList(list)
    , laneIndex(index)
    , loopOnly(loopOnlyFlag)
{
    // Only "Off" until the list or the owner allows more.
    Initialise(&laneTypes, off);
}

DynamicRhythmicStepGeneratorLane::~DynamicRhythmicStepGeneratorLane() = default;

RhythmicStepGeneratorLaneBase* DynamicRhythmicStepGeneratorLane::CreateLane(int32_t type)
{
    // Each kind gets the slot's index and loop flag; step sequencer and shape lanes take no list,
    // while the others get the slot's list, which may be null.
    switch (type)
    {
    case sample:
        return new WQ6Lane(laneIndex, loopOnly, laneList);
    case pitch:
        return new PitchLane(laneIndex, loopOnly, laneList);
    case stepSequencer:
        return new StepSeqLane(laneIndex, loopOnly);
    case vectorEG:
        return new VectorEGLane(laneIndex, loopOnly, laneList);
    case gate:
        return new PulseWidthLane(laneIndex, loopOnly, laneList);
    case shape:
        return new ShapeLane(laneIndex, loopOnly);
    case fixedModPitch:
        return new FixedModPitchLane(laneIndex, loopOnly, laneList);
    case fixedModStepSequencer:
        return new FixedModStepSeqLane(laneIndex, loopOnly, laneList);
    case fixedModDravoSequencer:
        return new FixedModDravoSeqLane(laneIndex, loopOnly, laneList);
    case fixedModPitchDravo:
        return new FixedModDravoPitchLane(laneIndex, loopOnly, laneList);
    // Any type outside the listed cases also ends here and gets a volume lane.
    default:
        // "Off", TZ5 and BV7 hold a volume lane that is never stored; "Volume" stores it.
        return new VolumeLane(laneIndex, loopOnly, laneList);
    }
}

RhythmicStepGeneratorLaneBase* DynamicRhythmicStepGeneratorLane::CreateObjectForType(int32_t type)
{
    return CreateLane(type);
}

std::string DynamicRhythmicStepGeneratorLane::GetDefaultName()
{
    // Without a lane only the number is returned, "3" for slot index 2.
    RhythmicStepGeneratorLaneBase* lane = GetTypedObject();
    return (lane != nullptr ? lane->GetLaneName() : std::string()) + std::to_string(laneIndex + 1);
}

const char* DynamicRhythmicStepGeneratorLane::GetLaneTypeDatabaseName(int32_t type)
{
    return databaseNames[type >= 0 && type < numLaneTypes ? type : off];
}

void DynamicRhythmicStepGeneratorLane::FillAdditionalTypes(ZelmProtocolMessage::ObjectInfo& info)
{
    // Cleared first so the info carries exactly one additional type.
    info.clear_additional_type();
    info.add_additional_type(GetLaneTypeDatabaseName(GetLaneType()));
}

void DynamicRhythmicStepGeneratorLane::PrepareObjectInfoForWrite(ZelmProtocolMessage::ObjectInfo& info)
{
    FillAdditionalTypes(info);
}

const int32_t* DynamicRhythmicStepGeneratorLane::GetDatabaseTypes()
{
    // Zero ends the list; being static, the array outlives the call that returns it.
    static const int32_t types[] = {databaseType, 0};
    return types;
}

int32_t DynamicRhythmicStepGeneratorLane::GetStorageVersion() const
{
    return LaneMessage::CURRENT_VERSION;
}

void DynamicRhythmicStepGeneratorLane::ChildValueChanged(Object* child, ChangeMode changeMode)
{
    // The list is told before the base class handles the change; a slot without a list gets only
    // the base handling.
    if (child == &typeParameter && laneList != nullptr)
        laneList->LaneTypeChanged();
    StorableServerObject::ChildValueChanged(child, changeMode);
}

//==============================================================================
namespace
{

/** The member of the lane one-of that stores the kind; null for the kinds that store none. */
const google::protobuf::FieldDescriptor* MemberForType(ServerObject& typeParameter, int32_t type)
{
    // Off, TZ5, BV7 and any unknown kind store no member.
    if (type < firstStoredType || type >= DynamicRhythmicStepGeneratorLane::numLaneTypes)
        return nullptr;
    Value stored;
    // The type's storage value is the one-of field number; a number that matches no field gives
    // null.
    typeParameter.GetValueForStorage(stored);
    return LaneMessage::descriptor()->FindFieldByNumber(stored.GetInt());
}

/** Whether the lane is the class that stores itself as the member's message. A lane that stands in
    for a kind still to come is not.
*/
bool StoresAs(RhythmicStepGeneratorLaneBase& lane, const google::protobuf::Message& member)
{
    // Compared by message name, so a lane whose storage type name differs is neither written into
    // nor read from the member.
    return lane.GetStorageTypeName() == member.GetDescriptor()->name();
}

} // namespace

void DynamicRhythmicStepGeneratorLane::WriteToMessage(LaneMessage& message)
{
    RhythmicStepGeneratorLaneBase* lane = GetTypedObject();
    // Sequence control, name and uuid are written for every kind, including those that store no
    // lane member.
    lane->GetSequenceControl().WriteToMessage(*message.mutable_sequence_control());
    const Value name = nameParameter.GetValue();
    message.set_name(name.GetText() != nullptr ? name.GetText() : "");
    GetCopiedFromUuidBytes(*message.mutable_copied_from_uuid());

    const google::protobuf::FieldDescriptor* field = MemberForType(typeParameter, GetLaneType());
    if (field == nullptr)
        return;
    // A member left from another kind is dropped before this kind's member is selected.
    if (static_cast<int32_t>(message.lane_case()) != field->number())
        message.clear_lane();
    google::protobuf::Message* member = message.GetReflection()->MutableMessage(&message, field);
    // Each lane writes its own message; the slot takes it over as its member.
    std::string bytes;
    // If the lane is not the storing class or its write fails, the member stays selected in the
    // one-of but is not filled from the lane.
    if (StoresAs(*lane, *member) && lane->WriteToBuffer(bytes))
        member->ParseFromString(bytes);
}

void DynamicRhythmicStepGeneratorLane::ReadFromMessage(const LaneMessage& message)
{
    // A case that names no kind reads as "Off"; a kind the slot may not take leaves the type as it
    // was, and its lane then reads its defaults below.
    typeParameter.SetValueFromStorage(Value(static_cast<int32_t>(message.lane_case())));
    nameParameter.SetValue(Value(message.name()), directChangeMode);
    UpdateRowIdFromUuid(message.copied_from_uuid());

    RhythmicStepGeneratorLaneBase* lane = GetTypedObject();
    // The member follows the type as it stands after setting, which can differ from the message's
    // case when the slot refused that kind.
    if (const google::protobuf::FieldDescriptor* field = MemberForType(typeParameter, GetLaneType()))
    {
        // An unset member reads as its message's default instance.
        const google::protobuf::Message& member = message.GetReflection()->GetMessage(message, field);
        // The member's serialized form is handed to the lane's own reader, the reverse of the
        // write path.
        if (StoresAs(*lane, member))
            lane->ReadFromBuffer(member.SerializeAsString());
    }
    // Sequence control is read last, into whichever lane the slot holds once the type is set.
    lane->GetSequenceControl().ReadFromMessage(message.sequence_control());
}

} // namespace Corvane
