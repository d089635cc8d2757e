#pragma once

#include <functional>

namespace Corvane
{

/** The engine's queue of background tasks as the sound model reaches it: work that must leave the
    calling thread (a timer's, a client's) but need not run on the engine thread, such as loading a
    selected performance. The engine's "Engine BG Task" thread runs the tasks one at a time, in the
    order they were posted.
*/
class BackgroundTaskQueue
{
public:
    virtual ~BackgroundTaskQueue() = default;

    /** Queues the task; it runs later on the background task thread. */
    virtual void Post(std::function<void()> task) = 0;
};

} // namespace Corvane
