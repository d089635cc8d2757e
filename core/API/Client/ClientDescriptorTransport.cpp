#include "API/Client/ClientDescriptorTransport.h"

#include "API/Client/ClientLink.h"
#include "API/Message/ParameterDescriptorMessages.zmqrpc.h"

#include <exception>

namespace Corvane
{

namespace
{

using ZelmProtocolMessage::ParameterDescriptorService_Stub;

/** Makes one call with the client's deadline: true only when it came back with RESULT_OK. */
template <typename Response, typename Call> bool Ask(ClientLink& link, Response& response, Call call)
{
    try
    {
        const ClientLink::Connection connection = link.GetConnection();
        if (!connection)
            return false;
        call(*connection.stubs->parameterDescriptorService, connection.callDeadlineMs);
        return response.result() == ZelmProtocolMessage::RESULT_OK;
    }
    catch (const std::exception&)
    {
        return false;
    }
}

Value ReadValue(const ZelmProtocolMessage::Value& message)
{
    Value value;
    value.FromMessage(message);
    return value;
}

/** A request naming the descriptor and carrying a value. */
template <typename Request> Request ValueRequest(int64_t descriptorId, const Value& value)
{
    Request request;
    request.set_value_descriptor_id(descriptorId);
    value.ToMessage(*request.mutable_value());
    return request;
}

} // namespace

void ClientDescriptorTransport::RegisterDescriptor(int64_t descriptorId, RemoteParameterDescriptor* proxy)
{
    if (const ClientLink::Reached client = link.Reach())
        client->AddServerMessageListener(descriptorId, proxy);
}

void ClientDescriptorTransport::ForgetDescriptor(int64_t descriptorId, RemoteParameterDescriptor* proxy)
{
    if (const ClientLink::Reached client = link.Reach())
    {
        client->ForgetRemoteParameterDescriptor(descriptorId);
        client->RemoveServerMessageListener(descriptorId, proxy);
    }
}

bool ClientDescriptorTransport::GetDigest(int64_t descriptorId,
                                          ZelmProtocolMessage::GetParameterDescriptorDigestResponse& digest)
{
    ZelmProtocolMessage::GetParameterDescriptorDigestRequest request;
    request.set_value_descriptor_id(descriptorId);
    return Ask(link, digest,
               [&](ParameterDescriptorService_Stub& stub, int32_t deadline)
               { stub.GetDigest(request, &digest, deadline); });
}

std::shared_ptr<ParameterDescriptorRemapping>
ClientDescriptorTransport::FindRemapping(const std::string& descriptorName)
{
    const ClientLink::Reached client = link.Reach();
    return client ? client->FindParameterDescriptorRemapping(descriptorName) : nullptr;
}

boost::intrusive_ptr<Object> ClientDescriptorTransport::FindObject(int64_t objectId)
{
    const ClientLink::Reached client = link.Reach();
    return client ? client->FindObjectById(objectId) : nullptr;
}

int64_t ClientDescriptorTransport::GetModulationSourceObjectId(int64_t descriptorId, int32_t sourceId)
{
    ZelmProtocolMessage::GetModulationSourceObjectRequest request;
    request.set_value_descriptor_id(descriptorId);
    request.set_source_id(sourceId);
    ZelmProtocolMessage::GetModulationSourceObjectResponse response;
    if (!Ask(link, response,
             [&](ParameterDescriptorService_Stub& stub, int32_t deadline)
             { stub.GetModulationSourceObject(request, &response, deadline); }))
        return 0;
    return response.object_id();
}

bool ClientDescriptorTransport::GetValidValues(int64_t descriptorId, std::vector<Value>& values)
{
    values.clear();
    ZelmProtocolMessage::GetValidValuesRequest request;
    request.set_value_descriptor_id(descriptorId);
    ZelmProtocolMessage::GetValidValuesResponse response;
    if (!Ask(link, response,
             [&](ParameterDescriptorService_Stub& stub, int32_t deadline)
             { stub.GetValidValues(request, &response, deadline); }))
        return false;
    values.reserve(static_cast<size_t>(response.valid_value_size()));
    for (const auto& message : response.valid_value())
        values.push_back(ReadValue(message));
    return true;
}

bool ClientDescriptorTransport::IsValidValue(int64_t descriptorId, const Value& value)
{
    const auto request = ValueRequest<ZelmProtocolMessage::IsValidValueRequest>(descriptorId, value);
    ZelmProtocolMessage::IsValidValueResponse response;
    return Ask(link, response,
               [&](ParameterDescriptorService_Stub& stub, int32_t deadline)
               { stub.IsValidValue(request, &response, deadline); }) &&
           response.is_valid();
}

Value ClientDescriptorTransport::ConvertTextToValue(int64_t descriptorId, const std::string& text)
{
    ZelmProtocolMessage::ConvertTextToValueRequest request;
    request.set_value_descriptor_id(descriptorId);
    request.set_text(text);
    ZelmProtocolMessage::ConvertTextToValueResponse response;
    if (!Ask(link, response,
             [&](ParameterDescriptorService_Stub& stub, int32_t deadline)
             { stub.ConvertTextToValue(request, &response, deadline); }))
        return {};
    return ReadValue(response.value());
}

std::string ClientDescriptorTransport::ConvertValueToText(int64_t descriptorId, const Value& value)
{
    const auto request = ValueRequest<ZelmProtocolMessage::ConvertValueToTextRequest>(descriptorId, value);
    ZelmProtocolMessage::ConvertValueToTextResponse response;
    if (!Ask(link, response,
             [&](ParameterDescriptorService_Stub& stub, int32_t deadline)
             { stub.ConvertValueToText(request, &response, deadline); }))
        return "Invalid";
    return response.text();
}

int32_t ClientDescriptorTransport::GetValueGroup(int64_t descriptorId, const Value& value)
{
    const auto request = ValueRequest<ZelmProtocolMessage::GetValueGroupRequest>(descriptorId, value);
    ZelmProtocolMessage::GetValueGroupResponse response;
    if (!Ask(link, response,
             [&](ParameterDescriptorService_Stub& stub, int32_t deadline)
             { stub.GetValueGroup(request, &response, deadline); }))
        return 0;
    return response.value_group();
}

Value ClientDescriptorTransport::ConvertValueToStorage(int64_t descriptorId, const Value& value)
{
    const auto request = ValueRequest<ZelmProtocolMessage::ConvertValueToStorageRequest>(descriptorId, value);
    ZelmProtocolMessage::ConvertValueToStorageResponse response;
    if (!Ask(link, response,
             [&](ParameterDescriptorService_Stub& stub, int32_t deadline)
             { stub.ConvertValueToStorage(request, &response, deadline); }))
        return {};
    return ReadValue(response.value());
}

Value ClientDescriptorTransport::ConvertValueFromStorage(int64_t descriptorId, const Value& storedValue)
{
    const auto request =
        ValueRequest<ZelmProtocolMessage::ConvertValueFromStorageRequest>(descriptorId, storedValue);
    ZelmProtocolMessage::ConvertValueFromStorageResponse response;
    if (!Ask(link, response,
             [&](ParameterDescriptorService_Stub& stub, int32_t deadline)
             { stub.ConvertValueFromStorage(request, &response, deadline); }))
        return {};
    return ReadValue(response.value());
}

bool ClientDescriptorTransport::IsAssociatedLeafObject(int64_t descriptorId, Object* object)
{
    if (object == nullptr)
        return false;
    ZelmProtocolMessage::IsAssociatedLeafObjectRequest request;
    request.set_value_descriptor_id(descriptorId);
    request.set_object_id(object->GetID());
    ZelmProtocolMessage::IsAssociatedLeafObjectResponse response;
    // The answer counts whatever the result says.
    Ask(link, response,
        [&](ParameterDescriptorService_Stub& stub, int32_t deadline)
        { stub.IsAssociatedLeafObject(request, &response, deadline); });
    return response.is_leaf();
}

} // namespace Corvane
