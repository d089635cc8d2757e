#pragma once

#include "Object/Threads/DeletedAtShutdown.h"
#include "Object/ObjectMap.h"

namespace Corvane
{

class ServerObject;

/** The process-wide registry of every live server object by id.

    A server object enters itself when it is constructed and leaves when it starts being taken apart
    (before the first of its parts goes). Whoever holds only an id (a queued edit, a remote client's
    request, an undo action) asks the map whether the object still exists, under its lock:

    @code
    auto lock = CurrentObjectMap::GetInstance()->Lock();
    if (ServerObject* object = CurrentObjectMap::GetInstance()->FindObject(id))
        ... // object stays alive while the lock is held
    @endcode

    Lock order: the engine root's edit lock first, this map's mutex second.
*/
class CurrentObjectMap : public ObjectMap<ServerObject>, public DeletedAtShutdown
{
public:
    /** The instance, created on first use and deleted by the shutdown registry. */
    static CurrentObjectMap* GetInstance();

    /** Clears the process-wide pointer when it points here; registered objects are not touched. */
    virtual ~CurrentObjectMap();

    /** The object with that id, or null when there is none (any more) or when it is part of an
        object that is being taken apart (ServerObject::IsBeingTakenApart): an object's parts leave
        with it, though each keeps its own entry until its own destruction.
    */
    ServerObject* FindObject(int64_t objectId);

private:
    CurrentObjectMap() = default;
};

} // namespace Corvane
