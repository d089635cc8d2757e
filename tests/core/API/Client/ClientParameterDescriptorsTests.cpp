// The client's descriptor cache against the framework's own server over TCP loopback: one fetch
// per live descriptor, one call for many, the questions that go to the server, and the remapping
// sets that the descriptors find by name.
#include "API/Client/Client.h"
#include "API/Server/Server.h"
#include "EngineStyleThread.h"
#include "ModelTesting.h"
#include "Parameter/BasicParameterDescriptor.h"
#include "Parameter/ParameterDescriptorRemapping.h"
#include "Parameter/ParameterDescriptorRemappingSet.h"
#include "Parameter/RemoteParameterDescriptor.h"
#include "RemappingTesting.h"
#include "Server/ServerTesting.h"

#include <gtest/gtest.h>

#include <atomic>

using namespace Corvane;
using ServerTesting::DrivenHeartbeat;
using ServerTesting::hang_guard;
using ServerTesting::PortPair;

namespace ClientParameterDescriptorsTesting
{

/** A list of four entries from 1 whose digest reads are counted, so that a test sees each fetch. */
class CountedListDescriptor : public BasicParameterDescriptor
{
public:
    explicit CountedListDescriptor(const char* descriptorName = "Counted List")
        : BasicParameterDescriptor(descriptorName, 1, 4, nullptr, StringList, nullptr, false, true)
    {
    }

    std::string GetUnitText() const override
    {
        ++digestReads;
        return "";
    }
    std::string ConvertValueToText(const Value& value) const override { return "Entry " + value.ToText(); }
    Value ConvertTextToValue(const std::string& text) const override
    {
        return Value(text.size() == 1 ? 3 : 2);
    }
    bool IsValidValue(const Value& value) const override { return value.GetInt() != 4; }

    mutable std::atomic<int> digestReads{0};
};

using RemappingTesting::LinearRemapping;

/** A server of a real engine root and a connected client of it. */
class ClientDescriptorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        context = ObjectTesting::MakeEngineContext();
        server = ServerTesting::MakeServer(context.get(), "_zelm-synth._tcp");
        server->SetHeartbeatWait(heartbeat.Wait());
        ASSERT_TRUE(server->Start(ports.Port(), "Test", false));
        client = std::make_unique<Client>();
        client->pollTimeoutMs = static_cast<int32_t>(hang_guard.count());
        client->callDeadlineMs = static_cast<int32_t>(hang_guard.count());
        ASSERT_EQ(client->Connect("Editor", "2.1", "127.0.0.1", ports.Port(), ""), Client::connected);
    }

    void TearDown() override
    {
        client.reset();
        server.reset();
        context.reset();
    }

    PortPair ports;
    DrivenHeartbeat heartbeat;
    std::unique_ptr<EngineContext> context;
    std::unique_ptr<Server> server;
    std::unique_ptr<Client> client;
};

TEST_F(ClientDescriptorTest, ALiveDescriptorIsFetchedOnceAndAGoneOneAgain)
{
    CountedListDescriptor list;
    auto first = client->GetRemoteParameterDescriptor(list.GetID());
    ASSERT_TRUE(first->HasReadDigest());
    EXPECT_EQ(first->GetName(), std::string("Counted List"));
    const int fetched = list.digestReads.load();
    ASSERT_GT(fetched, 0);

    auto second = client->GetRemoteParameterDescriptor(list.GetID());
    EXPECT_EQ(second, first);
    EXPECT_EQ(list.digestReads.load(), fetched) << "answered from the cache";

    first.reset();
    second.reset();
    auto third = client->GetRemoteParameterDescriptor(list.GetID());
    EXPECT_TRUE(third->HasReadDigest());
    EXPECT_GT(list.digestReads.load(), fetched) << "the gone descriptor is fetched again";

    auto unknown = client->GetRemoteParameterDescriptor(-7);
    ASSERT_NE(unknown, nullptr) << "handed out also when the server knows no such descriptor";
    EXPECT_FALSE(unknown->HasReadDigest());
}

TEST_F(ClientDescriptorTest, PrefetchAsksOnceForWhatIsNotCachedAndSkipsUnknownIds)
{
    CountedListDescriptor cached("Cached"), asked("Asked");
    auto held = client->GetRemoteParameterDescriptor(cached.GetID());
    const int cachedReads = cached.digestReads.load();

    std::vector<std::shared_ptr<RemoteParameterDescriptor>> prefetched;
    client->PrefetchParameterDescriptors({cached.GetID(), asked.GetID(), -7, asked.GetID(), 0}, prefetched);
    ASSERT_EQ(prefetched.size(), 1u) << "the cached id and the unknown ones give nothing";
    EXPECT_EQ(prefetched[0]->GetID(), asked.GetID());
    EXPECT_TRUE(prefetched[0]->HasReadDigest());
    EXPECT_EQ(cached.digestReads.load(), cachedReads);

    const int askedReads = asked.digestReads.load();
    EXPECT_EQ(client->GetRemoteParameterDescriptor(asked.GetID()), prefetched[0]);
    EXPECT_EQ(asked.digestReads.load(), askedReads);

    std::vector<std::shared_ptr<RemoteParameterDescriptor>> again;
    client->PrefetchParameterDescriptors({cached.GetID(), asked.GetID()}, again);
    EXPECT_TRUE(again.empty());
}

TEST_F(ClientDescriptorTest, QuestionsOutsideTheDigestGoToTheServerAndFailPlainlyWithoutIt)
{
    CountedListDescriptor list;
    auto descriptor = client->GetRemoteParameterDescriptor(list.GetID());
    ASSERT_TRUE(descriptor->HasReadDigest());
    EXPECT_EQ(descriptor->ConvertValueToText(Value(2)), "Entry 2");
    EXPECT_EQ(descriptor->ConvertTextToValue("x").GetInt(), 3);
    EXPECT_TRUE(descriptor->IsValidValue(Value(2)));
    EXPECT_FALSE(descriptor->IsValidValue(Value(4)));
    std::vector<Value> valid;
    descriptor->GetValidValues(valid);
    EXPECT_EQ(valid.size(), 3u);

    client->WakeThread();
    ASSERT_TRUE(client->IsDisconnected());
    EXPECT_EQ(descriptor->ConvertValueToText(Value(2)), "Invalid");
    EXPECT_EQ(descriptor->ConvertTextToValue("x").GetKind(), Value::Null);
    EXPECT_FALSE(descriptor->IsValidValue(Value(2)));
    EXPECT_EQ(descriptor->GetValueGroup(Value(2)), 0);
    EXPECT_EQ(descriptor->ConvertValueToStorage(Value(2)).GetKind(), Value::Null);
    EXPECT_EQ(descriptor->GetModulationSourceObject(0), nullptr);
}

TEST_F(ClientDescriptorTest, DescriptorsTakeTheFirstRemappingOfTheirNameFromTheSets)
{
    auto older = std::make_shared<ParameterDescriptorRemappingSet>();
    auto newer = std::make_shared<ParameterDescriptorRemappingSet>();
    const auto first = LinearRemapping("Counted List", 100);
    older->Add(LinearRemapping("Other", 10));
    older->Add(first);
    newer->Add(LinearRemapping("Counted List", 50));
    client->AddParameterDescriptorRemappings(older);
    client->AddParameterDescriptorRemappings(newer);
    client->AddParameterDescriptorRemappings(older); // once only

    CountedListDescriptor list;
    auto descriptor = client->GetRemoteParameterDescriptor(list.GetID());
    EXPECT_EQ(descriptor->GetRemapping(), first.get());
    EXPECT_EQ(descriptor->GetMaxInt(), 100);
    EXPECT_EQ(client->FindParameterDescriptorRemapping("Counted Lis"), nullptr);

    client->RemoveParameterDescriptorRemappings(older);
    EXPECT_EQ(client->FindParameterDescriptorRemapping("Counted List")->GetTargetDescriptor().GetMaxInt(),
              50);
    client->RemoveParameterDescriptorRemappings(newer);
    EXPECT_EQ(client->FindParameterDescriptorRemapping("Counted List"), nullptr);
}

} // namespace ClientParameterDescriptorsTesting
