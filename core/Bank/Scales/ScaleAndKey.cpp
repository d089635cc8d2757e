/*
 * Holds a scale choice as a database UUID plus a base key, and a pointer to the loaded Scale that
 * the UUID resolves to. Each change of the UUID resolves it again through the database store and
 * the scale pool. The pointer is swapped under engine synchronisation, and the former scale is
 * released afterwards. GetPitchOffset reads the pointer to map a note. With persistGlobally set, a
 * change of either parameter schedules a write of the global settings.
 */
#include "Bank/Scales/ScaleAndKey.h"

#include "Bank/ModelServices.h"
#include "Bank/Scales/Scale.h"
#include "Bank/Scales/ScalePool.h"
#include "Database/Selector/DatabaseUuidSelectorParameterDescriptor.h"
#include "Engine/Engine.h"
#include "Engine/EngineContext.h"
#include "Object/DatabaseObjectStore.h"
#include "Object/EditLockIfAny.h"
#include "Object/Loading/BackgroundLoader.h"
#include "Object/Storable/Uuid.h"
#include "Parameter/Static/SharedDescriptors.h"

namespace Corvane
{

namespace
{

void LetGo(Scale* scale)
{
    // Gives back the pool reference taken when the scale was resolved; null means nothing was
    // resolved.
    if (scale != nullptr)
        static_cast<PoolObject*>(scale)->Release(false);
}

} // namespace

ScaleAndKey::ScaleAndKey(const char* name, bool persistGloballyFlag)
    : StorableServerObject(name)
    , persistGlobally(persistGloballyFlag)
{
    Value nil;
    nil.SetUuid(Poco::UUID::null());
    AddParameter(scaleId, "Scale Id",
                 DatabaseUuidSelectorParameterDescriptor::GetForDataType(Scale::dataType), nil);
    AddParameter(baseKey, "Base Key", &SharedDescriptors::Get().keySignature, Value(0));
}

ScaleAndKey::~ScaleAndKey()
{
    // Clearing the pointer before the release leaves no reader holding a scale that has been given
    // back.
    LetGo(resolvedScale.exchange(nullptr));
}

void ScaleAndKey::WriteToMessage(ZelmProtocolMessage::ScaleAndKey& message)
{
    Uuid::ToBytes(scaleId.GetValue().GetUuid(), *message.mutable_scale_uuid());
    baseKey.CopyToIntParameterMessage(*message.mutable_base_key());
}

void ScaleAndKey::ReadFromMessage(const ZelmProtocolMessage::ScaleAndKey& message)
{
    Poco::UUID uuid;
    // A UUID that is not exactly 16 bytes, or cannot be parsed, becomes the null UUID, which
    // selects no scale.
    if (message.scale_uuid().size() != 16 || !Uuid::FromBytes(message.scale_uuid(), uuid))
        uuid = Poco::UUID::null();
    Value value;
    value.SetUuid(uuid);
    scaleId.SetValue(value, directChangeMode);
    baseKey.CopyFromIntParameterMessage(message.base_key());
}

void ScaleAndKey::ChildValueChanged(Object* child, ChangeMode changeMode)
{
    StorableServerObject::ChildValueChanged(child, changeMode);
    if (child == &scaleId)
        ResolveScale();
    if (persistGlobally && (child == &scaleId || child == &baseKey))
        if (EngineContext* context = EngineContextOf(GetObjectTree());
            context != nullptr && context->GetEngine() != nullptr)
            context->GetEngine()->ScheduleGlobalSettingsWrite();
}

void ScaleAndKey::ResolveScale()
{
    EngineContext* context = EngineContextOf(GetObjectTree());
    EditLockIfAny editLock(context);

    Scale* found = nullptr;
    const Poco::UUID uuid = scaleId.GetValue().GetUuid();
    DatabaseObjectStore* store = DatabaseObjectStore::GetInstance();
    ScalePool* pool = ScalePoolOf(context);
    int64_t row = 0;
    if (!uuid.isNull() && store != nullptr && pool != nullptr)
        store->FindRowIdForUuid(uuid, row);
    // Row stays 0 for a null UUID, a missing store or pool, or an unknown UUID, and the entry then
    // resolves to no scale.
    if (row != 0)
        if (PoolObject* object = pool->GetObjectForRow(row, BackgroundLoader::synchronousLoad, nullptr))
        {
            found = static_cast<Scale*>(object);
            // The load is synchronous, so the scale is ready when it is stored.
            found->SetDatabaseRowId(row);
        }

    // Voices read the entry's scale on the engine thread: the pointer changes between blocks, and the
    // previous scale is let go only afterwards.
    Scale* previous = nullptr;
    RunEngineSynchronised([&] { previous = resolvedScale.exchange(found); });
    LetGo(previous);
}

float ScaleAndKey::GetPitchOffset(uint8_t note)
{
    const Scale* scale = resolvedScale.load();
    const ScaleImplementationBase* implementation = scale != nullptr ? scale->GetImplementation() : nullptr;
    // Without a resolved scale, or before the scale has been read, notes keep their pitch
    // unchanged.
    if (implementation == nullptr)
        return 0.0f;
    return implementation->GetPitchOffset(note, static_cast<uint8_t>(baseKey.GetValue().GetInt()));
}

} // namespace Corvane
