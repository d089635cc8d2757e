#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <type_traits>
#include <vector>

#include "Object/Loading/PoolObject.h"

namespace Corvane
{

class ObjectTree;

/** Keeps the loaded copies of database objects that several users share by row id.

    A user asks for the object of a row (GetObjectForRow) and gets it with one reference added; the
    pool creates it and has the background loader load it when it holds none for the row. When the
    last reference goes, the object stays loaded on the engine's list of idle objects, from which a
    capped pool unloads the least recently used one when it is full, or is disposed of through the
    background loader.

    Lock order: every entry point takes the engine root's edit lock before the pool's mutex, so that
    no two threads ever take the two in opposite orders.
*/
class DynamicObjectPoolBase
{
public:
    DynamicObjectPoolBase(const char* name, ObjectTree* context);

    /** Releases the kept objects and disposes of every pooled object through the background
        loader, under the edit lock.
    */
    virtual ~DynamicObjectPoolBase();

    /** Called when the last reference of an object went; with unload the object is returned (and
        unloaded), otherwise it stays pooled as an idle object. An object that no longer stands for
        its row is deleted. True when the object left the pool.
    */
    virtual bool ReleaseObject(PoolObject* object, bool unload);

    /** The factory of the pool's objects. */
    virtual PoolObject* CreateObject() = 0;

    //==============================================================================
    /** The object of a row with one reference added (release it with PoolObject::Release); null when
        none could be created. A listener given is told about the object's load.
    */
    PoolObject* GetObjectForRow(int64_t row, int32_t loadType, PoolObject::LoadStatusListener* listener);

    /** Makes sure the row's object exists and is queued for loading, without taking a reference. */
    void PreloadRow(int64_t row);

    bool IsObjectForRow(PoolObject* object);
    bool ContainsRow(int64_t row);

    /** Makes the object the entry of the new row (replacing any entry there) instead of the old. */
    void RekeyObject(PoolObject* object, int64_t oldRow, int64_t newRow);

    /** Removes the object from the pool and has the background loader unload it. */
    void ReturnObject(PoolObject* object);

    /** Removes the object from the pool; it lives on outside it. */
    void DetachObject(PoolObject* object);

    /** The entry of a row, without locking and without a reference. */
    PoolObject* FindObjectForRow(int64_t row);

    /** Holds a reference to an object until it is replaced or the pool goes. */
    void AddKeptObject(PoolObject* object);
    void ReplaceKeptObject(PoolObject* oldObject, PoolObject* newObject);

    //==============================================================================
    const char* GetName() const { return name; }
    ObjectTree* GetObjectTree() const { return context; }
    std::recursive_mutex& GetMutex() { return mutex; }

    int32_t GetMaxObjects() const { return maxObjects; }
    void SetMaxObjects(int32_t limit) { maxObjects = limit; }
    size_t GetNumObjects();

protected:
    /** Marks the object not loaded and queues it to load its row again. */
    void ReloadObject(PoolObject* object);

private:
    PoolObject* CreatePoolObject(int64_t row);
    void QueueLoad(PoolObject* object, int32_t loadType);

    /** Withdraws one load request of the object; unloads it when its unloadOnCancel flag is set. */
    void CancelLoad(PoolObject* object);

    const char* name;
    ObjectTree* context;
    std::map<int64_t, PoolObject*> objectsByRow;
    std::recursive_mutex mutex;
    int32_t maxObjects = 0;
    std::vector<PoolObject*> keptObjects;

    DynamicObjectPoolBase(const DynamicObjectPoolBase&) = delete;
    DynamicObjectPoolBase& operator=(const DynamicObjectPoolBase&) = delete;
};

//==============================================================================
/** A pool of objects of class T (a PoolObject), each constructed with GetNewObjectName; a T that
    wants an engine root first gets none here (pools of such objects bind their own root).
*/
template <typename T> class DynamicObjectPool : public DynamicObjectPoolBase
{
public:
    using DynamicObjectPoolBase::DynamicObjectPoolBase;

    PoolObject* CreateObject() override
    {
        if constexpr (std::is_constructible_v<T, const char*>)
            return new T(GetNewObjectName());
        else
            return new T(nullptr, GetNewObjectName());
    }

    virtual const char* GetNewObjectName() { return "Pool Object"; }
};

} // namespace Corvane
