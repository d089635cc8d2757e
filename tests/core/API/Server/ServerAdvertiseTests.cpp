/*
 * Checks how a server announces itself over DNS-SD, using a fake library that records each
 * registration and each release. Nothing is announced before Start. Start makes one registration
 * with the server name, the service type, the "local" domain and the port. Each rename to a
 * different name makes a new registration and releases the old one, and Stop releases the last. A
 * server made with an empty service type is never announced, and Start still succeeds when no
 * library is available.
 */
#include "API/Server/Server.h"
#include "Bonjour/FakeDnsSdTesting.h"
#include "EngineStyleThread.h"
#include "ServerTesting.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

using namespace Corvane;
using namespace ServerTesting;
using namespace FakeDnsSdTesting;

namespace
{

class ServerAdvertiseTest : public ::testing::Test
{
protected:
    // Holds a free port pair for the whole test, so Start can bind to it.
    PortPair ports;
    std::unique_ptr<EngineContext> context = ObjectTesting::MakeEngineContext();
    std::unique_ptr<Server> server = MakeServer(context.get(), "_zelm-synth._tcp");
};

TEST_F(ServerAdvertiseTest, StartAnnouncesTheServerAndARenameAnnouncesItAgain)
{
    const auto& fake = UseFakeLibrary();
    const int first = fake.numOperations();

    server->AdvertiseService("Early"); // not started: no port to announce
    EXPECT_EQ(fake.numOperations(), first);

    ASSERT_TRUE(server->Start(ports.Port(), "Studio", true));
    ASSERT_EQ(fake.numOperations(), first + 1);
    const auto announced = fake.operation(first);
    EXPECT_TRUE(announced.isRegistration);
    EXPECT_EQ(announced.name, "Studio");
    EXPECT_EQ(announced.type, "_zelm-synth._tcp");
    EXPECT_EQ(announced.domain, "local");
    EXPECT_EQ(announced.host, "");
    // The registration carries the port in network byte order, hence htons.
    EXPECT_EQ(announced.networkPort, htons(static_cast<uint16_t>(ports.Port())));

    server->SetServerName("Studio");
    // Setting the name it already has makes no new registration.
    EXPECT_EQ(fake.numOperations(), first + 1);

    server->SetServerName("Studio B");
    ASSERT_EQ(fake.numOperations(), first + 2);
    EXPECT_EQ(fake.operation(first + 1).name, "Studio B");
    // The first registration is released once its replacement exists.
    EXPECT_TRUE(fake.waitDeallocated(first, hangGuardMilliseconds));

    server->Stop();
    // Stop releases the live registration, and later renames make nothing.
    EXPECT_TRUE(fake.waitDeallocated(first + 1, hangGuardMilliseconds));
    server->SetServerName("Studio C"); // nothing announced any more
    EXPECT_EQ(fake.numOperations(), first + 2);
}

TEST_F(ServerAdvertiseTest, AServerWithoutAServiceTypeIsNeverAnnounced)
{
    const auto& fake = UseFakeLibrary();
    const int first = fake.numOperations();
    server.reset();
    server = MakeServer(context.get(), "");
    ASSERT_TRUE(server->Start(ports.Port(), "Studio", true));
    server->AdvertiseService("Studio");
    server->SetServerName("Studio B");
    EXPECT_EQ(fake.numOperations(), first);
    server->Stop();
}

TEST_F(ServerAdvertiseTest, WithoutTheLibraryTheServerStartsAndSaysSo)
{
    Bonjour::DnsSdLibrary::Use("");
    testing::internal::CaptureStderr();
    // Start is captured so the single line it prints to stderr can be compared exactly.
    const bool started = server->Start(ports.Port(), "Studio", true);
    const std::string errors = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(started);
    EXPECT_TRUE(server->IsStarted());
    EXPECT_EQ(errors, "mDNS service is not available.\n");
    server->Stop();
}

} // namespace
