/*
 * Keeps a map from row id to the shared loaded object, guarded by a recursive mutex, and hands
 * loading, cancelling and unloading to the background loader that the tree's services offer, with
 * the pool manager tracking objects nobody references. Entry points take EditLockIfAny before the
 * pool mutex. Objects enter through CreatePoolObject, leave through ReturnObject, DetachObject or
 * ReleaseObject, and move between rows through RekeyObject. The destructor withdraws loads,
 * releases kept objects, cancels every remaining entry with unloadOnCancel set and waits until the
 * loader holds none of the pool's objects.
 */
#include "Object/Pools/DynamicObjectPoolBase.h"

#include "Object/EditLockIfAny.h"
#include "Object/Loading/BackgroundLoader.h"
#include "Object/ObjectServices.h"
#include "Object/Pools/DynamicObjectPoolManager.h"

#include <algorithm>

namespace Corvane
{

namespace
{

// Both lookups give null when the tree has no services, so every caller must cope with a missing
// loader or manager.
BackgroundLoader* GetLoader(ObjectTree* context)
{
    ObjectServices* services = ObjectServicesOf(context);
    return services != nullptr ? services->GetBackgroundLoader() : nullptr;
}

DynamicObjectPoolManager* GetPoolManager(ObjectTree* context)
{
    ObjectServices* services = ObjectServicesOf(context);
    return services != nullptr ? services->GetDynamicObjectPoolManager() : nullptr;
}

} // namespace

DynamicObjectPoolBase::DynamicObjectPoolBase(const char* poolName, ObjectTree* objectTree)
    : name(poolName)
    , context(objectTree)
{
}

DynamicObjectPoolBase::~DynamicObjectPoolBase()
{
    // No load may reach an object after the pool is gone: the objects' queued requests are
    // withdrawn and a load in progress is cancelled and waited for, without the edit lock, which
    // the load's progress reports take.
    if (BackgroundLoader* loader = GetLoader(context))
    {
        // A snapshot taken under the mutex, so that the cancels and the sleeping waits below run
        // without holding it.
        std::vector<PoolObject*> objects;
        {
            std::lock_guard guard(mutex);
            for (const auto& [row, object] : objectsByRow)
                objects.push_back(object);
        }
        for (PoolObject* object : objects)
        {
            loader->CancelLoad(object, true);
            // Polls every millisecond until the loader is no longer working on this object.
            while (loader->IsCurrentObject(object))
                Thread::Sleep(1);
        }
    }

    {
        EditLockIfAny editLock(context);
        // Drops the references that AddKeptObject took.
        for (PoolObject* object : keptObjects)
            object->Release(true);
        keptObjects.clear();
    }

    // An object that the loader holds at this moment is unloaded by the loader, under the edit lock,
    // and reaches its pool as it goes: the pool waits for that without holding the lock.
    BackgroundLoader* loader = GetLoader(context);
    // One entry at a time: it is taken out of the map under the mutex and cancelled outside it.
    // Setting unloadOnCancel first makes the cancel end in an unload, whether the loader does it
    // or CancelLoad does it itself.
    for (;;)
    {
        PoolObject* object;
        {
            std::lock_guard guard(mutex);
            if (objectsByRow.empty())
                break;
            auto first = objectsByRow.begin();
            object = first->second;
            object->SetUnloadOnCancel(true);
            objectsByRow.erase(first);
        }
        CancelLoad(object);
    }

    // Also an object that no row stands for any more (replaced, re-keyed) may still be unloading.
    while (loader != nullptr && loader->HoldsObjectOf(this))
        Thread::Sleep(1);
}

size_t DynamicObjectPoolBase::GetNumObjects()
{
    std::lock_guard guard(mutex);
    return objectsByRow.size();
}

//==============================================================================
void DynamicObjectPoolBase::QueueLoad(PoolObject* object, int32_t loadType)
{
    if (BackgroundLoader* loader = GetLoader(context))
        loader->QueueLoad(object, loadType);
}

void DynamicObjectPoolBase::ReloadObject(PoolObject* object)
{
    object->NotifyLoadStatus(PoolObject::NotLoaded);
    QueueLoad(object, BackgroundLoader::queueLoad);
}

// With no loader, the object is unloaded here only if its unloadOnCancel flag was set, and
// TakeUnloadOnCancel is asked for it once per cancel.
void DynamicObjectPoolBase::CancelLoad(PoolObject* object)
{
    if (BackgroundLoader* loader = GetLoader(context))
    {
        loader->CancelLoad(object, false);
    }
    else if (object->TakeUnloadOnCancel())
    {
        // As the loader unloads: under the edit lock.
        EditLockIfAny editLock(context);
        object->Unload();
    }
}

// Called with the pool mutex held. A maxObjects of 0 means no cap. With a cap of 4 and 4 entries,
// the manager is asked to unload one idle object of this pool, and the new object is added anyway,
// so the map can briefly hold 5.
PoolObject* DynamicObjectPoolBase::CreatePoolObject(int64_t row)
{
    if (maxObjects != 0 && objectsByRow.size() >= static_cast<size_t>(maxObjects))
        if (DynamicObjectPoolManager* manager = GetPoolManager(context))
            manager->UnloadOne(this); // the new object comes even when nothing could go

    PoolObject* object = CreateObject();
    if (object == nullptr)
        return nullptr;
    // The row and the pool are set before OnCreated runs, so it already sees both.
    object->rowId.store(row);
    object->pool = this;
    object->OnCreated();
    objectsByRow[row] = object;
    return object;
}

PoolObject* DynamicObjectPoolBase::GetObjectForRow(int64_t row, int32_t loadType,
                                                   PoolObject::LoadStatusListener* listener)
{
    EditLockIfAny editLock(context);
    std::lock_guard guard(mutex);

    PoolObject* object = nullptr;
    auto found = objectsByRow.find(row);
    // A null entry counts as absent and is replaced by a new object.
    if (found != objectsByRow.end() && found->second != nullptr)
    {
        object = found->second;
        // The object is about to gain a reference, so it leaves the manager's idle objects. It is
        // queued again only when it is not already loaded.
        if (DynamicObjectPoolManager* manager = GetPoolManager(context))
            manager->Remove(object);
        if (loadType != BackgroundLoader::noLoad && object->GetLoadStatus() != PoolObject::Loaded)
            QueueLoad(object, loadType);
    }
    else
    {
        object = CreatePoolObject(row);
        if (object == nullptr)
            return nullptr;
        if (loadType != BackgroundLoader::noLoad)
            QueueLoad(object, loadType);
    }

    // Each call adds exactly one reference, whether the object was found or created. The listener
    // watches only objects still loading.
    object->Retain();
    if (listener != nullptr && object->GetLoadStatus() != PoolObject::Loaded)
        listener->WatchObject(object);
    return object;
}

void DynamicObjectPoolBase::PreloadRow(int64_t row)
{
    EditLockIfAny editLock(context);
    std::lock_guard guard(mutex);

    PoolObject* object = FindObjectForRow(row);
    if (object == nullptr)
    {
        object = CreatePoolObject(row);
        if (object == nullptr)
            return;
        QueueLoad(object, BackgroundLoader::queueLoad);
    }
    // No reference is taken, so an unreferenced object goes to the manager through MarkUsed, as
    // ReleaseObject does for idle ones.
    if (object->GetPoolReferenceCount() == 0)
        if (DynamicObjectPoolManager* manager = GetPoolManager(context))
            manager->MarkUsed(object);
}

bool DynamicObjectPoolBase::IsObjectForRow(PoolObject* object)
{
    std::lock_guard guard(mutex);
    auto found = objectsByRow.find(object->GetDatabaseRow());
    return found != objectsByRow.end() && found->second == object;
}

bool DynamicObjectPoolBase::ContainsRow(int64_t row)
{
    std::lock_guard guard(mutex);
    return objectsByRow.count(row) != 0;
}

// For example, with the object at row 5 and another object at row 9, rekeying 5 to 9 erases row 5
// and maps row 9 to the object. The old row-9 object is displaced and leaves the manager.
void DynamicObjectPoolBase::RekeyObject(PoolObject* object, int64_t oldRow, int64_t newRow)
{
    EditLockIfAny editLock(context);
    PoolObject* displaced = nullptr;
    {
        std::lock_guard guard(mutex);
        // The old row is erased only while it still maps to this object, so a different object
        // already there keeps its row.
        if (FindObjectForRow(oldRow) == object)
            objectsByRow.erase(oldRow);
        PoolObject*& entry = objectsByRow[newRow];
        if (entry != nullptr && entry != object)
            displaced = entry;
        entry = object;
        if (displaced != nullptr)
            if (DynamicObjectPoolManager* manager = GetPoolManager(context))
                manager->Remove(displaced);
    }

    // The entry it replaces stands for nothing any more: an unused one goes now, a used one when its
    // last user releases it.
    if (displaced != nullptr && displaced->GetPoolReferenceCount() == 0)
    {
        displaced->SetUnloadOnCancel(true);
        CancelLoad(displaced);
    }
}

// The caller must hold the pool mutex.
PoolObject* DynamicObjectPoolBase::FindObjectForRow(int64_t row)
{
    auto found = objectsByRow.find(row);
    return found != objectsByRow.end() ? found->second : nullptr;
}

//==============================================================================
bool DynamicObjectPoolBase::ReleaseObject(PoolObject* object, bool unload)
{
    EditLockIfAny editLock(context);
    std::unique_lock guard(mutex);

    // The object still stands for its row, so it stays pooled unless unload is asked for.
    if (FindObjectForRow(object->GetDatabaseRow()) == object)
    {
        if (unload)
        {
            // The mutex is dropped so that ReturnObject's CancelLoad runs without it. The edit
            // lock stays held, and ReturnObject takes it again re-entrantly.
            guard.unlock();
            ReturnObject(object);
            return true;
        }
        if (DynamicObjectPoolManager* manager = GetPoolManager(context))
            manager->MarkUsed(object);
        return false;
    }

    // Detached or replaced: nothing stands for it any more.
    if (BackgroundLoader* loader = GetLoader(context))
        loader->RemoveObject(object);
    delete object;
    return true;
}

void DynamicObjectPoolBase::ReturnObject(PoolObject* object)
{
    EditLockIfAny editLock(context);
    {
        std::lock_guard guard(mutex);
        // Set before the cancel so that the object is unloaded, not only withdrawn.
        object->SetUnloadOnCancel(true);
        auto found = objectsByRow.find(object->GetDatabaseRow());
        // The row is erased only if it still maps to this object, since a rekey may have put
        // another object there.
        if (found != objectsByRow.end() && found->second == object)
            objectsByRow.erase(found);
        if (DynamicObjectPoolManager* manager = GetPoolManager(context))
            manager->Remove(object);
    }
    CancelLoad(object);
}

void DynamicObjectPoolBase::DetachObject(PoolObject* object)
{
    EditLockIfAny editLock(context);
    {
        std::lock_guard guard(mutex);
        auto found = objectsByRow.find(object->GetDatabaseRow());
        if (found != objectsByRow.end() && found->second == object)
            objectsByRow.erase(found);
        if (DynamicObjectPoolManager* manager = GetPoolManager(context))
            manager->Remove(object);
    }
    // unloadOnCancel is not set here, so the object's loaded state stays with its new owner.
    if (BackgroundLoader* loader = GetLoader(context))
        loader->CancelLoad(object, false);
}

//==============================================================================
void DynamicObjectPoolBase::AddKeptObject(PoolObject* object)
{
    // A null object is ignored. Each kept object holds one reference until ReplaceKeptObject or
    // the destructor releases it.
    if (object == nullptr)
        return;
    object->Retain();
    keptObjects.push_back(object);
}

void DynamicObjectPoolBase::ReplaceKeptObject(PoolObject* oldObject, PoolObject* newObject)
{
    // Only the first matching slot is replaced. Replacing with null releases the old object and
    // removes its slot, so keptObjects shrinks by one.
    auto kept = std::find(keptObjects.begin(), keptObjects.end(), oldObject);
    if (kept == keptObjects.end())
        return;
    oldObject->Release(false);
    *kept = newObject;
    if (newObject != nullptr)
        newObject->Retain();
    else
        keptObjects.erase(kept);
}

} // namespace Corvane
