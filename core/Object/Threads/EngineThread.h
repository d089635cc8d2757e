#pragma once

#include <functional>

namespace Corvane
{

/** The object model's way to the engine thread, which runs the engine's blocks. The engine's call
    queue implements it (EngineCallQueue, which says how calls wait and when they run directly); the
    engine root hands it to the object tree (ObjectTree::GetEngineThread).
*/
class EngineThread
{
public:
    virtual ~EngineThread() = default;

    /** Has the closure run on the engine thread and returns after it ran. */
    virtual void CallOnEngineThread(const std::function<void()>& closure) = 0;

    /** Runs the closure on the calling thread after the pending calls have run, holding the queue. */
    virtual void CallLocked(const std::function<void()>& closure) = 0;

    /** Runs the closure directly when the engine thread does not take calls; false otherwise. */
    virtual bool TryCallDirect(const std::function<void()>& closure) = 0;
};

} // namespace Corvane
