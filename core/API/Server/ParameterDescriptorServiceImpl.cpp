/*
 * Answers client questions about parameter descriptors, each found by id in the process-wide
 * descriptor map while the server's read lock is held. Most calls go through Answer, which finds
 * the descriptor and runs a small lambda that fills the typed response. GetMultipleDigests runs
 * its own loop instead, taking the lock once per id and cutting the list off at the size a peer
 * accepts. Values in requests are decoded into Value with FromMessage. Text is trimmed and has its
 * unit removed before it is converted to a value.
 */
#include "API/Server/ParameterDescriptorServiceImpl.h"

#include "API/Message/QueryResult.pb.h"
#include "API/Server/Server.h"
#include "Object/Object.h"
#include "Parameter/ServerParameterDescriptor.h"
#include "Parameter/Value.h"

#include <zmqrpc/connection_manager.h>

#include <Poco/Exception.h>

#include <algorithm>
#include <vector>

namespace Corvane
{

namespace
{

ParameterDescriptor* FindDescriptor(int64_t descriptorId)
{
    // A null map counts as "no descriptor", so callers answer RESULT_NO_OBJECT instead of failing.
    ParameterDescriptorMap* map = ParameterDescriptorMap::GetInstance();
    return map != nullptr ? map->FindObject(descriptorId) : nullptr;
}

Value RequestValue(const ZelmProtocolMessage::Value& message)
{
    Value value;
    value.FromMessage(message);
    return value;
}

// Counts space and the control bytes 9 to 13 (tab, newline, vertical tab, form feed, carriage
// return) as whitespace, whatever the locale.
bool IsAsciiSpace(char c)
{
    return c == ' ' || (c >= 9 && c <= 13);
}

// Changes only the bytes a to z, so the string keeps its length. StripUnitText relies on this: it
// finds the unit in the uppercased copy and uses that offset to cut the original.
std::string ToUpperAscii(std::string text)
{
    for (char& c : text)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return text;
}

} // namespace

// Only a reference to the server is stored, so the server must outlive this service.
ParameterDescriptorServiceImpl::ParameterDescriptorServiceImpl(Server& owner)
    : server(owner)
{
}

template <typename Response, typename Operation>
void ParameterDescriptorServiceImpl::Answer(int64_t descriptorId, zmqrpc::reply<Response>& reply,
                                            Operation operation)
{
    // The lock lives inside the try block and is released when the block ends. The reply is
    // therefore sent after the lock is gone, even when an exception is caught.
    Response response;
    try
    {
        // A null lock means reading could not be locked; the call answers RESULT_GENERIC_FAILURE
        // without running the operation.
        const auto lock = server.LockForReading();
        if (lock == nullptr)
            response.set_result(ZelmProtocolMessage::RESULT_GENERIC_FAILURE);
        else if (ParameterDescriptor* descriptor = FindDescriptor(descriptorId))
            operation(*descriptor, response);
        else
            response.set_result(ZelmProtocolMessage::RESULT_NO_OBJECT);
    }
    catch (const Poco::Exception&)
    {
        // Whatever the operation had filled before it threw stays in the response; only the result
        // code is overwritten.
        response.set_result(ZelmProtocolMessage::RESULT_GENERIC_FAILURE);
    }
    catch (const std::exception&)
    {
        response.set_result(ZelmProtocolMessage::RESULT_GENERIC_FAILURE);
    }
    reply.send(response);
}

// GetDigest and GetMultipleDigests both go through here, so they produce the same digest for a
// given descriptor.
void ParameterDescriptorServiceImpl::FillDigest(
    const ParameterDescriptor& descriptor, ZelmProtocolMessage::GetParameterDescriptorDigestResponse& digest)
{
    WriteParameterDescriptorDigest(descriptor, digest);
}

// Example with unit "dB": the text "  -6.0 db " is trimmed to "-6.0 db". "DB" is found at offset 5
// in the uppercased copy, and the text is cut to "-6.0 ", keeping the space before the unit. The
// match is case-insensitive and cuts at the first occurrence: with unit "s", the text "5 ms"
// becomes "5 m".
std::string ParameterDescriptorServiceImpl::StripUnitText(const std::string& text, const std::string& unit)
{
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end && IsAsciiSpace(text[begin]))
        ++begin;
    // The check end > begin stops the loop at begin, so text made only of whitespace trims to an
    // empty string instead of running past the start.
    while (end > begin && IsAsciiSpace(text[end - 1]))
        --end;
    std::string trimmed = text.substr(begin, end - begin);
    if (unit.empty())
        return trimmed;

    const size_t at = ToUpperAscii(trimmed).find(ToUpperAscii(unit));
    if (at != std::string::npos)
        trimmed.resize(at);
    return trimmed;
}

//==============================================================================
void ParameterDescriptorServiceImpl::GetDigest(
    const ZelmProtocolMessage::GetParameterDescriptorDigestRequest& request,
    zmqrpc::reply<ZelmProtocolMessage::GetParameterDescriptorDigestResponse> reply)
{
    Answer(request.value_descriptor_id(), reply,
           [](const ParameterDescriptor& descriptor, auto& response) { FillDigest(descriptor, response); });
}

void ParameterDescriptorServiceImpl::GetMultipleDigests(
    const ZelmProtocolMessage::GetParameterDescriptorMultipleDigestsRequest& request,
    zmqrpc::reply<ZelmProtocolMessage::GetParameterDescriptorMultipleDigestsResponse> reply)
{
    ZelmProtocolMessage::GetParameterDescriptorMultipleDigestsResponse response;
    // A short request can name one large descriptor many times; past what a peer accepts in one
    // message the answer would only be dropped, after costing the server its memory.
    const size_t sizeBound = static_cast<size_t>(zmqrpc::max_message_size);
    size_t size = 0;
    try
    {
        // Because the lock is taken per id, an edit can land between two ids, so the list is not
        // one snapshot of all descriptors.
        for (const int64_t descriptorId : request.value_descriptor_id())
        {
            // Taken per id, so that edits are not held off for the whole list.
            const auto lock = server.LockForReading();
            if (lock == nullptr)
            {
                // Digests already added stay in the response, ahead of the failure code.
                response.set_result(ZelmProtocolMessage::RESULT_GENERIC_FAILURE);
                break;
            }
            // The entry is added before the lookup, so an unknown id still gets its own entry,
            // holding only RESULT_NO_OBJECT. This keeps each entry at the same position as its id
            // in the request.
            auto* digest = response.add_digest();
            if (ParameterDescriptor* descriptor = FindDescriptor(descriptorId))
                FillDigest(*descriptor, *digest);
            else
                digest->set_result(ZelmProtocolMessage::RESULT_NO_OBJECT);

            // Each entry counts its serialized size plus 8 bytes. The count grows until the
            // running total passes the peer's maximum message size.
            size += digest->ByteSizeLong() + 8;
            if (size > sizeBound)
            {
                // The entry that crossed the bound is dropped, so every entry sent fits within the
                // bound. The earlier entries are kept and the list ends with
                // RESULT_GENERIC_FAILURE.
                response.mutable_digest()->RemoveLast();
                response.set_result(ZelmProtocolMessage::RESULT_GENERIC_FAILURE);
                break;
            }
        }
    }
    catch (const Poco::Exception&)
    {
        response.set_result(ZelmProtocolMessage::RESULT_GENERIC_FAILURE);
    }
    catch (const std::exception&)
    {
        response.set_result(ZelmProtocolMessage::RESULT_GENERIC_FAILURE);
    }
    reply.send(response);
}

void ParameterDescriptorServiceImpl::IsValidValue(
    const ZelmProtocolMessage::IsValidValueRequest& request,
    zmqrpc::reply<ZelmProtocolMessage::IsValidValueResponse> reply)
{
    Answer(request.value_descriptor_id(), reply,
           [&](const ParameterDescriptor& descriptor, auto& response)
           { response.set_is_valid(descriptor.IsValidValue(RequestValue(request.value()))); });
}

void ParameterDescriptorServiceImpl::GetValidValues(
    const ZelmProtocolMessage::GetValidValuesRequest& request,
    zmqrpc::reply<ZelmProtocolMessage::GetValidValuesResponse> reply)
{
    Answer(request.value_descriptor_id(), reply,
           [](const ParameterDescriptor& descriptor, auto& response)
           {
               std::vector<Value> values;
               // A descriptor that lists no valid values yields a response with no valid_value
               // entries and an unchanged result code.
               descriptor.GetValidValues(values);
               for (const Value& value : values)
                   value.ToMessage(*response.add_valid_value());
           });
}

void ParameterDescriptorServiceImpl::ClipValue(const ZelmProtocolMessage::ClipValueRequest& request,
                                               zmqrpc::reply<ZelmProtocolMessage::ClipValueResponse> reply)
{
    Answer(request.value_descriptor_id(), reply,
           [&](const ParameterDescriptor& descriptor, auto& response)
           {
               Value value = RequestValue(request.value());
               // ClipValue changes the decoded copy in place, and the clipped copy is what is sent
               // back.
               descriptor.ClipValue(value);
               value.ToMessage(*response.mutable_value());
           });
}

void ParameterDescriptorServiceImpl::ConvertValueToText(
    const ZelmProtocolMessage::ConvertValueToTextRequest& request,
    zmqrpc::reply<ZelmProtocolMessage::ConvertValueToTextResponse> reply)
{
    Answer(request.value_descriptor_id(), reply,
           [&](const ParameterDescriptor& descriptor, auto& response)
           { response.set_text(descriptor.ConvertValueToText(RequestValue(request.value()))); });
}

void ParameterDescriptorServiceImpl::ConvertTextToValue(
    const ZelmProtocolMessage::ConvertTextToValueRequest& request,
    zmqrpc::reply<ZelmProtocolMessage::ConvertTextToValueResponse> reply)
{
    Answer(request.value_descriptor_id(), reply,
           [&](const ParameterDescriptor& descriptor, auto& response)
           {
               // The descriptor's own unit is removed first, so text such as "-6 dB" reaches
               // ConvertTextToValue as "-6 ".
               const std::string text = StripUnitText(request.text(), descriptor.GetUnitText());
               descriptor.ConvertTextToValue(text).ToMessage(*response.mutable_value());
           });
}

void ParameterDescriptorServiceImpl::IsAssociatedLeafObject(
    const ZelmProtocolMessage::IsAssociatedLeafObjectRequest& request,
    zmqrpc::reply<ZelmProtocolMessage::IsAssociatedLeafObjectResponse> reply)
{
    Answer(request.value_descriptor_id(), reply,
           [&](const ParameterDescriptor& descriptor, auto& response)
           {
               // A counted reference, so that the object outlives the question.
               const boost::intrusive_ptr<Object> object =
                   server.GetObjectDirectory().FindObjectById(request.object_id());
               // An unknown object id answers RESULT_NO_OBJECT and leaves is_leaf unset, even
               // though the descriptor was found.
               if (object == nullptr)
                   response.set_result(ZelmProtocolMessage::RESULT_NO_OBJECT);
               else
                   response.set_is_leaf(descriptor.IsAssociatedLeafObject(object.get()));
           });
}

void ParameterDescriptorServiceImpl::GetModulationSourceObject(
    const ZelmProtocolMessage::GetModulationSourceObjectRequest& request,
    zmqrpc::reply<ZelmProtocolMessage::GetModulationSourceObjectResponse> reply)
{
    Answer(request.value_descriptor_id(), reply,
           [&](const ParameterDescriptor& descriptor, auto& response)
           {
               // When there is no source object, object_id is left unset and the result code is
               // not touched.
               if (Object* source = descriptor.GetModulationSourceObject(request.source_id()))
                   response.set_object_id(source->GetID());
           });
}

void ParameterDescriptorServiceImpl::GetValueGroup(
    const ZelmProtocolMessage::GetValueGroupRequest& request,
    zmqrpc::reply<ZelmProtocolMessage::GetValueGroupResponse> reply)
{
    Answer(request.value_descriptor_id(), reply,
           [&](const ParameterDescriptor& descriptor, auto& response)
           { response.set_value_group(descriptor.GetValueGroup(RequestValue(request.value()))); });
}

void ParameterDescriptorServiceImpl::ConvertValueToStorage(
    const ZelmProtocolMessage::ConvertValueToStorageRequest& request,
    zmqrpc::reply<ZelmProtocolMessage::ConvertValueToStorageResponse> reply)
{
    Answer(request.value_descriptor_id(), reply,
           [&](const ParameterDescriptor& descriptor, auto& response) {
               // The request value is decoded, converted by the descriptor into its storage form,
               // and sent back; ConvertValueFromStorage below does the reverse.
               descriptor.ConvertValueToStorage(RequestValue(request.value()))
                   .ToMessage(*response.mutable_value());
           });
}

void ParameterDescriptorServiceImpl::ConvertValueFromStorage(
    const ZelmProtocolMessage::ConvertValueFromStorageRequest& request,
    zmqrpc::reply<ZelmProtocolMessage::ConvertValueFromStorageResponse> reply)
{
    Answer(request.value_descriptor_id(), reply,
           [&](const ParameterDescriptor& descriptor, auto& response) {
               descriptor.ConvertValueFromStorage(RequestValue(request.value()))
                   .ToMessage(*response.mutable_value());
           });
}

} // namespace Corvane
