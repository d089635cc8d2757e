#pragma once

#include "API/Message/ObjectMessages.zmqrpc.h"

#include <cstddef>
#include <cstdint>
#include <functional>

namespace Corvane
{

class Object;
class Server;

/** "ObjectService": clients walk, read and edit the server's object tree.

    Every call resolves its object path (an id exactly, a path from the server's root with aliases
    followed; both mark what they find published) under the engine root's edit lock: shared for calls
    that only read, exclusive for edits. An object that cannot be resolved answers RESULT_NO_OBJECT;
    an exception of the work answers RESULT_GENERIC_FAILURE with what was filled before it. Edits are
    always made undoable, whatever change type the request names, and their outcome is learnt from
    the notifications. File paths are taken below the storage root, as the file-system service takes
    them.
*/
class ObjectServiceImpl : public ZelmProtocolMessage::ObjectService
{
public:
    explicit ObjectServiceImpl(Server& server);

    /** Fills the digest of one object and marks it published; the result code is left alone. */
    static void FillDigest(Object& object, ZelmProtocolMessage::GetDigestResponse& digest);

    /** Counts what a list of digests adds to its message, against what a peer accepts in one
        message: a short request can name the root, or one large object many times, and aliases that
        stand for objects above them can make a subtree list without end.
    */
    class DigestBudget
    {
    public:
        /** False once the digest would take the list past the bound. */
        bool Take(const ZelmProtocolMessage::GetDigestResponse& digest);

    private:
        size_t size = 0;
    };

    /** The most children one CreateChildObject makes: a larger count creates none, since a group
        without a limit would otherwise try to make as many as a peer asks for.
    */
    static constexpr int32_t maxChildrenPerCreate = 4096;

    void GetID(const ZelmProtocolMessage::GetIDRequest& request,
               zmqrpc::reply<ZelmProtocolMessage::GetIDResponse> reply) override;
    void GetName(const ZelmProtocolMessage::GetNameRequest& request,
                 zmqrpc::reply<ZelmProtocolMessage::GetNameResponse> reply) override;
    void IsEnabled(const ZelmProtocolMessage::IsEnabledRequest& request,
                   zmqrpc::reply<ZelmProtocolMessage::IsEnabledResponse> reply) override;
    void GetFullPath(const ZelmProtocolMessage::GetFullPathRequest& request,
                     zmqrpc::reply<ZelmProtocolMessage::GetFullPathResponse> reply) override;
    void GetDigest(const ZelmProtocolMessage::GetDigestRequest& request,
                   zmqrpc::reply<ZelmProtocolMessage::GetDigestResponse> reply) override;

    /** One entry per path in request order; one that resolves to nothing holds only RESULT_NO_OBJECT.
        The list stops with RESULT_GENERIC_FAILURE once it would outgrow what a peer accepts.
    */
    void GetMultipleDigests(const ZelmProtocolMessage::GetMultipleDigestsRequest& request,
                            zmqrpc::reply<ZelmProtocolMessage::GetMultipleDigestsResponse> reply) override;

    /** The object and everything below it in pre-order, bounded as GetMultipleDigests is. */
    void GetDeepDigest(const ZelmProtocolMessage::GetDeepDigestRequest& request,
                       zmqrpc::reply<ZelmProtocolMessage::GetDeepDigestResponse> reply) override;
    void GetNumChildren(const ZelmProtocolMessage::GetNumChildrenRequest& request,
                        zmqrpc::reply<ZelmProtocolMessage::GetNumChildrenResponse> reply) override;
    void GetChildObject(const ZelmProtocolMessage::GetChildRequest& request,
                        zmqrpc::reply<ZelmProtocolMessage::GetChildResponse> reply) override;
    void HasDynamicChildren(const ZelmProtocolMessage::HasDynamicChildrenRequest& request,
                            zmqrpc::reply<ZelmProtocolMessage::HasDynamicChildrenResponse> reply) override;
    void DeleteChildObject(const ZelmProtocolMessage::DeleteChildRequest& request,
                           zmqrpc::reply<ZelmProtocolMessage::DeleteChildResponse> reply) override;
    void RearrangeChildObject(const ZelmProtocolMessage::RearrangeChildRequest& request,
                              zmqrpc::reply<ZelmProtocolMessage::RearrangeChildResponse> reply) override;
    void CreateChildObject(const ZelmProtocolMessage::CreateChildRequest& request,
                           zmqrpc::reply<ZelmProtocolMessage::CreateChildResponse> reply) override;
    void CanCreateChildObject(const ZelmProtocolMessage::CanCreateChildRequest& request,
                              zmqrpc::reply<ZelmProtocolMessage::CanCreateChildResponse> reply) override;
    void CanCreateType(const ZelmProtocolMessage::CanCreateTypeRequest& request,
                       zmqrpc::reply<ZelmProtocolMessage::CanCreateTypeResponse> reply) override;
    void
    GetParameterDescriptor(const ZelmProtocolMessage::GetParameterDescriptorRequest& request,
                           zmqrpc::reply<ZelmProtocolMessage::GetParameterDescriptorResponse> reply) override;
    void GetValue(const ZelmProtocolMessage::GetValueRequest& request,
                  zmqrpc::reply<ZelmProtocolMessage::GetValueResponse> reply) override;
    void SetValue(const ZelmProtocolMessage::SetValueRequest& request,
                  zmqrpc::reply<ZelmProtocolMessage::SetValueResponse> reply) override;
    void SetValueByRelativeSteps(
        const ZelmProtocolMessage::SetValueByRelativeStepsRequest& request,
        zmqrpc::reply<ZelmProtocolMessage::SetValueByRelativeStepsResponse> reply) override;
    void SuggestValue(const ZelmProtocolMessage::SuggestValueRequest& request,
                      zmqrpc::reply<ZelmProtocolMessage::SuggestValueResponse> reply) override;
    void SetObjectInfo(const ZelmProtocolMessage::SetObjectInfoRequest& request,
                       zmqrpc::reply<ZelmProtocolMessage::SetObjectInfoResponse> reply) override;
    void WriteToFile(const ZelmProtocolMessage::WriteToFileRequest& request,
                     zmqrpc::reply<ZelmProtocolMessage::WriteToFileResponse> reply) override;
    void ReadFromFile(const ZelmProtocolMessage::ReadFromFileRequest& request,
                      zmqrpc::reply<ZelmProtocolMessage::ReadFromFileResponse> reply) override;
    void WriteToBuffer(const ZelmProtocolMessage::WriteToBufferRequest& request,
                       zmqrpc::reply<ZelmProtocolMessage::WriteToBufferResponse> reply) override;
    void ReadFromBuffer(const ZelmProtocolMessage::ReadFromBufferRequest& request,
                        zmqrpc::reply<ZelmProtocolMessage::ReadFromBufferResponse> reply) override;
    void WriteToDatabase(const ZelmProtocolMessage::WriteToDatabaseRequest& request,
                         zmqrpc::reply<ZelmProtocolMessage::WriteToDatabaseResponse> reply) override;
    void CopyFromDatabase(const ZelmProtocolMessage::CopyFromDatabaseRequest& request,
                          zmqrpc::reply<ZelmProtocolMessage::CopyFromDatabaseResponse> reply) override;
    void HasDefaultSettings(const ZelmProtocolMessage::HasDefaultSettingsRequest& request,
                            zmqrpc::reply<ZelmProtocolMessage::HasDefaultSettingsResponse> reply) override;
    void WriteAsDefaults(const ZelmProtocolMessage::WriteAsDefaultsRequest& request,
                         zmqrpc::reply<ZelmProtocolMessage::WriteAsDefaultsResponse> reply) override;
    void
    RecallDefaultSettings(const ZelmProtocolMessage::RecallDefaultSettingsRequest& request,
                          zmqrpc::reply<ZelmProtocolMessage::RecallDefaultSettingsResponse> reply) override;

    /** Programs are not handed out from a pool: always RESULT_NO_OBJECT. */
    void GetProgramFromPool(const ZelmProtocolMessage::GetProgramFromPoolRequest& request,
                            zmqrpc::reply<ZelmProtocolMessage::GetProgramFromPoolResponse> reply) override;
    void
    GetPerformanceFromPool(const ZelmProtocolMessage::GetPerformanceFromPoolRequest& request,
                           zmqrpc::reply<ZelmProtocolMessage::GetPerformanceFromPoolResponse> reply) override;
    void DebugString(const ZelmProtocolMessage::DebugStringRequest& request,
                     zmqrpc::reply<ZelmProtocolMessage::DebugStringResponse> reply) override;
    void CollectModulationTargets(
        const ZelmProtocolMessage::CollectModulationTargetsRequest& request,
        zmqrpc::reply<ZelmProtocolMessage::CollectModulationTargetsResponse> reply) override;

    /** RESULT_NO_OBJECT while the engine does not run audio; otherwise the values, read on the
        engine thread (Server::GetModulatedValuesAndSources).
    */
    void GetModulatedValuesAndSources(
        const ZelmProtocolMessage::GetModulatedValuesAndSourcesRequest& request,
        zmqrpc::reply<ZelmProtocolMessage::GetModulatedValuesAndSourcesResponse> reply) override;

private:
    /** How a call holds the edit lock, and whether it holds the current-object map's lock over its
        whole operation.
    */
    enum class LockMode
    {
        shared,
        sharedWithMap,
        exclusive,
        exclusiveWithMap
    };

    /** The frame of every call on one object: the edit lock in the mode (and the current-object map's
        lock over the operation where the mode says so), the lookup, the operation, and the answer
        once every lock is let go.
    */
    template <typename Response, typename Operation>
    void Answer(const ZelmProtocolMessage::ObjectPath& path, LockMode mode, zmqrpc::reply<Response>& reply,
                Operation operation, google::protobuf::Arena* arena = nullptr);

    /** The same frame without a lookup, for calls that resolve themselves. The response is built on
        the arena when one is given.
    */
    template <typename Response, typename Operation>
    void AnswerLocked(LockMode mode, zmqrpc::reply<Response>& reply, Operation operation,
                      google::protobuf::Arena* arena = nullptr);

    Object* Resolve(const ZelmProtocolMessage::ObjectPath& path);

    /** Runs storage work under the engine call queue's lock, so that no engine call is queued
        meanwhile; at once without a queue.
    */
    void CallLocked(const std::function<void()>& work);

    Server& server;
};

} // namespace Corvane
