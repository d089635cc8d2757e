#pragma once

namespace Corvane
{

class DynamicObjectPoolBase;
class ObjectTree;
class PoolObject;

/** The engine root's list of idle pool objects (loaded, pooled, unreferenced), least recently used
    first, from which a capped pool unloads one when it is full, and which is emptied when a sample
    collection goes (PoolManagerLibraryListener tells it). Every operation runs under the engine
    root's edit lock, which it takes itself (re-entrant for a caller that holds it).
*/
class DynamicObjectPoolManager
{
public:
    explicit DynamicObjectPoolManager(ObjectTree* context);

    /** Hands every idle object left back to its pool. */
    ~DynamicObjectPoolManager();

    /** Unlinks the object and appends it at the recent end. */
    void MarkUsed(PoolObject* object);

    /** Unlinks the object; an object that is not linked stays unchanged. */
    void Remove(PoolObject* object);

    /** Returns to its pool the least recently used idle object of the pool (null: of any pool) that
        the background loader is not loading; false when there is none.
    */
    bool UnloadOne(DynamicObjectPoolBase* pool);

    /** Returns every idle object to its pool, least recently used first. */
    void UnloadAll();

    /** The idle objects, least recently used first; for tests and diagnostics. */
    bool IsIdle(PoolObject* object);
    int GetNumIdle();

private:
    void Unlink(PoolObject* object);

    ObjectTree* context;
    PoolObject* head = nullptr;
    PoolObject* tail = nullptr;
};

} // namespace Corvane
