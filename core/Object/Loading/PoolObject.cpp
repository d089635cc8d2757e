#include "Object/Loading/PoolObject.h"

#include "Object/EditLockIfAny.h"
#include "Object/Files/BinaryFileRead.h"
#include "Object/ListenerList.h"
#include "Object/ObjectServices.h"
#include "Object/Pools/DynamicObjectPoolBase.h"
#include "Object/Pools/DynamicObjectPoolManager.h"
#include "Object/ServerObject.h"
#include "Parameter/Objects/ProgressItem.h"

#include <algorithm>

namespace Corvane
{

namespace
{

void SetProgressComplete(GlobalProgressItem* item)
{
    if (item != nullptr)
        item->SetValue(Value(100), ServerObject::directChangeMode);
}

void EraseFirst(std::vector<PoolObject*>& objects, PoolObject* object)
{
    const auto found = std::find(objects.begin(), objects.end(), object);
    if (found != objects.end())
        objects.erase(found);
}

} // namespace

std::mutex& PoolObject::GetLoadStatusMutex()
{
    static std::mutex mutex;
    return mutex;
}

//==============================================================================
PoolObject::PoolObject() = default;

PoolObject::~PoolObject()
{
    if (pool != nullptr)
    {
        if (ObjectServices* services = ObjectServicesOf(pool->GetObjectTree()))
            if (DynamicObjectPoolManager* manager = services->GetDynamicObjectPoolManager())
                manager->Remove(this);
    }

    // The listeners forget this object; their totals and progress stay as they were.
    BroadcastToListeners(
        [this](LoadStatusListener* listener)
        {
            std::lock_guard guard(listener->mutex);
            EraseFirst(listener->awaited, this);
        });
}

void PoolObject::OnCreated() {}

const char* PoolObject::GetPoolName()
{
    return pool != nullptr ? pool->GetName() : "";
}

ObjectTree* PoolObject::GetObjectTree()
{
    return pool != nullptr ? pool->GetObjectTree() : nullptr;
}

void PoolObject::ReturnToPool()
{
    if (pool != nullptr)
        pool->ReturnObject(this);
}

int32_t PoolObject::GetLoadSize()
{
    return 0;
}

void PoolObject::Unload()
{
    delete this;
}

//==============================================================================
template <typename Handler> void PoolObject::BroadcastToListeners(Handler handler)
{
    std::unique_lock guard(listMutex);
    // Ended under the list's mutex however the walk ends, also when a handler throws.
    const NestedListWalk<LoadStatusListener> walk(listeners, broadcastDepth, needsCompaction);
    const size_t count = listeners.size();
    for (size_t i = 0; i < count; ++i)
    {
        LoadStatusListener* listener = listeners[i];
        if (listener == nullptr)
            continue;
        // Begun under the list's mutex, so that a removal either comes first (the entry is null) or
        // waits for the callback; ended and the mutex taken again however the callback ends.
        struct Delivering
        {
            Delivering(PoolObject* from, LoadStatusListener* to, std::unique_lock<std::mutex>& held)
                : object(from)
                , listener(to)
                , lock(held)
            {
                listener->BeginDelivery(object);
                lock.unlock();
            }
            ~Delivering()
            {
                listener->EndDelivery(object);
                lock.lock();
            }
            PoolObject* object;
            LoadStatusListener* listener;
            std::unique_lock<std::mutex>& lock;
        } delivering(this, listener, guard);
        handler(listener);
    }
}

void PoolObject::AddListenerEntry(LoadStatusListener* listener)
{
    std::lock_guard guard(listMutex);
    if (std::find(listeners.begin(), listeners.end(), listener) == listeners.end())
        listeners.push_back(listener);
}

void PoolObject::RemoveLoadStatusListener(LoadStatusListener* listener)
{
    RemoveListenerEntry(listener);
    listener->AwaitDeliveries(this);
}

size_t PoolObject::GetNumListenerEntries()
{
    std::lock_guard guard(listMutex);
    return listeners.size();
}

void PoolObject::RemoveListenerEntry(LoadStatusListener* listener)
{
    std::lock_guard guard(listMutex);
    const auto found = std::find(listeners.begin(), listeners.end(), listener);
    if (found == listeners.end())
        return;
    if (broadcastDepth <= 0)
    {
        listeners.erase(found);
    }
    else
    {
        *found = nullptr;
        needsCompaction = true;
    }
}

int32_t PoolObject::DropReference()
{
    int32_t count = referenceCount.load();
    while (count > 0 && !referenceCount.compare_exchange_weak(count, count - 1))
    {
    }
    return count;
}

void PoolObject::Release(bool returnNow)
{
    if (pool == nullptr)
    {
        DropReference();
        return;
    }

    // The last reference is dropped under the pool's locks: dropped outside them, the object would
    // count as idle before its release ran, and another thread could unload it meanwhile.
    DynamicObjectPoolBase* owner = pool;
    EditLockIfAny editLock(owner->GetObjectTree());
    std::lock_guard guard(owner->GetMutex());
    if (DropReference() <= 1)
        owner->ReleaseObject(this, returnNow);
}

void PoolObject::NotifyLoadStatus(LoadStatus status)
{
    // Nobody hears of NotLoaded and Loading, so they need not wait for the mutex: unloads run
    // under the edit lock, and a listener's progress item takes the edit lock under this mutex.
    if (status <= Loading)
    {
        loadStatus.store(status);
        return;
    }

    // The status changes under the mutex, so that WatchObject either registers before it (and is
    // told below) or sees it final (and registers nothing). The listeners are told once the mutex is
    // released: a listener whose handler or progress item takes the edit lock would otherwise wait for
    // a thread that holds the edit lock and waits for this mutex (an edit that watches or loads).
    {
        std::lock_guard statusGuard(GetLoadStatusMutex());
        loadStatus.store(status);
    }

    BroadcastToListeners(
        [this, status](LoadStatusListener* listener)
        {
            // A failure is told while the listener still awaits the object: one that finds nothing
            // awaited (under its mutex) has then heard of every failure before it.
            if (status == OutOfMemory || status == Failed)
                listener->ObjectLoadFinished(this, status);
            bool nothingAwaited = false;
            {
                std::lock_guard guard(listener->mutex);
                RemoveListenerEntry(listener);
                EraseFirst(listener->awaited, this);
                if (listener->awaited.empty())
                {
                    listener->totalLoadSize = 0;
                    SetProgressComplete(listener->progressItem);
                    nothingAwaited = true;
                }
            }
            if (nothingAwaited)
                listener->AllObjectsLoaded();
        });
}

void PoolObject::ReportLoadProgress(int32_t bytes)
{
    EditLockIfAny editLock(GetObjectTree());
    BroadcastToListeners(
        [bytes](LoadStatusListener* listener)
        {
            if (listener->progressItem != nullptr)
                listener->progressItem->AddProgress(bytes);
        });
}

bool PoolObject::ReadWithLoadProgress(BinaryFileRead& file, void* buffer, int64_t length,
                                      const std::atomic<bool>& cancel)
{
    if (length < 0)
        return false;
    return file.ReadWithProgress(
        buffer, static_cast<size_t>(length),
        [this](int64_t piece) { ReportLoadProgress(static_cast<int32_t>(piece)); }, &cancel);
}

void PoolObject::SetDatabaseRow(int64_t row)
{
    const int64_t oldRow = rowId.exchange(row);
    if (pool != nullptr)
        pool->RekeyObject(this, oldRow, row);
}

bool PoolObject::IsPooledUnderRow()
{
    return pool != nullptr && pool->IsObjectForRow(this);
}

//==============================================================================
PoolObject::LoadStatusListener::~LoadStatusListener()
{
    // A callback that has just returned (a final status removes the listener itself) may still be
    // ending its delivery on another thread.
    AwaitDeliveries(nullptr);
}

void PoolObject::LoadStatusListener::AllObjectsLoaded() {}

void PoolObject::LoadStatusListener::ObjectLoadFinished(PoolObject*, LoadStatus) {}

void PoolObject::LoadStatusListener::WatchObject(PoolObject* object)
{
    std::lock_guard statusGuard(GetLoadStatusMutex());
    const LoadStatus status = object->GetLoadStatus();
    if (status == Loaded)
        return;
    if (status == OutOfMemory || status == Failed)
    {
        ObjectLoadFinished(object, status);
        return;
    }

    std::lock_guard guard(mutex);
    if (std::find(awaited.begin(), awaited.end(), object) != awaited.end())
        return;
    awaited.push_back(object);
    object->AddListenerEntry(this);
    totalLoadSize += object->GetLoadSize();
    if (progressItem != nullptr)
        progressItem->SetTotal(totalLoadSize, awaited.size() == 1);
}

void PoolObject::LoadStatusListener::StopWatchingAll()
{
    {
        std::lock_guard guard(mutex);
        while (!awaited.empty())
        {
            awaited.back()->RemoveListenerEntry(this);
            awaited.pop_back();
        }
        FinishProgress();
    }
    // Without the mutex, which a callback still running may need before it ends.
    AwaitDeliveries(nullptr);
}

void PoolObject::LoadStatusListener::Reset()
{
    awaited.clear();
    FinishProgress();
}

void PoolObject::LoadStatusListener::StopWatching(PoolObject* object)
{
    object->RemoveLoadStatusListener(this);
    EraseFirst(awaited, object);
    if (awaited.empty())
        FinishProgress();
}

void PoolObject::LoadStatusListener::FinishProgress()
{
    totalLoadSize = 0;
    SetProgressComplete(progressItem);
}

void PoolObject::LoadStatusListener::BeginDelivery(PoolObject* object)
{
    std::lock_guard guard(deliveryMutex);
    deliveries.emplace_back(object, std::this_thread::get_id());
}

void PoolObject::LoadStatusListener::EndDelivery(PoolObject* object)
{
    // Told under the mutex: once it is released, a waiting removal may let the listener go.
    std::lock_guard guard(deliveryMutex);
    deliveries.erase(
        std::find(deliveries.begin(), deliveries.end(), Delivery(object, std::this_thread::get_id())));
    deliveryEnded.notify_all();
}

void PoolObject::LoadStatusListener::AwaitDeliveries(PoolObject* object)
{
    const std::thread::id self = std::this_thread::get_id();
    std::unique_lock guard(deliveryMutex);
    deliveryEnded.wait(guard,
                       [&]
                       {
                           return std::none_of(deliveries.begin(), deliveries.end(),
                                               [&](const Delivery& delivery) {
                                                   return (object == nullptr || delivery.first == object) &&
                                                          delivery.second != self;
                                               });
                       });
}

int32_t PoolObject::LoadStatusListener::GetTotalLoadSize()
{
    std::lock_guard guard(mutex);
    return totalLoadSize;
}

size_t PoolObject::LoadStatusListener::GetNumAwaited()
{
    std::lock_guard guard(mutex);
    return awaited.size();
}

} // namespace Corvane
