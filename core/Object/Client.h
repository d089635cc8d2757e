#pragma once

#include <cstdint>

namespace Corvane
{

/** An application's connection to an instrument's server, as the framework's object core uses it:
    the clipboard waits on it so that the client's mirror of the objects holds a newly created child
    before the child is written.
*/
class Client
{
public:
    virtual ~Client() = default;

    /** Waits until the server's notifications sent so far have arrived, or the time-out passed;
        true when they arrived.
    */
    virtual bool Checkpoint(int32_t timeoutMs) = 0;
};

} // namespace Corvane
