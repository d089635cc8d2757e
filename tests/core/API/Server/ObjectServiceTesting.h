#pragma once

// The object service's tests share a started server of a real engine root with a small model under
// it, reached over TCP through the generated stub.
#include "API/Message/ObjectMessages.zmqrpc.h"
#include "API/Server/ObjectServiceImpl.h"
#include "API/Server/Server.h"
#include "ModelTesting.h"
#include "ProgramPoolObjectService.h"
#include "ServerTesting.h"

#include <zmqrpc/application.h>
#include <zmqrpc/rpc_channel.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace ObjectServiceTesting
{

using namespace ModelTesting;
namespace Wire = ZelmProtocolMessage;
using ServerTesting::Call;
using ServerTesting::PortPair;

constexpr int32_t deadline = 60000;

inline Wire::ObjectPath ById(int64_t id)
{
    Wire::ObjectPath path;
    path.set_id(id);
    return path;
}

inline Wire::ObjectPath ByPath(const std::string& text)
{
    Wire::ObjectPath path;
    path.set_path(text);
    return path;
}

/** A plain node of the tree. */
class Node : public ServerObject
{
public:
    using ServerObject::ServerObject;
};

/** The server, with a sounding performance and a sounding voice the test sets. */
class TestServer : public Server
{
public:
    explicit TestServer(EngineContext* context)
        : Server(context, "_zelm-synth._tcp")
    {
    }

    /** Read in place of the transition manager's current performance when set. */
    Object* sounding = nullptr;
    std::optional<SoundingContext> voice;

    /** Programs by pool id, taken when the server starts: while it holds any, the object service
        answers them from the pool.
    */
    std::map<int64_t, Object*> programPool;

protected:
    void OnServicesRegistered() override
    {
        if (!programPool.empty())
            RegisterService(std::make_unique<ProgramPoolObjectService>(*this, programPool));
    }

    Object* GetSoundingPerformance() override
    {
        return sounding != nullptr ? sounding : Server::GetSoundingPerformance();
    }
    SoundingContext FindSoundingModulationContext(ServerObject& performance, ServerObject* patch) override
    {
        return voice ? *voice : Server::FindSoundingModulationContext(performance, patch);
    }
};

/** The tree: "Performance" (its own undo manager) with "Notes" (two notes) and "Folder" (two plain
    nodes, the first with one child of its own).
*/
class ObjectServiceTest : public ::testing::Test
{
protected:
    ObjectServiceTest() = default;

    /** The tree on a root of the test's own making. */
    explicit ObjectServiceTest(std::unique_ptr<EngineContext> root)
        : context(std::move(root))
    {
    }

    void SetUp() override
    {
        server = ServerTesting::MakeServer<TestServer>(context.get());
        server->SetHeartbeatWait(heartbeat.Wait());
        server->AddChild(&performance);
        performance.AddChild(&notes);
        performance.AddChild(&folder);
        folder.AddChild(&first);
        first.AddChild(&inner);
        folder.AddChild(&second);
        ASSERT_EQ(notes.CreateChild(-1, 2, ServerObject::directChangeMode), 2);
        BeforeStart();
        ASSERT_TRUE(server->Start(ports.Port(), "Test", false));
        const std::string endpoint = "tcp://127.0.0.1:" + std::to_string(ports.Port());
        service =
            std::make_unique<Wire::ObjectService_Stub>(client.create_rpc_channel(endpoint).release(), true);
    }

    void TearDown() override
    {
        driver.reset();
        service.reset();
        server->Stop();
        while (performance.engineCount.load() > 0)
            performance.AddToEngineCounter(-1);
        server->DetachChildren(0, server->GetNumChildren(), false);
    }

    /** What a test sets up on the server before it starts. */
    virtual void BeforeStart() {}

    TestNote& Note(int32_t index) { return *static_cast<TestNote*>(notes.GetChild(index)); }

    Wire::GetDigestResponse Digest(const Wire::ObjectPath& path)
    {
        Wire::GetDigestRequest request;
        *request.mutable_object_path() = path;
        return Call(*service, &Wire::ObjectService_Stub::GetDigest, request, deadline);
    }

    Wire::GetDeepDigestResponse DeepDigest(const Wire::ObjectPath& path)
    {
        Wire::GetDeepDigestRequest request;
        *request.mutable_object_path() = path;
        return Call(*service, &Wire::ObjectService_Stub::GetDeepDigest, request, deadline);
    }

    Wire::GetMultipleDigestsResponse Digests(const std::vector<Wire::ObjectPath>& paths)
    {
        Wire::GetMultipleDigestsRequest request;
        for (const auto& path : paths)
            *request.add_object_path() = path;
        return Call(*service, &Wire::ObjectService_Stub::GetMultipleDigests, request, deadline);
    }

    Wire::QueryResult SetValue(const Wire::ObjectPath& path, int32_t value)
    {
        Wire::SetValueRequest request;
        *request.mutable_object_path() = path;
        request.mutable_value()->set_int_value(value);
        request.set_change_type(Wire::OBJECT_CHANGED_INTERNALLY);
        return Call(*service, &Wire::ObjectService_Stub::SetValue, request, deadline).result();
    }

    Wire::CreateChildResponse Create(int32_t start, int32_t count)
    {
        Wire::CreateChildRequest request;
        *request.mutable_object_path() = ById(notes.GetID());
        request.set_start_index(start);
        request.set_num_objects(count);
        return Call(*service, &Wire::ObjectService_Stub::CreateChildObject, request, deadline);
    }

    Wire::QueryResult Delete(int32_t start, int32_t count)
    {
        Wire::DeleteChildRequest request;
        *request.mutable_object_path() = ById(notes.GetID());
        request.set_start_index(start);
        request.set_num_objects(count);
        return Call(*service, &Wire::ObjectService_Stub::DeleteChildObject, request, deadline).result();
    }

    Wire::GetChildResponse Child(int32_t index)
    {
        Wire::GetChildRequest request;
        *request.mutable_object_path() = ById(notes.GetID());
        request.set_child_index(index);
        return Call(*service, &Wire::ObjectService_Stub::GetChildObject, request, deadline);
    }

    Wire::GetModulatedValuesAndSourcesResponse
    Modulated(const std::vector<Wire::ObjectPath>& objects,
              const std::vector<std::pair<Wire::ObjectPath, int32_t>>& sources)
    {
        Wire::GetModulatedValuesAndSourcesRequest request;
        for (const auto& path : objects)
            *request.add_object_path() = path;
        for (const auto& [path, id] : sources)
        {
            auto* specifier = request.add_mod_source_specifier();
            *specifier->mutable_reference_path() = path;
            specifier->set_mod_source(id);
        }
        return Call(*service, &Wire::ObjectService_Stub::GetModulatedValuesAndSources, request, deadline);
    }

    /** Engine blocks run from here on, so that the engine counts as running audio. */
    void StartAudio()
    {
        driver = std::make_unique<AudioDriverThread>(*context);
        driver->StartBlocks();
    }

    TestProduct product;
    PortPair ports;
    ServerTesting::DrivenHeartbeat heartbeat;
    std::unique_ptr<EngineContext> context = MakeEngineContext();
    std::unique_ptr<TestServer> server;
    SourceServingPerformance performance{context.get()};
    TestNoteGroup notes{"Notes"};
    Node folder{"Folder"};
    Node first{"First"};
    Node inner{"Inner"};
    Node second{"Second"};
    std::unique_ptr<AudioDriverThread> driver;
    zmqrpc::application client;
    std::unique_ptr<Wire::ObjectService_Stub> service;
};

} // namespace ObjectServiceTesting
