#pragma once

#include "API/Client/Client.h"
#include "API/Message/ObjectMessages.zmqrpc.h"

#include <exception>
#include <memory>

namespace Corvane
{

/** One synchronous call of the object service with the client's deadline: false when there is no
    connection or the call threw. The response's result is the caller's to read.
*/
template <typename Call> bool CallObjectService(Client& client, Call&& call)
{
    try
    {
        const std::shared_ptr<Client::Stubs> stubs = client.GetStubs();
        if (stubs == nullptr)
            return false;
        call(*stubs->objectService, client.callDeadlineMs);
        return true;
    }
    catch (const std::exception&)
    {
        return false;
    }
}

} // namespace Corvane
