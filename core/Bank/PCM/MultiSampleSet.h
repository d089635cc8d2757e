#pragma once

#include "Bank/PCM/MultiSampleSet.pb.h"
#include "Bank/PCM/MultiSampleSetVelocityZoneBase.h"
#include "Object/DatabaseObject.h"
#include "Object/DynamicSizeObjectGroup.h"
#include "Object/DynamicTypedObject.h"
#include "Object/Storable/StorableServerObject.h"
#include "Object/Undo/TypeChangeAction.h"
#include "Parameter/Objects/StringParameter.h"

#include <atomic>
#include <functional>

namespace Corvane
{

class DynamicMultiSampleSetVelocityZoneList;

/** One velocity layer of a multisample set: a slot whose "Type" chooses a multisample zone (0) or a
    wave-sequence zone (1), stored as the member of the layer's one-of that the type selects. Its
    edits go through the set, which keeps the voices that play it out of the way.
*/
class DynamicMultiSampleSetVelocityZone
    : public StorableServerObject<
          ZelmProtocolMessage::MultiSampleSet_VelocityZone,
          NamedDynamicTypedObject<MultiSampleSetVelocityZoneBase, int32_t, TypeChangeAction>, false>
{
public:
    static constexpr int32_t multiSampleZone = 0;
    static constexpr int32_t waveSequenceZone = 1;

    DynamicMultiSampleSetVelocityZone(DynamicMultiSampleSetVelocityZoneList* list, const char* name,
                                      int32_t index);
    ~DynamicMultiSampleSetVelocityZone() override;

    MultiSampleSetVelocityZoneBase* CreateObjectForType(int32_t type) override;

    /** The kind's name prefix. */
    std::string GetDefaultName() override;

    void WriteToMessage(ZelmProtocolMessage::MultiSampleSet_VelocityZone& message) override;

    /** The type from the message's one-of (which replaces the zone when it changes), then the zone. */
    void ReadFromMessage(const ZelmProtocolMessage::MultiSampleSet_VelocityZone& message) override;

    /** The set's edit, not the slot's pause. */
    void PerformEdit(const std::function<void()>& edit) override;

    int32_t GetIndex() const { return index; }
    DynamicMultiSampleSetVelocityZoneList* GetList() const { return list; }

private:
    DynamicMultiSampleSetVelocityZoneList* list;
    int32_t index;
};

//==============================================================================
/** "Velocity Layers": the layers of a set, without a limit, named by their position. */
class DynamicMultiSampleSetVelocityZoneList : public DynamicSizeObjectGroupBase
{
public:
    DynamicMultiSampleSetVelocityZoneList();
    ~DynamicMultiSampleSetVelocityZoneList() override;

    /** 0: no limit. */
    int32_t GetMaxNumChildren() override;

    ServerObject* CreateNewChild(int32_t index) override;
    const char* GetChildStorageTypeName() override;

    DynamicMultiSampleSetVelocityZone* GetLayer(int32_t index);
};

//==============================================================================
/** A named list of velocity layers that a sample oscillator plays, stored in the sound database
    (data type 3); it can also be copied from a single multisample's row, as a set of one layer.

    It knows whether any of its layers needs sample starts, and its edits wait, within a bound,
    until the voices of the patch that plays it have been let go.
*/
class MultiSampleSet
    : public StorableServerObject<ZelmProtocolMessage::MultiSampleSet, DatabaseObject<ServerObject>, true>
{
public:
    static constexpr int32_t multiSampleSetDataType = 3;
    static constexpr int32_t multiSampleDataType = 2;
    static constexpr int32_t sampleDataType = 1;

    /** How long each pass waits for the engine to let the patch's voices go. */
    static constexpr int voiceReleasePollMilliseconds = 24;

    MultiSampleSet();
    ~MultiSampleSet() override;

    /** {3, 2, 0}. */
    const int32_t* GetDatabaseTypes() override;

    int32_t GetStorageVersion() const override;

    /** Mode 0 copies as an undoable action. Otherwise by the row's data type: a set's row is copied,
        a multisample's row becomes one multisample layer named after the row, a sample's row or a
        row that does not exist gives false and changes nothing, any other row gives true and changes
        nothing.
    */
    bool CopyFromDatabase(int64_t rowId, ChangeMode changeMode) override;

    /** Recounts whether a layer needs sample starts. */
    void SampleStatusChanged() override;

    /** At once where the set may be changed directly, or when no patch plays it or the audio side
        does not run (under the edit lock). Otherwise the engine lets the patch's voices go, pass by
        pass, for at most the engine call queue's wait limit, and the edit runs then.
    */
    void PerformEdit(const std::function<void()>& edit) override;

    void WriteToMessage(ZelmProtocolMessage::MultiSampleSet& message) override;
    void ReadFromMessage(const ZelmProtocolMessage::MultiSampleSet& message) override;

    /** True once a layer's zone needs sample starts. */
    bool NeedsSampleStarts() const { return needsSampleStarts.load(); }
    void UpdateNeedsSampleStarts();

    /** While a bank goes or sample data changes: every layer lets go of its multisamples and the
        starts held on them (MultiSampleSetVelocityZoneBase::DetachMultiSamples).
    */
    void DetachMultiSamples();

    /** Afterwards: every layer resolves its multisamples anew and takes their starts again for the
        patch that plays it (a forced acquisition).
    */
    void ResolveMultiSamplesAgain();

    StringParameter& GetNameParameter() { return name; }
    DynamicMultiSampleSetVelocityZoneList& GetVelocityLayers() { return layers; }

private:
    /** Type 2: one multisample layer playing the row's multisample, named after the row. */
    bool CopyFromMultiSampleRow(int64_t rowId);

    std::atomic<bool> needsSampleStarts{false};
    StringParameter name;
    DynamicMultiSampleSetVelocityZoneList layers;
};

} // namespace Corvane
