#pragma once

#include <cstdint>
#include <map>
#include <mutex>

namespace Corvane
{

/** A registry of live objects by id. Ids are handed out in registration order from 2 on and never
    reused, so 0 and 1 never name an object.

    The recursive mutex guards the map: whoever looks an object up and then uses it holds Lock() for
    as long as it uses it, and an object's destructor takes the same mutex to leave.
*/
template <typename T> class ObjectMap
{
public:
    using ScopedLock = std::unique_lock<std::recursive_mutex>;

    /** Holds the map's mutex until the returned lock is destroyed. */
    ScopedLock Lock() { return ScopedLock(lock); }

    /** Enters an object under the next id and returns that id. */
    int64_t Register(T* object)
    {
        ScopedLock scoped(lock);
        const int64_t objectId = nextId++;
        objects[objectId] = object;
        return objectId;
    }

    /** The object with that id, or null when there is none (any more). */
    T* FindObject(int64_t objectId)
    {
        ScopedLock scoped(lock);
        const auto entry = objects.find(objectId);
        return entry != objects.end() ? entry->second : nullptr;
    }

    /** Removes the entry for the id; a missing id is no error. */
    void Erase(int64_t objectId)
    {
        ScopedLock scoped(lock);
        objects.erase(objectId);
    }

    /** The id the next registration takes. */
    int64_t GetNextId()
    {
        ScopedLock scoped(lock);
        return nextId;
    }

    static constexpr int64_t firstId = 2;

private:
    std::recursive_mutex lock;
    std::map<int64_t, T*> objects;
    int64_t nextId = firstId;
};

} // namespace Corvane
