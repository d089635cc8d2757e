/*
 * Provides the lazily created, process-wide id-to-object map, and hides objects that are being
 * taken apart from lookups.
 */
#include "Object/CurrentObjectMap.h"

#include "Object/ServerObject.h"
#include "Object/Threads/ShutdownSingleton.h"

namespace Corvane
{

namespace
{

ShutdownSingleton<CurrentObjectMap> currentObjectMapSingleton;

} // namespace

CurrentObjectMap* CurrentObjectMap::GetInstance()
{
    return currentObjectMapSingleton.Get([] { return new CurrentObjectMap(); });
}

CurrentObjectMap::~CurrentObjectMap()
{
    currentObjectMapSingleton.Forget(this);
}

ServerObject* CurrentObjectMap::FindObject(int64_t objectId)
{
    // Holds the map's lock across both the lookup and the teardown check.
    const auto scoped = Lock();
    ServerObject* object = ObjectMap::FindObject(objectId);
    return object != nullptr && !object->IsBeingTakenApart() ? object : nullptr;
}

} // namespace Corvane
