#pragma once

#include "API/Client/ClientLink.h"
#include "API/Message/ObjectMessages.zmqrpc.h"

#include <exception>
#include <memory>

namespace Corvane
{

/** One synchronous call of the object service with the client's deadline: false when there is no
    connection, the client has gone or the call threw. The response's result is the caller's to read.
*/
template <typename Call> bool CallObjectService(ClientLink& link, Call&& call)
{
    try
    {
        const ClientLink::Connection connection = link.GetConnection();
        if (!connection)
            return false;
        call(*connection.stubs->objectService, connection.callDeadlineMs);
        return true;
    }
    catch (const std::exception&)
    {
        return false;
    }
}

} // namespace Corvane
