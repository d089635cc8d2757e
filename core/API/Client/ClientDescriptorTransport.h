#pragma once

#include "Parameter/RemoteParameterDescriptor.h"

namespace Corvane
{

class ClientLink;

/** How a client's remote descriptors reach its server: the parameter-descriptor service with the
    client's call deadline, the client's notification listeners, its descriptor cache and its
    remapping sets. Every failed call gives the failure answer of its question, and so does every
    call once the client has gone.
*/
class ClientDescriptorTransport : public RemoteParameterDescriptor::Transport
{
public:
    explicit ClientDescriptorTransport(ClientLink& owner)
        : link(owner)
    {
    }

    void RegisterDescriptor(int64_t descriptorId, RemoteParameterDescriptor* proxy) override;
    void ForgetDescriptor(int64_t descriptorId, RemoteParameterDescriptor* proxy) override;
    bool GetDigest(int64_t descriptorId,
                   ZelmProtocolMessage::GetParameterDescriptorDigestResponse& digest) override;
    std::shared_ptr<ParameterDescriptorRemapping> FindRemapping(const std::string& descriptorName) override;
    boost::intrusive_ptr<Object> FindObject(int64_t objectId) override;
    int64_t GetModulationSourceObjectId(int64_t descriptorId, int32_t sourceId) override;
    bool GetValidValues(int64_t descriptorId, std::vector<Value>& values) override;
    bool IsValidValue(int64_t descriptorId, const Value& value) override;
    Value ConvertTextToValue(int64_t descriptorId, const std::string& text) override;
    std::string ConvertValueToText(int64_t descriptorId, const Value& value) override;
    int32_t GetValueGroup(int64_t descriptorId, const Value& value) override;
    Value ConvertValueToStorage(int64_t descriptorId, const Value& value) override;
    Value ConvertValueFromStorage(int64_t descriptorId, const Value& storedValue) override;
    bool IsAssociatedLeafObject(int64_t descriptorId, Object* object) override;

private:
    ClientLink& link;
};

} // namespace Corvane
