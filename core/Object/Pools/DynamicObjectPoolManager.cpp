/*
 * Keeps the idle pool objects in a doubly linked list threaded through each PoolObject's own
 * idlePrevious, idleNext and idleLinked fields, with the least recently used at head and the most
 * recent at tail. MarkUsed moves an object to the tail, and Remove takes it out. UnloadOne and
 * UnloadAll walk from the head and hand objects back to their pools. Every public method holds the
 * tree's edit lock, which is the list's only guard.
 */
#include "Object/Pools/DynamicObjectPoolManager.h"

#include "Object/Loading/BackgroundLoader.h"
#include "Object/Loading/PoolObject.h"
#include "Object/ObjectServices.h"
#include "Object/ObjectTree.h"

namespace Corvane
{

DynamicObjectPoolManager::DynamicObjectPoolManager(ObjectTree* objectTree)
    : context(objectTree)
{
}

DynamicObjectPoolManager::~DynamicObjectPoolManager()
{
    UnloadAll();
}

void DynamicObjectPoolManager::Unlink(PoolObject* object)
{
    // Returning early for an unlinked object is what lets MarkUsed use the same path for an object
    // that is new to the list and for one already in it.
    if (!object->idleLinked)
        return;
    if (object->idlePrevious != nullptr)
        object->idlePrevious->idleNext = object->idleNext;
    else
        head = object->idleNext;
    if (object->idleNext != nullptr)
        object->idleNext->idlePrevious = object->idlePrevious;
    else
        tail = object->idlePrevious;
    // The links are cleared so that a later append cannot carry stale neighbours from the object's
    // old place.
    object->idlePrevious = nullptr;
    object->idleNext = nullptr;
    object->idleLinked = false;
}

void DynamicObjectPoolManager::MarkUsed(PoolObject* object)
{
    ObjectTree::EditLock editLock(*context);
    Unlink(object);
    object->idlePrevious = tail;
    if (tail != nullptr)
        tail->idleNext = object;
    else
        head = object;
    tail = object;
    object->idleLinked = true;
}

void DynamicObjectPoolManager::Remove(PoolObject* object)
{
    ObjectTree::EditLock editLock(*context);
    Unlink(object);
}

bool DynamicObjectPoolManager::UnloadOne(DynamicObjectPoolBase* pool)
{
    ObjectTree::EditLock editLock(*context);
    const ObjectServices* services = ObjectServicesOf(context);
    BackgroundLoader* loader = services != nullptr ? services->GetBackgroundLoader() : nullptr;
    // The walk starts at the head, so the first object that matches is the least recently used
    // one.
    for (PoolObject* object = head; object != nullptr; object = object->idleNext)
    {
        if (pool != nullptr && object->GetPool() != pool)
            continue;
        if (loader != nullptr && loader->IsCurrentObject(object))
            continue;
        // Unlink clears idleNext, so the loop cannot continue past this object; it returns after
        // unloading exactly one.
        Unlink(object);
        object->ReturnToPool();
        return true;
    }
    return false;
}

void DynamicObjectPoolManager::UnloadAll()
{
    ObjectTree::EditLock editLock(*context);
    // Always the head of the moment: an object that goes may release others, which join at the end.
    while (PoolObject* object = head)
    {
        Unlink(object);
        object->ReturnToPool();
    }
}

bool DynamicObjectPoolManager::IsIdle(PoolObject* object)
{
    ObjectTree::EditLock editLock(*context);
    return object->idleLinked;
}

int DynamicObjectPoolManager::GetNumIdle()
{
    ObjectTree::EditLock editLock(*context);
    int count = 0;
    // The list keeps no count, so each call walks the whole list.
    for (PoolObject* object = head; object != nullptr; object = object->idleNext)
        ++count;
    return count;
}

} // namespace Corvane
