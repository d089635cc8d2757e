#pragma once

// What the tests of the remote sound library and its views share: a real library in a temporary
// folder, served by the server of a real engine root over TCP loopback, and stored objects to import.

#include "../../Database/SoundLibraryTesting.h"
#include "API/Client/Client.h"
#include "API/Server/Server.h"
#include "ClientTesting.h"
#include "Object/Files/StoredObjectFile.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace RemoteSoundLibraryTesting
{

/** The file image of a program named name, with the n-th user UUID. */
inline std::string StoredObject(int n, const std::string& name)
{
    ZelmProtocolMessage::ObjectInfo info;
    Corvane::Uuid::ToBytes(SoundLibraryTesting::UserUuid(n), *info.mutable_uuid());
    info.set_name(name);
    std::string image;
    EXPECT_TRUE(Corvane::WriteBlobToMemory(image, "payload " + name, "Program", 0, &info));
    return image;
}

/** A served library and a client of it that polls for as long as the hang guard. */
class ServedLibraryTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        root.Initialized();
        server = ServerTesting::MakeServer<Corvane::Server>(&root.Engine(), "_zelm-synth._tcp");
        server->SetHeartbeatWait(heartbeat.Wait());
        ASSERT_TRUE(server->Start(ports.Port(), "Test", false));
        client = std::make_unique<Corvane::Client>();
        client->pollTimeoutMs = static_cast<int32_t>(ClientTesting::hang_guard.count());
        client->callDeadlineMs = static_cast<int32_t>(ClientTesting::hang_guard.count());
    }

    void TearDown() override
    {
        client.reset();
        server.reset();
    }

    /** Connects and waits until the client's subscription carries notifications. */
    void ConnectAndSubscribe()
    {
        ASSERT_EQ(client->Connect("Editor", "2.1", "127.0.0.1", ports.Port(), ""),
                  Corvane::Client::connected);
        ASSERT_TRUE(ClientTesting::WaitUntil([&] { return client->Checkpoint(20); }));
    }

    SoundLibraryTesting::LibraryRoot root;
    ClientTesting::PortPair ports;
    ServerTesting::DrivenHeartbeat heartbeat;
    std::unique_ptr<Corvane::Server> server;
    std::unique_ptr<Corvane::Client> client;
};

} // namespace RemoteSoundLibraryTesting
