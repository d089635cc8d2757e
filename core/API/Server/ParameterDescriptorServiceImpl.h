#pragma once

#include "API/Message/ParameterDescriptorMessages.zmqrpc.h"

#include <cstdint>

namespace Corvane
{

class ParameterDescriptor;
class Server;

/** "ParameterDescriptorService": a client that learnt a descriptor id asks here for the
    descriptor's digest and lets the descriptor check, clip, convert and relate values.

    Every call finds the descriptor in the process-wide descriptor map and works under the engine
    root's edit lock held shared, so queries run beside each other and wait for edits. An id that
    names no descriptor answers RESULT_NO_OBJECT; the descriptor's own answers are passed on
    unchanged.
*/
class ParameterDescriptorServiceImpl : public ZelmProtocolMessage::ParameterDescriptorService
{
public:
    explicit ParameterDescriptorServiceImpl(Server& server);

    void GetDigest(const ZelmProtocolMessage::GetParameterDescriptorDigestRequest& request,
                   zmqrpc::reply<ZelmProtocolMessage::GetParameterDescriptorDigestResponse> reply) override;

    /** One digest per id in request order, the lock taken per id; an unknown id gives an entry
        with RESULT_NO_OBJECT. The list stops with RESULT_GENERIC_FAILURE once it would outgrow
        what a peer accepts in one message.
    */
    void GetMultipleDigests(
        const ZelmProtocolMessage::GetParameterDescriptorMultipleDigestsRequest& request,
        zmqrpc::reply<ZelmProtocolMessage::GetParameterDescriptorMultipleDigestsResponse> reply) override;
    void IsValidValue(const ZelmProtocolMessage::IsValidValueRequest& request,
                      zmqrpc::reply<ZelmProtocolMessage::IsValidValueResponse> reply) override;
    void GetValidValues(const ZelmProtocolMessage::GetValidValuesRequest& request,
                        zmqrpc::reply<ZelmProtocolMessage::GetValidValuesResponse> reply) override;
    void ClipValue(const ZelmProtocolMessage::ClipValueRequest& request,
                   zmqrpc::reply<ZelmProtocolMessage::ClipValueResponse> reply) override;
    void ConvertValueToText(const ZelmProtocolMessage::ConvertValueToTextRequest& request,
                            zmqrpc::reply<ZelmProtocolMessage::ConvertValueToTextResponse> reply) override;

    /** The text is trimmed, and cut where the descriptor's unit text starts (letters compared
        without case) before the descriptor converts it.
    */
    void ConvertTextToValue(const ZelmProtocolMessage::ConvertTextToValueRequest& request,
                            zmqrpc::reply<ZelmProtocolMessage::ConvertTextToValueResponse> reply) override;
    void
    IsAssociatedLeafObject(const ZelmProtocolMessage::IsAssociatedLeafObjectRequest& request,
                           zmqrpc::reply<ZelmProtocolMessage::IsAssociatedLeafObjectResponse> reply) override;
    void GetModulationSourceObject(
        const ZelmProtocolMessage::GetModulationSourceObjectRequest& request,
        zmqrpc::reply<ZelmProtocolMessage::GetModulationSourceObjectResponse> reply) override;
    void GetValueGroup(const ZelmProtocolMessage::GetValueGroupRequest& request,
                       zmqrpc::reply<ZelmProtocolMessage::GetValueGroupResponse> reply) override;
    void
    ConvertValueToStorage(const ZelmProtocolMessage::ConvertValueToStorageRequest& request,
                          zmqrpc::reply<ZelmProtocolMessage::ConvertValueToStorageResponse> reply) override;
    void ConvertValueFromStorage(
        const ZelmProtocolMessage::ConvertValueFromStorageRequest& request,
        zmqrpc::reply<ZelmProtocolMessage::ConvertValueFromStorageResponse> reply) override;

    /** The digest of a descriptor, without touching its result code. */
    static void FillDigest(const ParameterDescriptor& descriptor,
                           ZelmProtocolMessage::GetParameterDescriptorDigestResponse& digest);

    /** The text that the descriptor converts: trimmed of ASCII white space and cut at the first
        occurrence of the unit text, compared in upper case.
    */
    static std::string StripUnitText(const std::string& text, const std::string& unit);

private:
    /** The frame of every single-descriptor call: the shared edit lock, the lookup and the
        answer, with the generic failure for an exception or a stopped server.
    */
    template <typename Response, typename Operation>
    void Answer(int64_t descriptorId, zmqrpc::reply<Response>& reply, Operation operation);

    Server& server;
};

} // namespace Corvane
