#pragma once

#include "Object/Threads/DeletedAtShutdown.h"
#include "Object/ObjectMap.h"

namespace Corvane
{

class ServerObject;

/** The process-wide registry of every live server object by id.

    A server object enters itself when it is constructed and leaves when it is destroyed. Whoever
    holds only an id (a queued edit, a remote client's request, an undo action) asks the map whether
    the object still exists, under its lock:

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

private:
    CurrentObjectMap() = default;
};

} // namespace Corvane
