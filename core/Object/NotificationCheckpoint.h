#pragma once

#include <cstdint>

namespace Corvane
{

/** A point in a server's notification stream that the framework's object core can wait for: the
    clipboard waits on it so that the client's mirror of the objects holds a newly created child
    before the child is written. The client implements it.
*/
class NotificationCheckpoint
{
public:
    virtual ~NotificationCheckpoint() = default;

    /** Waits until the server's notifications sent so far have arrived, or the time-out passed;
        true when they arrived.
    */
    virtual bool Checkpoint(uint32_t timeoutMs) = 0;
};

} // namespace Corvane
