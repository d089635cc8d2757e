/*
 * Implements the multisample set, its "Velocity Layers" list and the typed slot for each layer.
 * Each slot creates a multisample or a wave-sequence zone for its type. Edits to the set go
 * through its PerformEdit, which first has the engine release the voices of the patch that plays
 * it, within a time bound. A set loads from a stored message or a database row, where a single
 * multisample's row becomes one layer. After loads and sample status changes, the set recounts
 * whether any layer needs sample starts.
 */
#include "Bank/PCM/MultiSampleSet.h"

#include "Bank/PCM/MultiSampleSetVelocityZone.h"
#include "Bank/PCM/WaveSequenceVelocityZone.h"
#include "Bank/Program/ProgramPatchBase.h"
#include "Database/SoundDatabase.pb.h"
#include "Database/SoundDatabase/SoundDatabase.h"
#include "Database/SoundLibrary/SoundLibrary.h"
#include "Engine/EngineCallQueue.h"
#include "Engine/EngineContext.h"
#include "Object/EditLockIfAny.h"
#include "Object/IndexNames.h"
#include "Parameter/Static/VoiceDescriptors.h"
#include "SubRate/Modulation/Modulators/DelayedActivationBase.h"

#include <chrono>
#include <thread>

namespace Corvane
{

namespace
{

using StoredLayer = ZelmProtocolMessage::MultiSampleSet_VelocityZone;

std::string TextOf(ServerObject& parameter)
{
    const Value value = parameter.GetValue();
    const char* text = value.GetText();
    // A parameter without text gives an empty string, so std::string is never built from a null
    // pointer.
    return text != nullptr ? text : "";
}

bool IsPlaying(ProgramPatchBase& patch)
{
    const int32_t state = patch.GetState();
    return state == DelayedActivationBase::active || state == DelayedActivationBase::deactivationPending;
}

bool HasSoundingVoices(ProgramPatchBase& patch)
{
    // Either count being non-zero keeps PerformEdit's wait going.
    return patch.GetVoiceCount() != 0 || patch.CountVoiceIndicesInUse() != 0;
}

} // namespace

DynamicMultiSampleSetVelocityZone::DynamicMultiSampleSetVelocityZone(
    DynamicMultiSampleSetVelocityZoneList* owner, const char* name, int32_t layerIndex)
    : StorableServerObject(name)
    , list(owner)
    , index(layerIndex)
{
    // Each slot starts as a multisample zone, typed through the shared velocity-zone type
    // descriptor.
    Initialise(&VoiceDescriptors::Get().velocityZoneType, multiSampleZone);
}

DynamicMultiSampleSetVelocityZone::~DynamicMultiSampleSetVelocityZone() = default;

MultiSampleSetVelocityZoneBase* DynamicMultiSampleSetVelocityZone::CreateObjectForType(int32_t type)
{
    // Only type 1 gives a wave-sequence zone, which is told the slot's index. Every other type
    // value falls back to a multisample zone.
    if (type == waveSequenceZone)
        return new WaveSequenceVelocityZone("Wave Sequence", index);
    return new MultiSampleSetVelocityZone("Multisample Velocity Zone");
}

std::string DynamicMultiSampleSetVelocityZone::GetDefaultName()
{
    MultiSampleSetVelocityZoneBase* zone = GetTypedObject();
    // Before a zone exists, the default name is empty.
    return zone != nullptr ? zone->GetNamePrefix() : std::string();
}

void DynamicMultiSampleSetVelocityZone::WriteToMessage(StoredLayer& message)
{
    if (MultiSampleSetVelocityZoneBase* zone = GetTypedObject())
        zone->WriteToMessage(message);
}

void DynamicMultiSampleSetVelocityZone::ReadFromMessage(const StoredLayer& message)
{
    // The one-of's case value becomes the type value unchanged, and is set first, so the zone that
    // reads the rest of the message is of the new type.
    typeParameter.SetValueFromStorage(Value(static_cast<int32_t>(message.zone_multisample_type_case())));
    if (MultiSampleSetVelocityZoneBase* zone = GetTypedObject())
        zone->ReadFromMessage(message);
}

void DynamicMultiSampleSetVelocityZone::PerformEdit(const std::function<void()>& edit)
{
    // Calls ServerObject's version directly, which skips any handling in the typed-object base in
    // between.
    ServerObject::PerformEdit(edit);
}

//==============================================================================
DynamicMultiSampleSetVelocityZoneList::DynamicMultiSampleSetVelocityZoneList()
    : DynamicSizeObjectGroupBase("Velocity Layers")
{
}

int32_t DynamicMultiSampleSetVelocityZoneList::GetMaxNumChildren()
{
    return 0;
}

DynamicMultiSampleSetVelocityZoneList::~DynamicMultiSampleSetVelocityZoneList()
{
    // The layers reach back into the list while they go.
    SetNumChildren(0);
}

ServerObject* DynamicMultiSampleSetVelocityZoneList::CreateNewChild(int32_t index)
{
    return new DynamicMultiSampleSetVelocityZone(this, GetIndexName(index), index);
}

const char* DynamicMultiSampleSetVelocityZoneList::GetChildStorageTypeName()
{
    // Children are stored under the protobuf message name of a velocity zone.
    return StoredLayer::descriptor()->name().c_str();
}

DynamicMultiSampleSetVelocityZone* DynamicMultiSampleSetVelocityZoneList::GetLayer(int32_t index)
{
    // Indices outside the list give null instead of reaching GetChild.
    if (index < 0 || index >= GetNumChildren())
        return nullptr;
    return static_cast<DynamicMultiSampleSetVelocityZone*>(GetChild(index));
}

//==============================================================================
MultiSampleSet::MultiSampleSet()
    : StorableServerObject("MultiSample Set")
{
    // A new set is named "Unnamed" until a load or an edit names it.
    AddParameter(name, "Name", &GetNameStringParameterDescriptor(), Value(std::string("Unnamed")));
    AddChild(&layers);
}

MultiSampleSet::~MultiSampleSet()
{
    // The layers are removed here, while the set's other members still exist.
    layers.SetNumChildren(0);
}

const int32_t* MultiSampleSet::GetDatabaseTypes()
{
    static const int32_t types[] = {multiSampleSetDataType, multiSampleDataType, 0};
    return types;
}

int32_t MultiSampleSet::GetStorageVersion() const
{
    return ZelmProtocolMessage::MultiSampleSet::CURRENT_VERSION;
}

bool MultiSampleSet::CopyFromDatabase(int64_t rowId, ChangeMode changeMode)
{
    // An undoable copy goes to the base whatever the row's type.
    if (changeMode == undoableChangeMode)
        return StorableServerObject::CopyFromDatabase(rowId, undoableChangeMode);

    using Column = ZelmProtocolMessage::SoundDatabase::Column;
    SoundLibrary* library = SoundLibrary::GetInstance();
    SoundDatabase* database = library != nullptr ? library->GetDatabase() : nullptr;
    int64_t dataType = 0;
    // A row that does not exist copies nothing.
    if (database == nullptr ||
        !database->SelectInt(Column::COLUMN_ID, rowId, Column::COLUMN_DATA_TYPE, dataType, 0, 0))
        return false;

    switch (dataType)
    {
    case multiSampleSetDataType:
        return StorableServerObject::CopyFromDatabase(rowId, ServerObject::directChangeMode);
    case multiSampleDataType:
        return CopyFromMultiSampleRow(rowId);
    case sampleDataType:
        return false;
    default:
        return true;
    }
}

bool MultiSampleSet::CopyFromMultiSampleRow(int64_t rowId)
{
    DatabaseObjectStore* store = DatabaseObjectStore::GetInstance();
    ZelmProtocolMessage::SoundDatabase::Record row;
    // A missing store or an unreadable row gives false before anything changes.
    if (store == nullptr || !store->ReadRecordByRowId(rowId, row))
        return false;
    const Poco::UUID rowUuid = store->GetUuidForRowId(rowId);

    PerformEdit(
        [&]
        {
            // Emptying the list and then sizing it to one makes the single layer a new slot. It
            // therefore starts as a multisample zone, whatever the old layers were.
            layers.SetNumChildren(0);
            layers.SetNumChildren(1);
            DynamicMultiSampleSetVelocityZone* layer = layers.GetLayer(0);
            // The UUID is set only when the new layer's object really is a multisample zone.
            if (auto* zone = dynamic_cast<MultiSampleSetVelocityZone*>(layer->GetTypedObject()))
            {
                Value uuid;
                uuid.SetUuid(rowUuid);
                zone->GetMultiSampleParameter().SetValue(uuid, directChangeMode);
            }
            name.SetValue(Value(row.info().name()), directChangeMode);
        });

    // The copied-from identity, and the notification for it, change only when the row differs from
    // the one already recorded. The notification runs under the tree's edit lock where there is
    // one.
    if (rowId != GetCopiedFromDatabaseRowId())
    {
        SetCopiedFromDatabaseUuid(rowUuid);
        EditLockIfAny editLock(GetObjectTree());
        NotifyDatabaseIdChanged(false);
    }
    return true;
}

void MultiSampleSet::SampleStatusChanged()
{
    // The flag is recounted before the base handles the change, so whatever the base does sees the
    // current value.
    UpdateNeedsSampleStarts();
    StorableServerObject::SampleStatusChanged();
}

void MultiSampleSet::UpdateNeedsSampleStarts()
{
    bool needs = false;
    const int32_t count = layers.GetNumChildren();
    // The scan stops at the first zone that needs starts. Layers without a zone count as not
    // needing them, and with no layers the flag becomes false.
    for (int32_t i = 0; i < count && !needs; ++i)
        if (DynamicMultiSampleSetVelocityZone* layer = layers.GetLayer(i))
            if (MultiSampleSetVelocityZoneBase* zone = layer->GetTypedObject())
                needs = zone->NeedsSampleStarts();
    needsSampleStarts.store(needs);
}

void MultiSampleSet::DetachMultiSamples()
{
    const int32_t count = layers.GetNumChildren();
    for (int32_t i = 0; i < count; ++i)
        if (DynamicMultiSampleSetVelocityZone* layer = layers.GetLayer(i))
            if (MultiSampleSetVelocityZoneBase* zone = layer->GetTypedObject())
                zone->DetachMultiSamples();
}

void MultiSampleSet::ResolveMultiSamplesAgain()
{
    const int32_t count = layers.GetNumChildren();
    for (int32_t i = 0; i < count; ++i)
        if (DynamicMultiSampleSetVelocityZone* layer = layers.GetLayer(i))
            if (MultiSampleSetVelocityZoneBase* zone = layer->GetTypedObject())
                zone->AcquireSampleStarts(nullptr, true);
    UpdateNeedsSampleStarts();
}

void MultiSampleSet::PerformEdit(const std::function<void()>& edit)
{
    // Where the set may be changed directly, the edit runs with no lock and no wait.
    if (CanModifyDirectly())
    {
        edit();
        return;
    }
    EngineContext* context = EngineContextOf(GetObjectTree());
    auto* patch = dynamic_cast<ProgramPatchBase*>(GetEnclosingPatch());
    EngineCallQueue* calls = context != nullptr ? context->GetEngineCallQueue() : nullptr;
    // Nobody would let the voices go: the edit is made now, under the edit lock.
    if (patch == nullptr || calls == nullptr || !context->IsAudioLive())
    {
        EditLockIfAny editLock(context);
        edit();
        return;
    }

    // The engine counter is raised for the whole wait and the edit. The guard lowers it on every
    // way out, an exception from the edit included.
    AddToEngineCounter(1);
    struct CounterGuard
    {
        MultiSampleSet& set;
        ~CounterGuard() { set.AddToEngineCounter(-1); }
    } counterGuard{*this};

    // The wait is bounded by the queue's wait limit in milliseconds. With a limit of 48 and the 24
    // ms poll, roughly two passes run before the edit goes ahead, voices or not.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(calls->GetWaitLimit());
    while (HasSoundingVoices(*patch) && std::chrono::steady_clock::now() < deadline)
    {
        // Each pass asks the engine thread for a quick release, which happens only if the patch
        // still plays when the call runs there.
        calls->CallOnEngineThread(
            [patch]
            {
                if (IsPlaying(*patch))
                    patch->QuickReleaseVoices();
            });
        std::this_thread::sleep_for(std::chrono::milliseconds(voiceReleasePollMilliseconds));
    }
    // After the voices are gone, or once the deadline passes with voices still counted, the edit
    // goes through the base's PerformEdit.
    StorableServerObject::PerformEdit(edit);
}

//==============================================================================
void MultiSampleSet::WriteToMessage(ZelmProtocolMessage::MultiSampleSet& message)
{
    // A layer whose slot is null is left out, so the stored list can be shorter than the layer
    // count.
    message.set_name(TextOf(name));
    const int32_t count = layers.GetNumChildren();
    for (int32_t i = 0; i < count; ++i)
        if (DynamicMultiSampleSetVelocityZone* layer = layers.GetLayer(i))
            layer->WriteToMessage(*message.add_velocity_zone());
    GetCopiedFromUuidBytes(*message.mutable_copied_from_uuid());
}

void MultiSampleSet::ReadFromMessage(const ZelmProtocolMessage::MultiSampleSet& message)
{
    name.SetValue(Value(message.name()), directChangeMode);
    // The layer count is set to the message's count first, so each stored zone reads into an
    // existing slot.
    layers.SetNumChildren(message.velocity_zone_size());
    for (int32_t i = 0; i < message.velocity_zone_size(); ++i)
        if (DynamicMultiSampleSetVelocityZone* layer = layers.GetLayer(i))
            layer->ReadFromMessage(message.velocity_zone(i));
    // The row id is taken from the stored copied-from UUID, and the needs flag is recounted once
    // every layer has been read.
    UpdateRowIdFromUuid(message.copied_from_uuid());
    UpdateNeedsSampleStarts();
}

} // namespace Corvane
