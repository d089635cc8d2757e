#pragma once

// What the tests of the client's proxies share: the object service's server with its small tree
// and a client of it over TCP loopback.
#include "API/Client/Client.h"
#include "API/Client/RemoteObject.h"
#include "API/Message/ObjectMessages.zmqrpc.h"
#include "API/Message/ParameterDescriptorMessages.zmqrpc.h"
#include "ClientTesting.h"
#include "Server/ObjectServiceTesting.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace RemoteObjectTesting
{

using namespace Corvane;
using ServerTesting::hang_guard;

/** The object service's server and tree, and a connected client that polls for as long as the hang
    guard.
*/
class ClientOfTreeTest : public ObjectServiceTesting::ObjectServiceTest
{
protected:
    ClientOfTreeTest() = default;

    /** The tree on a root of the test's own making. */
    explicit ClientOfTreeTest(std::unique_ptr<EngineContext> root)
        : ObjectServiceTest(std::move(root))
    {
    }

    void SetUp() override
    {
        ObjectServiceTest::SetUp();
        remote = std::make_unique<Client>();
        remote->pollTimeoutMs = static_cast<int32_t>(hang_guard.count());
        remote->callDeadlineMs = static_cast<int32_t>(hang_guard.count());
        ASSERT_EQ(remote->Connect("Editor", "2.1", "127.0.0.1", ports.Port(), ""), Client::connected);
        // A checkpoint published into a subscription still under way is lost; the next one is asked.
        ASSERT_TRUE(ModelTesting::WaitUntil([&] { return remote->Checkpoint(20); }));
    }

    void TearDown() override
    {
        remote.reset();
        ObjectServiceTest::TearDown();
    }

    /** Waits until what the server published so far has been delivered. */
    void Settle() { ASSERT_TRUE(remote->Checkpoint(static_cast<uint32_t>(hang_guard.count()))); }

    /** The registered proxy of a server object, made by id. */
    boost::intrusive_ptr<RemoteObject> Proxy(Object& object)
    {
        auto proxy = remote->GetRemoteObject(object.GetID());
        EXPECT_NE(proxy, nullptr) << object.GetName();
        return proxy;
    }

    std::unique_ptr<Client> remote;
};

//==============================================================================
/** An object service that answers digests from a table the test fills, records the value edits and
    holds their answers while asked to.
*/
class ScriptedObjects : public ZelmProtocolMessage::ObjectService
{
public:
    using Digest = ZelmProtocolMessage::GetDigestResponse;

    /** A digest of an object with the id, its full path and ancestors; a value when valued. */
    static Digest Make(int64_t objectId, const std::string& fullPath, std::vector<int64_t> parentIds,
                       std::vector<int64_t> childIds = {}, bool valued = false)
    {
        Digest digest;
        digest.set_object_id(objectId);
        digest.set_name(fullPath.substr(fullPath.rfind('|') + 1));
        digest.set_full_path(fullPath);
        for (const int64_t parentId : parentIds)
            digest.add_parent_id(parentId);
        for (const int64_t childId : childIds)
            digest.add_child_id(childId);
        if (valued)
        {
            digest.mutable_value()->set_int_value(1);
            digest.set_value_descriptor_id(900);
            digest.set_value_as_text("one");
            digest.set_value_editable(true);
        }
        return digest;
    }

    void Add(const Digest& digest)
    {
        std::lock_guard lock(mutex);
        digests[digest.object_id()] = digest;
    }

    void GetDigest(const ZelmProtocolMessage::GetDigestRequest& request, zmqrpc::reply<Digest> reply) override
    {
        Digest response;
        response.set_result(ZelmProtocolMessage::RESULT_NO_OBJECT);
        {
            std::lock_guard lock(mutex);
            // One call late, the answer is that to the question before (to the first, no object).
            ZelmProtocolMessage::ObjectPath answered = request.object_path();
            if (answerOneLate)
                answered.Swap(&askedBefore);
            for (const auto& [objectId, digest] : digests)
                if (objectId == answered.id() ||
                    (answered.id() == 0 && digest.full_path() == answered.path()))
                    response = digest;
        }
        reply.send(response);
    }

    void CollectModulationTargets(
        const ZelmProtocolMessage::CollectModulationTargetsRequest& request,
        zmqrpc::reply<ZelmProtocolMessage::CollectModulationTargetsResponse> reply) override
    {
        ZelmProtocolMessage::CollectModulationTargetsResponse response;
        {
            std::lock_guard lock(mutex);
            for (const int64_t targetId : targets[request.object_path().id()])
                *response.add_digest() = digests[targetId];
        }
        reply.send(response);
    }

    void GetDeepDigest(const ZelmProtocolMessage::GetDeepDigestRequest& request,
                       zmqrpc::reply<ZelmProtocolMessage::GetDeepDigestResponse> reply) override
    {
        // Every digest whose path begins with the asked one, in the order of their ids.
        ZelmProtocolMessage::GetDeepDigestResponse response;
        {
            std::lock_guard lock(mutex);
            for (const auto& [objectId, digest] : digests)
                if (digest.full_path().rfind(request.object_path().path(), 0) == 0)
                    *response.add_digest() = digest;
        }
        reply.send(response);
    }

    void SetValueByRelativeSteps(
        const ZelmProtocolMessage::SetValueByRelativeStepsRequest& request,
        zmqrpc::reply<ZelmProtocolMessage::SetValueByRelativeStepsResponse> reply) override
    {
        Record("steps " + std::to_string(request.step()) + (request.coarse_change() ? " coarse" : "") +
               (request.change_type() == ZelmProtocolMessage::OBJECT_CHANGED_INTERNALLY ? " internal" : ""));
        reply.send({});
    }

    void SuggestValue(const ZelmProtocolMessage::SuggestValueRequest& request,
                      zmqrpc::reply<ZelmProtocolMessage::SuggestValueResponse> reply) override
    {
        Record("suggest " + std::to_string(request.value().int_value()));
        reply.send({});
    }

    void Record(const std::string& call)
    {
        std::lock_guard lock(mutex);
        calls.push_back(call);
        changed.notify_all();
    }

    /** The other calls recorded so far, once at least count arrived. */
    std::vector<std::string> WaitForCalls(size_t count)
    {
        std::unique_lock lock(mutex);
        changed.wait_for(lock, hang_guard, [&] { return calls.size() >= count; });
        return calls;
    }

    void SetValue(const ZelmProtocolMessage::SetValueRequest& request,
                  zmqrpc::reply<ZelmProtocolMessage::SetValueResponse> reply) override
    {
        std::unique_lock lock(mutex);
        edits.push_back(request.value().int_value());
        changed.notify_all();
        if (holdEdits)
        {
            held.push_back(reply);
            return;
        }
        lock.unlock();
        reply.send({});
    }

    /** Answers the held edits with the result. */
    void AnswerHeld(ZelmProtocolMessage::QueryResult result)
    {
        std::vector<zmqrpc::reply<ZelmProtocolMessage::SetValueResponse>> answering;
        {
            std::lock_guard lock(mutex);
            holdEdits = false;
            answering.swap(held);
        }
        ZelmProtocolMessage::SetValueResponse response;
        response.set_result(result);
        for (auto& reply : answering)
            reply.send(response);
    }

    /** The values edited so far, once at least count arrived; fewer after the hang guard. */
    std::vector<int32_t> WaitForEdits(size_t count)
    {
        std::unique_lock lock(mutex);
        changed.wait_for(lock, hang_guard, [&] { return edits.size() >= count; });
        return edits;
    }

    std::mutex mutex;
    std::condition_variable changed;
    std::map<int64_t, Digest> digests;               // under mutex
    std::map<int64_t, std::vector<int64_t>> targets; // modulation targets by object, under mutex
    std::vector<int32_t> edits;
    std::vector<std::string> calls;
    bool holdEdits = false;
    std::vector<zmqrpc::reply<ZelmProtocolMessage::SetValueResponse>> held;
    bool answerOneLate = false;                  // digests, under mutex
    ZelmProtocolMessage::ObjectPath askedBefore; // under mutex
};

/** A descriptor service that describes every id as an integer from 0 to 127. */
class ScriptedDescriptors : public ZelmProtocolMessage::ParameterDescriptorService
{
public:
    static void Describe(int64_t descriptorId,
                         ZelmProtocolMessage::GetParameterDescriptorDigestResponse& digest)
    {
        auto* described = digest.mutable_value_descriptor();
        described->set_name("Scripted " + std::to_string(descriptorId));
        if (descriptorId == aliasDescriptorId)
            described->set_type(ZelmProtocolMessage::ParameterDescriptor::OBJECT_ALIAS);
        described->mutable_min_value()->set_int_value(0);
        described->mutable_max_value()->set_int_value(127);
    }

    void GetDigest(const ZelmProtocolMessage::GetParameterDescriptorDigestRequest& request,
                   zmqrpc::reply<ZelmProtocolMessage::GetParameterDescriptorDigestResponse> reply) override
    {
        singleFetches.fetch_add(1);
        ZelmProtocolMessage::GetParameterDescriptorDigestResponse response;
        Describe(request.value_descriptor_id(), response);
        reply.send(response);
    }

    void GetMultipleDigests(
        const ZelmProtocolMessage::GetParameterDescriptorMultipleDigestsRequest& request,
        zmqrpc::reply<ZelmProtocolMessage::GetParameterDescriptorMultipleDigestsResponse> reply) override
    {
        multipleFetches.fetch_add(1);
        ZelmProtocolMessage::GetParameterDescriptorMultipleDigestsResponse response;
        for (const int64_t descriptorId : request.value_descriptor_id())
            Describe(descriptorId, *response.add_digest());
        reply.send(response);
    }

    std::atomic<int32_t> singleFetches{0};
    std::atomic<int32_t> multipleFetches{0};

    void ConvertValueToText(const ZelmProtocolMessage::ConvertValueToTextRequest& request,
                            zmqrpc::reply<ZelmProtocolMessage::ConvertValueToTextResponse> reply) override
    {
        ZelmProtocolMessage::ConvertValueToTextResponse response;
        response.set_text("asked " + std::to_string(request.value().int_value()));
        reply.send(response);
    }

    /** The id of the descriptor that describes object aliases. */
    static constexpr int64_t aliasDescriptorId = 901;
};

/** A scripted server whose object and descriptor services the test scripts, and a client of it. */
class ScriptedObjectsTest : public ClientTesting::ScriptedClientTest
{
protected:
    ScriptedObjectsTest()
    {
        server.Register(objects);
        server.Register(descriptors);
    }

    ~ScriptedObjectsTest() override
    {
        objects.AnswerHeld(ZelmProtocolMessage::RESULT_OK);
        client.reset();
    }

    /** Publishes a notification about the object and waits until the client delivered it. */
    void Publish(const ClientTesting::ServerPublishMessage& message)
    {
        server.Publish(message);
        ASSERT_TRUE(client->Checkpoint(static_cast<uint32_t>(hang_guard.count())));
    }

    ScriptedObjects objects;
    ScriptedDescriptors descriptors;
};

} // namespace RemoteObjectTesting
