#pragma once

// What the tests of the client's proxies share: the object service's server with its small tree
// and a client of it over TCP loopback.
#include "API/Client/Client.h"
#include "API/Client/RemoteObject.h"
#include "Server/ObjectServiceTesting.h"

#include <gtest/gtest.h>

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

} // namespace RemoteObjectTesting
