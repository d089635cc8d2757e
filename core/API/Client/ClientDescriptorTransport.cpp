/*
 * Answers the descriptor questions of remote parameter descriptors by calling the
 * parameter-descriptor service through the client link, or by asking the client itself while the
 * link can still reach it. Each call turns a CallAnswer into a plain result, and a failed or
 * unanswered call gives a neutral value: false, 0, an empty list, a default Value or the text
 * "Invalid". Local lookups and listener registration first Reach the client; an empty Reached
 * means the link has been severed, and these methods then do nothing or return null.
 */
#include "API/Client/ClientDescriptorTransport.h"

#include "API/Client/ClientLink.h"
#include "API/Message/ParameterDescriptorMessages.zmqrpc.h"

#include <utility>

namespace Corvane
{

namespace
{

using ZelmProtocolMessage::ParameterDescriptorService_Stub;

// Builds a fresh Value and fills it from the message, so a caller can return it directly.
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
    // While the Reached is held, the link counts this step, so Sever waits for it and the client
    // cannot go away during the registration.
    if (const ClientLink::Reached client = link.Reach())
        client->AddServerMessageListener(descriptorId, proxy);
}

void ClientDescriptorTransport::ForgetDescriptor(int64_t descriptorId, RemoteParameterDescriptor* proxy)
{
    if (const ClientLink::Reached client = link.Reach())
    {
        // The cached descriptor is forgotten before the listener is removed, both under the same
        // Reached, so a severed link skips both.
        client->ForgetRemoteParameterDescriptor(descriptorId);
        client->RemoveServerMessageListener(descriptorId, proxy);
    }
}

bool ClientDescriptorTransport::GetDigest(int64_t descriptorId,
                                          ZelmProtocolMessage::GetParameterDescriptorDigestResponse& digest)
{
    ZelmProtocolMessage::GetParameterDescriptorDigestRequest request;
    request.set_value_descriptor_id(descriptorId);
    // The response is moved into the caller's digest even when the call failed, so a refused
    // call's response stays readable; an unanswered call leaves the digest empty.
    auto answer = link.Call(&ParameterDescriptorService_Stub::GetDigest, request);
    const bool ok = answer.IsOk();
    digest = std::move(answer.response);
    return ok;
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
    const auto answer = link.Call(&ParameterDescriptorService_Stub::GetModulationSourceObject, request);
    // The bool conversion is IsOk, so both an unanswered call and a refused one give 0.
    if (!answer)
        return 0;
    return answer->object_id();
}

bool ClientDescriptorTransport::GetValidValues(int64_t descriptorId, std::vector<Value>& values)
{
    // Cleared first, so a failed call leaves the list empty rather than holding the caller's
    // earlier values.
    values.clear();
    ZelmProtocolMessage::GetValidValuesRequest request;
    request.set_value_descriptor_id(descriptorId);
    const auto answer = link.Call(&ParameterDescriptorService_Stub::GetValidValues, request);
    if (!answer)
        return false;
    // For example, three valid values in the response reserve three slots, and each message
    // becomes one Value in the server's order.
    values.reserve(static_cast<size_t>(answer->valid_value_size()));
    for (const auto& message : answer->valid_value())
        values.push_back(ReadValue(message));
    return true;
}

bool ClientDescriptorTransport::IsValidValue(int64_t descriptorId, const Value& value)
{
    const auto request = ValueRequest<ZelmProtocolMessage::IsValidValueRequest>(descriptorId, value);
    const auto answer = link.Call(&ParameterDescriptorService_Stub::IsValidValue, request);
    // An answered call that is refused still counts as invalid, because IsOk is checked before
    // is_valid is read.
    return answer && answer->is_valid();
}

Value ClientDescriptorTransport::ConvertTextToValue(int64_t descriptorId, const std::string& text)
{
    ZelmProtocolMessage::ConvertTextToValueRequest request;
    request.set_value_descriptor_id(descriptorId);
    request.set_text(text);
    const auto answer = link.Call(&ParameterDescriptorService_Stub::ConvertTextToValue, request);
    // A default-built Value stands for a text the server did not convert.
    if (!answer)
        return {};
    return ReadValue(answer->value());
}

std::string ClientDescriptorTransport::ConvertValueToText(int64_t descriptorId, const Value& value)
{
    const auto request = ValueRequest<ZelmProtocolMessage::ConvertValueToTextRequest>(descriptorId, value);
    const auto answer = link.Call(&ParameterDescriptorService_Stub::ConvertValueToText, request);
    // The literal text "Invalid" is returned to the caller in place of an empty string when the
    // call fails.
    if (!answer)
        return "Invalid";
    return answer->text();
}

int32_t ClientDescriptorTransport::GetValueGroup(int64_t descriptorId, const Value& value)
{
    const auto request = ValueRequest<ZelmProtocolMessage::GetValueGroupRequest>(descriptorId, value);
    const auto answer = link.Call(&ParameterDescriptorService_Stub::GetValueGroup, request);
    if (!answer)
        return 0;
    return answer->value_group();
}

Value ClientDescriptorTransport::ConvertValueToStorage(int64_t descriptorId, const Value& value)
{
    const auto request = ValueRequest<ZelmProtocolMessage::ConvertValueToStorageRequest>(descriptorId, value);
    const auto answer = link.Call(&ParameterDescriptorService_Stub::ConvertValueToStorage, request);
    if (!answer)
        return {};
    return ReadValue(answer->value());
}

Value ClientDescriptorTransport::ConvertValueFromStorage(int64_t descriptorId, const Value& storedValue)
{
    const auto request =
        ValueRequest<ZelmProtocolMessage::ConvertValueFromStorageRequest>(descriptorId, storedValue);
    const auto answer = link.Call(&ParameterDescriptorService_Stub::ConvertValueFromStorage, request);
    if (!answer)
        return {};
    return ReadValue(answer->value());
}

bool ClientDescriptorTransport::IsAssociatedLeafObject(int64_t descriptorId, Object* object)
{
    // A null object is never associated, and no call is made for it.
    if (object == nullptr)
        return false;
    ZelmProtocolMessage::IsAssociatedLeafObjectRequest request;
    request.set_value_descriptor_id(descriptorId);
    // An unanswered call leaves the response empty, so its is_leaf reads as the protobuf default,
    // false.
    request.set_object_id(object->GetID());
    // The answer counts whatever the result says.
    return link.Call(&ParameterDescriptorService_Stub::IsAssociatedLeafObject, request)->is_leaf();
}

} // namespace Corvane
