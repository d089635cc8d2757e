// The shutdown registry: process-wide singletons that are deleted in order when the program ends.

#pragma once

#include <cstdint>
#include <list>

#include <boost/thread/recursive_mutex.hpp>

namespace Corvane
{
/** Base class of a process-wide singleton that must be deleted at shutdown.

    Constructing an object of a derived class enters it in one process-wide registry and destroying it
    removes it; DeleteAll deletes whatever is still registered, oldest first. Derive from it beside the
    class's other bases; the registry deletes the whole object through this base.
*/
class DeletedAtShutdown
{
public:
    virtual ~DeletedAtShutdown();

    /** Deletes every registered object, oldest first, until none is left (objects registered while
        it runs are deleted too), then the registry itself; the next registration makes a new one.
        The registry's lock is not held while an object is deleted. Call it at the end of a
        shutdown, never while another thread may still register objects once it returns.
    */
    static void DeleteAll();

    /** The number of objects registered now. */
    static std::uint64_t GetNumRegistered();

protected:
    DeletedAtShutdown();

    DeletedAtShutdown(const DeletedAtShutdown&) = delete;
    DeletedAtShutdown& operator=(const DeletedAtShutdown&) = delete;

private:
    struct Registry
    {
        std::list<DeletedAtShutdown*> entries; // in order of registration, oldest at the front
        std::uint64_t count = 0;
        boost::recursive_mutex lock;
    };

    static Registry& GetRegistry();

    static Registry* registry;
};
} // namespace Corvane
