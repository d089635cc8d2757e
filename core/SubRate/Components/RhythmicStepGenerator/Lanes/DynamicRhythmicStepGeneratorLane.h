#pragma once

#include "Object/DatabaseObject.h"
#include "Object/DynamicTypedObject.h"
#include "Object/Storable/StorableServerObject.h"
#include "Object/Undo/ValueChangeAction.h"
#include "Parameter/Descriptors/Sequencing/ValueLaneTypeParameterDescriptor.h"
#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGenerator.pb.h"
#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGeneratorLaneBase.h"

#include <atomic>
#include <cstdint>
#include <string>

namespace Corvane
{

class RhythmicStepGeneratorLaneList;

/** The undoable change of a lane slot's "Type": the value change of the parameter. */
class RhythmicStepGeneratorLaneTypeChangeAction : public ValueChangeAction
{
public:
    RhythmicStepGeneratorLaneTypeChangeAction(ServerObject* typeParameter, ServerObject* slot,
                                              const Value& value);
};

/** A lane slot's own "Lane Types": built before the slot's "Type" parameter and gone after it,
    because each slot allows other kinds.
*/
struct RhythmicStepGeneratorLaneTypes
{
    ValueLaneTypeParameterDescriptor laneTypes;
};

using RhythmicStepGeneratorLaneSlotBase =
    DatabaseObject<NamedDynamicTypedObject<RhythmicStepGeneratorLaneBase, int32_t,
                                           RhythmicStepGeneratorLaneTypeChangeAction>>;

//==============================================================================
/** One value lane of a rhythmic step generator: a slot whose "Type" chooses the kind of lane it
    holds (sample, gate, volume, ...) and which replaces its lane when the type changes. The new
    lane starts with its own defaults.

    Which kinds a slot may take is its list's business (RhythmicStepGeneratorLaneList): a new slot
    allows "Off" only, until its list or its owner says more. The slot stores itself as one
    RhythmicStepGeneratorLane message, its lane in the member of the message's one-of that its
    type selects; kinds 0 to 2 store no member. It is also a sound-database object (data type 15).
*/
class DynamicRhythmicStepGeneratorLane
    : private RhythmicStepGeneratorLaneTypes,
      public StorableServerObject<ZelmProtocolMessage::RhythmicStepGeneratorLane,
                                  RhythmicStepGeneratorLaneSlotBase, false>
{
public:
    enum LaneType : int32_t
    {
        off = 0,
        tz5 = 1,
        bv7 = 2,
        sample = 3,
        pitch = 4,
        stepSequencer = 5,
        vectorEG = 6,
        volume = 7,
        gate = 8,
        shape = 9,
        fixedModPitch = 10,
        fixedModStepSequencer = 11,
        fixedModDravoSequencer = 12,
        fixedModPitchDravo = 13
    };

    static constexpr int32_t numLaneTypes = ValueLaneTypeParameterDescriptor::numTypes;
    static constexpr int32_t databaseType = 15;

    /** list may be null. laneIndex: the slot's position 0 to 5, which its lanes' sequence controls
        take as their lane index; loopOnly: the lanes' controls play their loop section only.
    */
    DynamicRhythmicStepGeneratorLane(RhythmicStepGeneratorLaneList* list, const char* name, int32_t laneIndex,
                                     bool loopOnly);
    ~DynamicRhythmicStepGeneratorLane() override;

    /** A new lane of the kind, with the slot's index and flag. */
    RhythmicStepGeneratorLaneBase* CreateLane(int32_t type);
    RhythmicStepGeneratorLaneBase* CreateObjectForType(int32_t type) override;

    /** The lane's name prefix followed by the slot's index + 1 ("Sample Lane 1"). */
    std::string GetDefaultName() override;

    /** Replaces the info's additional types with the database name of the current kind. */
    void FillAdditionalTypes(ZelmProtocolMessage::ObjectInfo& info);
    void PrepareObjectInfoForWrite(ZelmProtocolMessage::ObjectInfo& info) override;

    /** {15, 0}. */
    const int32_t* GetDatabaseTypes() override;
    int32_t GetStorageVersion() const override;

    /** A changed type makes the list work out the allowed kinds again. */
    void ChildValueChanged(Object* child, ChangeMode changeMode) override;

    void WriteToMessage(ZelmProtocolMessage::RhythmicStepGeneratorLane& message) override;
    void ReadFromMessage(const ZelmProtocolMessage::RhythmicStepGeneratorLane& message) override;

    //==============================================================================
    int32_t GetLaneType() { return typeParameter.GetValue().GetInt(); }
    int32_t GetLaneIndex() const { return laneIndex; }
    bool IsLoopOnly() const { return loopOnly; }
    RhythmicStepGeneratorLaneList* GetLaneList() const { return laneList; }
    void SetLaneList(RhythmicStepGeneratorLaneList* list) { laneList = list; }
    ValueLaneTypeParameterDescriptor& GetLaneTypesDescriptor() { return laneTypes; }
    RhythmicStepGeneratorLaneBase* GetLane() const { return GetTypedObject(); }

    /** While set, the lane holds its generator's sequence: the timing lane and every lane stop.
        Written on the edit side, read by the synthesis threads.
    */
    void SetHolding(bool shouldHold) { holding.store(shouldHold, std::memory_order_relaxed); }
    bool IsHolding() const { return holding.load(std::memory_order_relaxed); }

    /** The database name of a kind ("Sample Lane"); that of "Off" outside the kinds. */
    static const char* GetLaneTypeDatabaseName(int32_t type);

private:
    RhythmicStepGeneratorLaneList* laneList;
    int32_t laneIndex;
    bool loopOnly;
    std::atomic<bool> holding{false};
};

} // namespace Corvane
