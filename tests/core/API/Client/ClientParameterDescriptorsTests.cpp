// The client's descriptor cache against the framework's own server over TCP loopback: one fetch
// per live descriptor, one call for many, the questions that go to the server and those that the
// digest answers, the change notifications, and the remapping sets that the descriptors find by name.
#include "API/Client/Client.h"
#include "API/Client/ParameterDescriptorRemapping.pb.h"
#include "API/Server/Server.h"
#include "EngineStyleThread.h"
#include "ModelTesting.h"
#include "Parameter/BasicParameterDescriptor.h"
#include "Parameter/Conversion/ParameterDescriptorRemapping.h"
#include "Parameter/Conversion/ParameterDescriptorRemappingSet.h"
#include "Parameter/RemoteParameterDescriptor.h"
#include "RemappingTesting.h"
#include "Server/ServerTesting.h"
#include "TestObject.h"
#include "ValueTesting.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <thread>
#include <utility>

using namespace Corvane;
using ServerTesting::DrivenHeartbeat;
using ServerTesting::hang_guard;
using ServerTesting::PortPair;
using ServerTesting::WaitUntil;
using ValueTesting::FloatValue;

namespace ClientParameterDescriptorsTesting
{

/** A list of four entries from 1 whose digest reads are counted, so that a test sees each fetch. */
class CountedListDescriptor : public BasicParameterDescriptor
{
public:
    // The range runs from 1 to 4 as a string list. The later arguments are passed as they stand
    // and are not relied on by the tests.
    explicit CountedListDescriptor(const char* descriptorName = "Counted List")
        : BasicParameterDescriptor(descriptorName, 1, 4, nullptr, StringList, nullptr, false, true)
    {
    }

    std::string GetUnitText() const override
    {
        // Each call bumps the counter, so a test compares it before and after a client call. An
        // unchanged count means the client answered without the server building a digest.
        ++digestReads;
        return "";
    }
    // The "Entry " prefix lets a test tell the server's answer apart from a client-side fallback,
    // for example "Entry 2" for Value(2).
    std::string ConvertValueToText(const Value& value) const override { return "Entry " + value.ToText(); }
    Value ConvertTextToValue(const std::string& text) const override
    {
        // A one-character text gives 3 and any other text gives 2. So "x" answering 3 proves the
        // override on the server was reached.
        return Value(text.size() == 1 ? 3 : 2);
    }
    // Only 4 is rejected, so within the range 1 to 4 the valid values are 1, 2 and 3. That is the
    // three-entry list a test expects.
    bool IsValidValue(const Value& value) const override { return value.GetInt() != 4; }

    // It is mutable because const overrides increment it. It is atomic because the server's
    // threads write it while the test thread reads it.
    mutable std::atomic<int> digestReads{0};
};

/** Four shapes from 1 in two groups, of which the third is not valid; counts the questions that
    reach it, digests included. Its texts change with the generation.
*/
class ShapeListDescriptor : public BasicParameterDescriptor
{
public:
    ShapeListDescriptor()
        : BasicParameterDescriptor("Shape", 1, 4, nullptr, StringList, nullptr, false, true)
    {
    }

    std::string ConvertValueToText(const Value& value) const override
    {
        // Every answered question counts, so a test can check that the client's digest, not the
        // server, produced an answer.
        ++asked;
        static const char* const names[] = {"Sine", "Triangle", "Saw", "Square"};
        const int32_t number = value.GetInt();
        // Values outside 1 to 4 get "Beyond n" rather than indexing past the four names. For
        // example, Value(7) gives "Beyond 7".
        if (number < 1 || number > 4)
            return "Beyond " + value.ToText();
        // A generation above 0 appends " 2", so a digest built after a change reads "Sine 2" where
        // the earlier one read "Sine".
        return names[number - 1] + std::string(generation.load() > 0 ? " 2" : "");
    }
    Value ConvertTextToValue(const std::string& text) const override
    {
        ++asked;
        // "Square" maps to 4 and every other text to 1.
        return Value(text == "Square" ? 4 : 1);
    }
    int32_t GetValueGroup(const Value& value) const override
    {
        ++asked;
        // Values up to 2 fall in group 0 and the rest in group 1. For example, 3 gives group 1
        // ("Sharp").
        return value.GetInt() <= 2 ? 0 : 1;
    }
    int32_t GetNumValueGroups() const override { return 2; }
    const char* GetValueGroupName(int32_t index) const override
    {
        // Any index other than 0 or 1 yields an empty name.
        return index == 0 ? "Smooth" : index == 1 ? "Sharp" : "";
    }
    bool IsValidValue(const Value& value) const override
    {
        ++asked;
        // Both the kind and the number are checked, so FloatValue(2.0f) is rejected even though 2
        // is a valid integer.
        return value.GetKind() == Value::Int32 && value.GetInt() != 3;
    }

    mutable std::atomic<int> asked{0};
    // This is not mutable because only the test thread writes it. It is atomic because the server
    // reads it while building texts.
    std::atomic<int> generation{0};
};

/** Integers from 0 to 10, of which the even ones are valid; counts the questions about validity. */
class EvenNumberDescriptor : public IntegerParameterDescriptor
{
public:
    EvenNumberDescriptor()
        : IntegerParameterDescriptor("Even", 0, 10, false, true)
    {
    }

    bool IsValidValue(const Value& value) const override
    {
        ++asked;
        // A float such as 2.0 fails on its kind before parity is looked at.
        return value.GetKind() == Value::Int32 && value.GetInt() % 2 == 0;
    }
    void GetValidValues(std::vector<Value>& values) const override
    {
        ++asked;
        // The vector is cleared first, so a reused vector holds only this call's six values: 0, 2,
        // 4, 6, 8 and 10.
        values.clear();
        for (int32_t number = 0; number <= 10; number += 2)
            values.emplace_back(number);
    }

    // One increment comes per validity question or valid-values listing. This lets a test count
    // how often the client went to the server.
    mutable std::atomic<int> asked{0};
};

/** Integers whose associated root and first modulation source are objects of the server. */
class RootedDescriptor : public IntegerParameterDescriptor
{
public:
    RootedDescriptor(Object& rootObject, Object& sourceObject)
        : IntegerParameterDescriptor("Rooted", 0, 10, true, true)
        , root(rootObject)
        , source(sourceObject)
    {
    }

    // This returns the server's own object. The client is expected to find its counterpart through
    // its directory, which DirectoryClient supplies by id.
    Object* GetAssociatedRootObject() const override { return &root; }
    Object* GetModulationSourceObject(int32_t sourceId) const override
    {
        // Only source id 1 has an object, and any other id yields null.
        return sourceId == 1 ? &source : nullptr;
    }

private:
    // These are plain references, so the objects passed in must outlive the descriptor.
    Object& root;
    Object& source;
};

/** An object of the client's side that counts the references taken on it. */
class CountedObject : public ObjectTesting::TestObject
{
public:
    using TestObject::TestObject;

    // This is the net count of references taken and not yet released. It returns to 0 once nobody
    // holds the object.
    std::atomic<int> held{0};

protected:
    void RetainReference() override { held.fetch_add(1); }
    void ReleaseReference() override { held.fetch_sub(1); }
};

/** A client whose directory answers from a table of the test's objects. */
class DirectoryClient : public Client
{
public:
    boost::intrusive_ptr<Object> FindObjectById(int64_t objectId) override
    {
        const auto found = objects.find(objectId);
        // An id missing from the table yields null, so the descriptor finds no object for it.
        return found != objects.end() ? found->second : nullptr;
    }

    // The pointers are not owned. The test's objects must outlive the client.
    std::map<int64_t, Object*> objects; // set before the connection
};

/** Counts the change notices that reach it, on the client's thread, and the deletion. */
class ChangeCounter : public ParameterDescriptor::Listener
{
public:
    // This runs once per change the client delivers. The counts let tests check that each server
    // notice is told exactly once.
    void DescriptorChanged(ParameterDescriptor*) override { changes.fetch_add(1); }
    void DescriptorDeleted(ParameterDescriptor*) override { deletions.fetch_add(1); }

    std::atomic<int> changes{0};
    std::atomic<int> deletions{0};
};

/** Integers whose digest, once gated, waits in the server until the test opens the gate. */
class GatedDescriptor : public IntegerParameterDescriptor
{
public:
    GatedDescriptor()
        : IntegerParameterDescriptor("Gated", 0, 10, false, true)
    {
    }

    std::string GetUnitText() const override
    {
        // exchange(false) clears the gate on the first call, so only one digest build blocks.
        // Later ones return at once.
        if (gated.exchange(false))
        {
            // This tells the test the server is now inside the digest. The thread then blocks
            // until the test sets opened.
            entered.set();
            opened.wait();
        }
        return "";
    }

    // It is mutable because the const override clears it, and atomic because the test thread sets
    // it.
    mutable std::atomic<bool> gated{false};
    mutable Poco::Event entered;
    mutable Poco::Event opened;
};

using RemappingTesting::LinearRemapping;

/** A server of a real engine root and a connected client of it. */
class ClientDescriptorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The server is built on this context, so the context must exist first and be reset last.
        context = ObjectTesting::MakeEngineContext();
        server = ServerTesting::MakeServer(context.get(), "_zelm-synth._tcp");
        server->SetHeartbeatWait(heartbeat.Wait());
        // The server must be listening before the client connects. A failed start ends SetUp so
        // that the test body does not run.
        ASSERT_TRUE(server->Start(ports.Port(), "Test", false));
        client = std::make_unique<Client>();
        // Both limits take the hang guard's length in milliseconds.
        client->pollTimeoutMs = static_cast<int32_t>(hang_guard.count());
        client->callDeadlineMs = static_cast<int32_t>(hang_guard.count());
        ASSERT_EQ(client->Connect("Editor", "2.1", "127.0.0.1", ports.Port(), ""), Client::connected);
    }

    /** Waits until the notifications the server has sent so far have been handled. */
    void CatchUp()
    {
        // Checkpoint(20) is retried until one succeeds, so notifications published before this
        // call have been handled when it returns.
        ASSERT_TRUE(WaitUntil([&] { return client->Checkpoint(20); }));
    }

    void TearDown() override
    {
        // Teardown runs in reverse order of construction: the client leaves before the server
        // stops, and the server goes before its context.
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
    // The first request must have read the digest on the server, so the count is above 0.
    const int fetched = list.digestReads.load();
    ASSERT_GT(fetched, 0);

    auto second = client->GetRemoteParameterDescriptor(list.GetID());
    EXPECT_EQ(second, first);
    // A second request for a live descriptor returns the same shared object without a new digest.
    EXPECT_EQ(list.digestReads.load(), fetched) << "answered from the cache";

    first.reset();
    second.reset();
    // With both owners released, the cache keeps nothing alive, so the same id is fetched anew.
    auto third = client->GetRemoteParameterDescriptor(list.GetID());
    EXPECT_TRUE(third->HasReadDigest());
    EXPECT_GT(list.digestReads.load(), fetched) << "the gone descriptor is fetched again";

    // The id -7 is unknown to the server. A descriptor is still returned, but it has no digest.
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
    // The list mixes a cached id, a duplicate, the unknown -7 and 0. Only the one uncached known
    // id comes back, once.
    client->PrefetchParameterDescriptors({cached.GetID(), asked.GetID(), -7, asked.GetID(), 0}, prefetched);
    ASSERT_EQ(prefetched.size(), 1u) << "the cached id and the unknown ones give nothing";
    EXPECT_EQ(prefetched[0]->GetID(), asked.GetID());
    EXPECT_TRUE(prefetched[0]->HasReadDigest());
    EXPECT_EQ(cached.digestReads.load(), cachedReads);

    const int askedReads = asked.digestReads.load();
    // Prefetched descriptors enter the cache, so a later request for the same id reads no digest.
    EXPECT_EQ(client->GetRemoteParameterDescriptor(asked.GetID()), prefetched[0]);
    EXPECT_EQ(asked.digestReads.load(), askedReads);

    std::vector<std::shared_ptr<RemoteParameterDescriptor>> again;
    client->PrefetchParameterDescriptors({cached.GetID(), asked.GetID()}, again);
    // Every id is now cached, so nothing is fetched and the output stays empty.
    EXPECT_TRUE(again.empty());
}

TEST_F(ClientDescriptorTest, QuestionsOutsideTheDigestGoToTheServerAndFailPlainlyWithoutIt)
{
    CountedListDescriptor list;
    auto descriptor = client->GetRemoteParameterDescriptor(list.GetID());
    ASSERT_TRUE(descriptor->HasReadDigest());
    EXPECT_EQ(descriptor->ConvertValueToText(Value(2)), "Entry 2");
    // The value 3 for "x" can only come from the server's override.
    EXPECT_EQ(descriptor->ConvertTextToValue("x").GetInt(), 3);
    EXPECT_TRUE(descriptor->IsValidValue(Value(2)));
    EXPECT_FALSE(descriptor->IsValidValue(Value(4)));
    std::vector<Value> valid;
    descriptor->GetValidValues(valid);
    // The server's list of 1 to 4 without 4 gives three values.
    EXPECT_EQ(valid.size(), 3u);

    // After WakeThread the test requires the client to report itself disconnected. From then on,
    // questions outside the digest get fallbacks.
    client->WakeThread();
    ASSERT_TRUE(client->IsDisconnected());
    // Value 9 lies beyond the digest's texts and no server is left to ask, so the text is
    // "Invalid".
    EXPECT_EQ(descriptor->ConvertValueToText(Value(9)), "Invalid") << "beyond the texts";
    EXPECT_EQ(descriptor->ConvertTextToValue("x").GetKind(), Value::Null);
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
    // Order within a set matters only per name. "Other" does not match and is passed over.
    older->Add(first);
    newer->Add(LinearRemapping("Counted List", 50));
    client->AddParameterDescriptorRemappings(older);
    client->AddParameterDescriptorRemappings(newer);
    // A set added twice is kept once, so removing it once later takes it away completely.
    client->AddParameterDescriptorRemappings(older); // once only

    CountedListDescriptor list;
    auto descriptor = client->GetRemoteParameterDescriptor(list.GetID());
    // Both sets hold a "Counted List" remapping. The one from the set added first wins, so the
    // maximum is 100, not 50.
    EXPECT_EQ(descriptor->GetRemapping(), first.get());
    EXPECT_EQ(descriptor->GetMaxInt(), 100);
    // Lookup is by the exact name, so a prefix finds nothing.
    EXPECT_EQ(client->FindParameterDescriptorRemapping("Counted Lis"), nullptr);

    client->RemoveParameterDescriptorRemappings(older);
    // With the older set removed, the newer set's remapping, with a maximum of 50, is found.
    EXPECT_EQ(client->FindParameterDescriptorRemapping("Counted List")->GetTargetDescriptor().GetMaxInt(),
              50);
    client->RemoveParameterDescriptorRemappings(newer);
    EXPECT_EQ(client->FindParameterDescriptorRemapping("Counted List"), nullptr);
}

} // namespace ClientParameterDescriptorsTesting

namespace ClientParameterDescriptorsTesting
{

TEST_F(ClientDescriptorTest, AStringListAnswersItsTextsGroupsAndValidValuesFromTheDigest)
{
    ShapeListDescriptor shape;
    auto descriptor = client->GetRemoteParameterDescriptor(shape.GetID());
    ASSERT_TRUE(descriptor->HasReadDigest());
    const int asked = shape.asked.load();

    EXPECT_EQ(descriptor->ConvertValueToText(Value(1)), "Sine");
    EXPECT_EQ(descriptor->ConvertValueToText(Value(4)), "Square");
    EXPECT_EQ(descriptor->GetValueGroup(Value(1)), 0);
    EXPECT_EQ(descriptor->GetValueGroup(Value(3)), 1);
    // 9 lies outside 1 to 4, and the digest answers group 0 without asking the server.
    EXPECT_EQ(descriptor->GetValueGroup(Value(9)), 0) << "outside the groups";
    EXPECT_STREQ(descriptor->GetValueGroupName(1), "Sharp");
    EXPECT_TRUE(descriptor->IsValidValue(Value(2)));
    EXPECT_FALSE(descriptor->IsValidValue(Value(3)));
    // A float is rejected from the digest even with the value 2.
    EXPECT_FALSE(descriptor->IsValidValue(FloatValue(2.0f)));
    std::vector<Value> valid;
    descriptor->GetValidValues(valid);
    // 3 is missing because the server called it invalid when the digest was built.
    EXPECT_EQ(valid, (std::vector<Value>{Value(1), Value(2), Value(4)}));
    EXPECT_EQ(shape.asked.load(), asked) << "all of it from the digest";

    EXPECT_EQ(descriptor->ConvertValueToText(Value(7)), "Beyond 7");
    // Only a value outside the digest's texts reaches the server, one question per call.
    EXPECT_EQ(shape.asked.load(), asked + 1) << "a value beyond the texts is asked for";

    client->WakeThread();
    ASSERT_TRUE(client->IsDisconnected());
    EXPECT_EQ(descriptor->ConvertValueToText(Value(7)), "Invalid");
    // The digest survives the disconnection, so values inside it still get their texts.
    EXPECT_EQ(descriptor->ConvertValueToText(Value(2)), "Triangle") << "the digest stays";
    EXPECT_EQ(descriptor->GetValueGroup(Value(4)), 1);
}

TEST_F(ClientDescriptorTest, ValidValuesAreAskedForOnceAndThenAnswerValidity)
{
    EvenNumberDescriptor even;
    auto descriptor = client->GetRemoteParameterDescriptor(even.GetID());
    ASSERT_TRUE(descriptor->HasReadDigest());
    const int asked = even.asked.load();

    EXPECT_FALSE(descriptor->IsValidValue(FloatValue(2.0f)));
    // Validity of a float is not in the digest, so this question goes to the server.
    EXPECT_EQ(even.asked.load(), asked + 1) << "not known yet: the server is asked";

    std::vector<Value> first, second;
    // The first listing asks the server and is kept. The second and the validity checks below are
    // answered from it.
    descriptor->GetValidValues(first);
    descriptor->GetValidValues(second);
    EXPECT_EQ(first.size(), 6u);
    EXPECT_EQ(second, first);
    EXPECT_TRUE(descriptor->IsValidValue(Value(4)));
    EXPECT_FALSE(descriptor->IsValidValue(Value(5)));
    // The count rises by two in all: the float question plus one listing.
    EXPECT_EQ(even.asked.load(), asked + 2) << "one fetch answers the rest";
}

TEST_F(ClientDescriptorTest, AChangeOfTheServersDescriptorIsFetchedAndToldOnce)
{
    ShapeListDescriptor shape;
    EvenNumberDescriptor even;
    auto list = client->GetRemoteParameterDescriptor(shape.GetID());
    auto numbers = client->GetRemoteParameterDescriptor(even.GetID());
    std::vector<Value> valid;
    // The valid values are fetched before the change, so the test can show they are asked for
    // again after the refetch.
    numbers->GetValidValues(valid);
    ChangeCounter listChanges, numberChanges;
    list->AddListener(&listChanges);
    numbers->AddListener(&numberChanges);
    // The subscription must carry notifications before the change is published, or the notice
    // could be lost.
    CatchUp();

    // The generation is raised before publishing, so the refetched digest holds the new texts.
    shape.generation.store(1);
    ParameterDescriptor::Listener* publisher = context->GetDescriptorNotificationPublisher();
    ASSERT_NE(publisher, nullptr);
    publisher->DescriptorChanged(&shape);
    publisher->DescriptorChanged(&even);
    CatchUp();

    EXPECT_EQ(listChanges.changes.load(), 1);
    EXPECT_EQ(numberChanges.changes.load(), 1);
    const int asked = shape.asked.load();
    EXPECT_EQ(list->ConvertValueToText(Value(1)), "Sine 2");
    // "Sine 2" comes from the refetched digest without a further question.
    EXPECT_EQ(shape.asked.load(), asked);

    // The refetched digest carries no valid values of a number: they are asked for once more.
    const int evenAsked = even.asked.load();
    numbers->GetValidValues(valid);
    numbers->GetValidValues(valid);
    EXPECT_EQ(even.asked.load(), evenAsked + 1);
    list->RemoveListener(&listChanges);
    numbers->RemoveListener(&numberChanges);
}

TEST_F(ClientDescriptorTest, ARemappingCarriesValuesBothWays)
{
    // The client knows two shapes: its 0 is the server's 4 and its 1 the server's 1.
    ZelmProtocolMessage::ParameterDescriptorRemapping message;
    message.set_remap_from_descriptor_name("Shape");
    // A table transform maps values entry by entry between the client's range and the server's.
    message.set_transform_type(ZelmProtocolMessage::ParameterDescriptorRemapping::TRANSFORM_TABLE);
    auto* target = message.mutable_remap_to_descriptor();
    target->mutable_min_value()->set_int_value(0);
    // On the client's side the descriptor has just the two values 0 and 1.
    target->mutable_max_value()->set_int_value(1);
    target->set_type(ZelmProtocolMessage::ParameterDescriptor::STRING_LIST);
    for (const auto& [from, to] : {std::pair{0, 4}, std::pair{1, 1}})
    {
        auto* entry = message.add_transform_table();
        entry->mutable_from()->set_int_value(from);
        entry->mutable_to()->set_int_value(to);
    }
    auto set = std::make_shared<ParameterDescriptorRemappingSet>();
    set->Add(ParameterDescriptorRemapping::CreateFromMessage(message));
    // From the checks below, the client's 50 is the server's 5. That is a linear scale of ten,
    // reaching 100 at the server's 10.
    set->Add(LinearRemapping("Even", 100));
    client->AddParameterDescriptorRemappings(set);

    ShapeListDescriptor shape;
    auto descriptor = client->GetRemoteParameterDescriptor(shape.GetID());
    ASSERT_NE(descriptor->GetRemapping(), nullptr);
    const int asked = shape.asked.load();
    EXPECT_EQ(descriptor->GetMaxInt(), 1);
    EXPECT_EQ(descriptor->GetNumValueGroups(), 2);
    // The client's 0 maps to the server's 4, whose digest text is "Square".
    EXPECT_EQ(descriptor->ConvertValueToText(Value(0)), "Square");
    EXPECT_EQ(descriptor->GetValueGroup(Value(0)), 1);
    EXPECT_TRUE(descriptor->IsValidValue(Value(0)));
    std::vector<Value> valid;
    descriptor->GetValidValues(valid);
    // The server's valid 1, 2 and 4 come back as 1, 0 and 0 in the client's values.
    EXPECT_EQ(valid, (std::vector<Value>{Value(1), Value(0), Value(0)})) << "in the client's values";
    EXPECT_EQ(shape.asked.load(), asked);

    EXPECT_EQ(descriptor->ConvertTextToValue("Square"), Value(0)) << "the server's 4, unmapped";
    // Text conversion is not answered from the digest, so the server is asked once.
    EXPECT_EQ(shape.asked.load(), asked + 1);

    // A remapping to numbers converts texts itself.
    EvenNumberDescriptor even;
    auto numbers = client->GetRemoteParameterDescriptor(even.GetID());
    // The remapped number descriptor converts text locally, so "50" gives 50 without the server.
    EXPECT_EQ(numbers->ConvertTextToValue("50"), Value(50));
    EXPECT_EQ(numbers->ConvertValueToText(Value(50)), "50");
    // 50 scales to the server's 5, which is odd and so invalid. 60 scales to 6, which is valid.
    EXPECT_FALSE(numbers->IsValidValue(Value(50))) << "the server's 5 is odd";
    EXPECT_TRUE(numbers->IsValidValue(Value(60)));
    client->RemoveParameterDescriptorRemappings(set);
}

TEST_F(ClientDescriptorTest, ReadersOnOtherThreadsSeeWholeDigestsWhileChangesArrive)
{
    ShapeListDescriptor shape;
    auto descriptor = client->GetRemoteParameterDescriptor(shape.GetID());
    ChangeCounter changes;
    descriptor->AddListener(&changes);
    ParameterDescriptor::Listener* publisher = context->GetDescriptorNotificationPublisher();
    ASSERT_NE(publisher, nullptr);
    CatchUp();

    // Three threads repeat the check while changes arrive. A mixed digest would make one of the
    // conditions false.
    ServerTesting::ReaderThreads readers(
        3,
        [&]
        {
            const std::string text = descriptor->ConvertValueToText(Value(1));
            std::vector<Value> valid;
            descriptor->GetValidValues(valid);
            // Either generation's text is accepted. Everything else in the digest is the same in
            // both.
            return (text == "Sine" || text == "Sine 2") &&
                   std::string(descriptor->GetValueGroupName(1)) == "Sharp" &&
                   descriptor->GetValueGroup(Value(3)) == 1 && !descriptor->IsValidValue(Value(3)) &&
                   valid.size() == 3 && descriptor->GetMaxInt() == 4 &&
                   std::string(descriptor->GetName()) == "Shape" && descriptor->GetUnitText().empty();
        });

    constexpr int rounds = 20;
    for (int round = 1; round <= rounds; ++round)
    {
        // Rounds alternate the generation, 1, 0, 1 and so on, so successive digests differ in
        // their texts.
        shape.generation.store(round % 2);
        publisher->DescriptorChanged(&shape);
    }
    CatchUp();
    // The test expects Stop to report 0, meaning no failed read was seen.
    EXPECT_EQ(readers.Stop(), 0);
    // All 20 notices are each told once, so none is merged or dropped.
    EXPECT_EQ(changes.changes.load(), rounds);
    descriptor->RemoveListener(&changes);
}

TEST_F(ClientDescriptorTest, TheRootAndTheSourcesAreTheDirectorysObjectsHeldWhileTheDescriptorLives)
{
    ObjectTesting::TestTree serverTree, clientTree;
    ObjectTesting::TestObject serverRoot(serverTree, "Root"), serverSource(serverTree, "LFO");
    // These ids are the keys the client's directory table uses to find its counterparts.
    serverRoot.SetId(7001);
    serverSource.SetId(7002);
    RootedDescriptor rooted(serverRoot, serverSource);
    // These are the client-side counterparts, counting references taken on them.
    CountedObject root(clientTree, "Root"), source(clientTree, "LFO");

    auto directory = std::make_unique<DirectoryClient>();
    // The table is filled before Connect, as the field's rule requires.
    directory->objects = {{7001, &root}, {7002, &source}};
    directory->callDeadlineMs = static_cast<int32_t>(hang_guard.count());
    ASSERT_EQ(directory->Connect("Editor", "2.1", "127.0.0.1", ports.Port(), ""), Client::connected);
    {
        auto descriptor = directory->GetRemoteParameterDescriptor(rooted.GetID());
        EXPECT_EQ(descriptor->GetAssociatedRootObject(), &root);
        // Asking twice still holds only one reference per object, as the counts below show.
        EXPECT_EQ(descriptor->GetAssociatedRootObject(), &root);
        EXPECT_EQ(descriptor->GetModulationSourceObject(1), &source);
        EXPECT_EQ(descriptor->GetModulationSourceObject(1), &source);
        // Source id 2 has no object on the server, so the client finds none.
        EXPECT_EQ(descriptor->GetModulationSourceObject(2), nullptr);
        EXPECT_EQ(root.held.load(), 1);
        EXPECT_EQ(source.held.load(), 1);

        // A change lets go of the sources, which are asked for again; the root stays.
        ASSERT_TRUE(WaitUntil([&] { return directory->Checkpoint(20); })) << "notifications arrive";
        // The notice is published only after a checkpoint, so the subscription is known to be
        // live.
        context->GetDescriptorNotificationPublisher()->DescriptorChanged(&rooted);
        EXPECT_TRUE(WaitUntil(
            [&]
            {
                directory->Checkpoint(20);
                return source.held.load() == 0;
            }));
        EXPECT_EQ(root.held.load(), 1);
        // The source is asked for again and held once more.
        EXPECT_EQ(descriptor->GetModulationSourceObject(1), &source);
        EXPECT_EQ(source.held.load(), 1);
    }
    // Gone on the client's thread after a poll, which a checkpoint brings about.
    EXPECT_TRUE(WaitUntil(
        [&]
        {
            directory->Checkpoint(20);
            return root.held.load() == 0 && source.held.load() == 0;
        }));
    directory.reset();
}

TEST_F(ClientDescriptorTest, ADescriptorLetGoOfWhileItsChangeIsDeliveredGoesOnceTheDeliveryEnded)
{
    GatedDescriptor gated;
    auto descriptor = client->GetRemoteParameterDescriptor(gated.GetID());
    ChangeCounter watcher;
    descriptor->AddListener(&watcher);
    ParameterDescriptor::Listener* publisher = context->GetDescriptorNotificationPublisher();
    ASSERT_NE(publisher, nullptr);
    CatchUp();

    // The client's thread hears of the change and waits for the new digest ...
    gated.gated.store(true);
    publisher->DescriptorChanged(&gated);
    // Waiting for entered means the refetch is in progress before the descriptor's last holder
    // lets go.
    ASSERT_TRUE(gated.entered.tryWait(static_cast<long>(hang_guard.count())));
    // ... while its last holder lets go.
    descriptor.reset();
    // Opening the gate lets the refetch finish. The change is delivered first, then the descriptor
    // goes.
    gated.opened.set();
    CatchUp();

    ASSERT_TRUE(WaitUntil([&] { return watcher.deletions.load() == 1; }));
    // Exactly one change arrives before the single deletion.
    EXPECT_EQ(watcher.changes.load(), 1) << "the delivery ended first";
}

} // namespace ClientParameterDescriptorsTesting
