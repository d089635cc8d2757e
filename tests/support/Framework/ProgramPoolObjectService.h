#pragma once

// The object service of a server that keeps a program pool, as a product's server does: the tests'
// servers register it in place of the standard one.
#include "API/Message/ObjectMessages.pb.h"
#include "API/Server/ObjectServiceImpl.h"

#include <cstdint>
#include <map>

namespace ModelTesting
{

/** The standard object service, which answers the pool's programs by their pool ids where the
    standard service answers none.
*/
class ProgramPoolObjectService : public Corvane::ObjectServiceImpl
{
public:
    ProgramPoolObjectService(Corvane::Server& owner, std::map<int64_t, Corvane::Object*> pool)
        : ObjectServiceImpl(owner)
        , programs(std::move(pool))
    {
    }

    void GetProgramFromPool(const ZelmProtocolMessage::GetProgramFromPoolRequest& request,
                            zmqrpc::reply<ZelmProtocolMessage::GetProgramFromPoolResponse> reply) override
    {
        const auto found = programs.find(request.pool_id());
        if (found == programs.end())
        {
            ObjectServiceImpl::GetProgramFromPool(request, reply);
            return;
        }
        ZelmProtocolMessage::GetProgramFromPoolResponse response;
        response.set_object_id(found->second->GetID());
        reply.send(response);
    }

private:
    const std::map<int64_t, Corvane::Object*> programs;
};

} // namespace ModelTesting
