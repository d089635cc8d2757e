/*
 * Tests the parameter descriptor service over TCP. Each test builds descriptors in its own process
 * and asks about them by id through the generated stub, against a server started on a real engine
 * root. SetUp makes the engine root, the server, a subscriber on the server's port and the client
 * stub in that order, and TearDown takes them down in reverse. EchoListDescriptor lets a test
 * choose validity, entry texts, unit, groups and leaf, so each answer can be traced to the
 * descriptor. The everyRpc table sends each single-id rpc with nothing but the descriptor id set.
 */
#include "API/Message/ParameterDescriptorMessages.zmqrpc.h"
#include "API/Server/Server.h"
#include "EngineStyleThread.h"
#include "Object/ServerObject.h"
#include "Parameter/BasicParameterDescriptor.h"
#include "ServerTesting.h"

#include <zmqrpc/application.h>
#include <zmqrpc/rpc_channel.h>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

using namespace Corvane;
using namespace ServerTesting;
namespace Wire = ZelmProtocolMessage;

namespace
{

constexpr int32_t descriptorCallDeadline = 60000;

/** A list of four entries of which 0 and 2 are accepted; the text conversion answers the text it
    was given, so the test sees what reached it.
*/
class EchoListDescriptor : public BasicParameterDescriptor
{
public:
    // Entries run from 0 to lastEntry, so the default of 3 gives the four entries that the digest
    // test counts. The large-answer test passes 80000 for 80001 entries.
    explicit EchoListDescriptor(ValueType type = StringList, int32_t lastEntry = 3)
        : BasicParameterDescriptor("Echo List", 0, lastEntry, nullptr, type, nullptr, false, true)
    {
    }

    // Only even values are valid. Of the entries 0 to 3 that leaves 0 and 2, so a digest lists two
    // valid values and the second is 2.
    bool IsValidValue(const Value& value) const override { return value.GetInt() % 2 == 0; }
    // Entry 3 reads "Entry 3" by default. Setting entryText to 500 'x' makes every entry about
    // half a kilobyte, which is how the large digest reaches its size.
    std::string ConvertValueToText(const Value& value) const override { return entryText + value.ToText(); }
    // Hands the text back unchanged as a string value, so a test reads exactly what the server
    // passed on after trimming and cutting.
    Value ConvertTextToValue(const std::string& text) const override { return Value(text); }
    std::string GetUnitText() const override { return unit; }
    // Either two groups or none. With groups, value / 2 puts 0 and 1 in group 0 and 2 and 3 in
    // group 1, which gives the {0, 0, 1, 1} the digest test expects.
    int32_t GetNumValueGroups() const override { return withGroups ? 2 : 0; }
    int32_t GetValueGroup(const Value& value) const override { return value.GetInt() / 2; }
    // Only the object whose pointer is stored in leaf counts. With leaf left null, no object is
    // associated.
    bool IsAssociatedLeafObject(Object* object) const override { return object == leaf; }

    std::string entryText = "Entry ";
    std::string unit;
    bool withGroups = false;
    Object* leaf = nullptr;
};

class Leaf : public ServerObject
{
public:
    using ServerObject::ServerObject;
};

/** A server of a real engine root, its descriptor service reached through the generated stub over
    TCP.
*/
class ParameterDescriptorServiceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        context = ObjectTesting::MakeEngineContext();
        server = MakeServer(context.get(), "_zelm-synth._tcp");
        server->SetHeartbeatWait(heartbeat.Wait());
        subscriber = std::make_unique<Subscriber>(ports.Port());
        ASSERT_TRUE(server->Start(ports.Port(), "Test", false));
        const std::string endpoint = "tcp://127.0.0.1:" + std::to_string(ports.Port());
        // The channel is released from its unique pointer and handed to the stub. After this, the
        // stub is the only thing that holds it.
        service = std::make_unique<Wire::ParameterDescriptorService_Stub>(
            client.create_rpc_channel(endpoint).release(), true);
    }

    // Resets in reverse order of creation: the stub, then the server, then the subscriber, then
    // the engine root.
    void TearDown() override
    {
        service.reset();
        server.reset();
        subscriber.reset(); // its socket closes before the last root ends the shared context
        context.reset();
    }

    // Goes through ServerTesting's Call with the stub's method pointer, so a test gets the whole
    // response back, result code included.
    Wire::GetParameterDescriptorDigestResponse Digest(int64_t id)
    {
        Wire::GetParameterDescriptorDigestRequest request;
        request.set_value_descriptor_id(id);
        return Call(*service, &Wire::ParameterDescriptorService_Stub::GetDigest, request,
                    descriptorCallDeadline);
    }

    // Expects RESULT_OK here rather than in each test. A failed conversion is recorded as a test
    // failure, but its value is still returned and compared.
    Wire::Value ConvertText(int64_t id, const std::string& text)
    {
        Wire::ConvertTextToValueRequest request;
        request.set_value_descriptor_id(id);
        request.set_text(text);
        Wire::ConvertTextToValueResponse response;
        service->ConvertTextToValue(request, &response, descriptorCallDeadline);
        EXPECT_EQ(response.result(), Wire::RESULT_OK);
        return response.value();
    }

    PortPair ports;
    DrivenHeartbeat heartbeat;
    std::unique_ptr<EngineContext> context;
    std::unique_ptr<Server> server;
    std::unique_ptr<Subscriber> subscriber;
    zmqrpc::application client;
    std::unique_ptr<Wire::ParameterDescriptorService_Stub> service;
};

using Stub = Wire::ParameterDescriptorService_Stub;
using RpcOfId = std::function<Wire::QueryResult(Stub&, int64_t)>;

// One entry of EveryRpc: the rpc with only the descriptor id set, answering its result code.
#define RPC_OF_ID(method, Request, Response)                                                                 \
    {                                                                                                        \
#method, [](Stub& stub, int64_t id)                                                                 \
        {                                                                                                   \
            Wire::Request request;                                                                          \
            request.set_value_descriptor_id(id);                                                            \
            Wire::Response response;                                                                        \
            stub.method(request, &response, descriptorCallDeadline);                                                  \
            return response.result();                                                                       \
        }        \
    }

// Eleven single-id rpcs. GetMultipleDigests is left out because it takes a list of ids and has a
// test of its own.
const std::vector<std::pair<std::string, RpcOfId>> everyRpc = {
    RPC_OF_ID(GetDigest, GetParameterDescriptorDigestRequest, GetParameterDescriptorDigestResponse),
    RPC_OF_ID(IsValidValue, IsValidValueRequest, IsValidValueResponse),
    RPC_OF_ID(GetValidValues, GetValidValuesRequest, GetValidValuesResponse),
    RPC_OF_ID(ClipValue, ClipValueRequest, ClipValueResponse),
    RPC_OF_ID(ConvertValueToText, ConvertValueToTextRequest, ConvertValueToTextResponse),
    RPC_OF_ID(ConvertTextToValue, ConvertTextToValueRequest, ConvertTextToValueResponse),
    RPC_OF_ID(IsAssociatedLeafObject, IsAssociatedLeafObjectRequest, IsAssociatedLeafObjectResponse),
    RPC_OF_ID(GetModulationSourceObject, GetModulationSourceObjectRequest, GetModulationSourceObjectResponse),
    RPC_OF_ID(GetValueGroup, GetValueGroupRequest, GetValueGroupResponse),
    RPC_OF_ID(ConvertValueToStorage, ConvertValueToStorageRequest, ConvertValueToStorageResponse),
    RPC_OF_ID(ConvertValueFromStorage, ConvertValueFromStorageRequest, ConvertValueFromStorageResponse),
};

#undef RPC_OF_ID

} // namespace

TEST_F(ParameterDescriptorServiceTest, IdsThatNameNoLiveDescriptorAnswerNoObjectFromEveryRpc)
{
    // Makes a descriptor and destroys it, so that its id was once handed out but now names
    // nothing.
    auto gone = std::make_unique<EchoListDescriptor>();
    const int64_t goneId = gone->GetID();
    gone.reset();
    // The unknown ids cover zero, a small id, a negative one, the negated and the destroyed id,
    // the next id the map would hand out, and both int64 extremes.
    const int64_t unknownIds[] = {0,
                                  1,
                                  -1,
                                  -goneId,
                                  goneId,
                                  ParameterDescriptorMap::GetInstance()->GetNextId(),
                                  std::numeric_limits<int64_t>::min(),
                                  std::numeric_limits<int64_t>::max()};
    for (const auto& [name, rpc] : everyRpc)
        for (const int64_t id : unknownIds)
        {
            // Names the rpc and the id, so a failure shows which pair broke.
            SCOPED_TRACE(name + " of id " + std::to_string(id));
            EXPECT_EQ(rpc(*service, id), Wire::RESULT_NO_OBJECT);
        }

    // The same rpcs reach a live descriptor; only the leaf question lacks its object.
    EchoListDescriptor live;
    // The request leaves the object id at 0, which names no object. So IsAssociatedLeafObject
    // answers RESULT_NO_OBJECT even for a live descriptor, just as the leaf test's id 0 does.
    for (const auto& [name, rpc] : everyRpc)
    {
        SCOPED_TRACE(name);
        EXPECT_EQ(rpc(*service, live.GetID()),
                  name == "IsAssociatedLeafObject" ? Wire::RESULT_NO_OBJECT : Wire::RESULT_OK);
    }
}

TEST_F(ParameterDescriptorServiceTest, DigestsListStringListsOnlyAndMapTheWireTypes)
{
    EchoListDescriptor list;
    // Turns groups on for the first digest. The digest then carries four entries, four groups and
    // the two valid values 0 and 2.
    list.withGroups = true;
    const auto digest = Digest(list.GetID());
    EXPECT_EQ(digest.result(), Wire::RESULT_OK);
    EXPECT_EQ(digest.value_descriptor().name(), "Echo List");
    EXPECT_EQ(digest.value_descriptor().type(), Wire::ParameterDescriptor::STRING_LIST);
    ASSERT_EQ(digest.string_list_value_size(), 4);
    EXPECT_EQ(digest.string_list_value(3), "Entry 3");
    EXPECT_EQ(std::vector<int32_t>(digest.value_group().begin(), digest.value_group().end()),
              (std::vector<int32_t>{0, 0, 1, 1}));
    ASSERT_EQ(digest.valid_value_size(), 2);
    EXPECT_EQ(digest.valid_value(1).int_value(), 2);

    list.withGroups = false;
    EXPECT_EQ(Digest(list.GetID()).value_group_size(), 0);

    // An integer descriptor from 0 to 9 with an empty name. Its digest still carries the
    // descriptor, but no entry texts, groups or valid values.
    IntegerParameterDescriptor numeric("", 0, 9, false, true);
    const auto plain = Digest(numeric.GetID());
    EXPECT_EQ(plain.result(), Wire::RESULT_OK);
    EXPECT_TRUE(plain.has_value_descriptor());
    EXPECT_TRUE(plain.value_descriptor().name().empty());
    EXPECT_EQ(plain.string_list_value_size() + plain.value_group_size() + plain.valid_value_size(), 0);
    Wire::GetValidValuesRequest validRequest;
    validRequest.set_value_descriptor_id(numeric.GetID());
    Wire::GetValidValuesResponse valid;
    service->GetValidValues(validRequest, &valid, descriptorCallDeadline);
    // GetValidValues still answers all ten values from 0 to 9, even though the digest leaves them
    // out.
    EXPECT_EQ(valid.valid_value_size(), 10) << "the list is there, only not in the digest";

    const std::pair<ParameterDescriptor::ValueType, Wire::ParameterDescriptor::Type> types[] = {
        {ParameterDescriptor::ObjectAlias, Wire::ParameterDescriptor::OBJECT_ALIAS},
        {ParameterDescriptor::DatabaseUuidSelector, Wire::ParameterDescriptor::DATABASE_UUID_SELECTOR},
        {ParameterDescriptor::ObjectSelector, Wire::ParameterDescriptor::OBJECT_SELECTOR},
    };
    for (const auto& [internal, wire] : types)
    {
        SCOPED_TRACE(internal);
        // Each internal selector or alias type, built on the same echo descriptor, must come out
        // as its own wire type.
        EchoListDescriptor typed(internal);
        EXPECT_EQ(Digest(typed.GetID()).value_descriptor().type(), wire);
    }
}

TEST_F(ParameterDescriptorServiceTest, MultipleDigestsKeepRequestOrderAndMarkUnknownIds)
{
    EchoListDescriptor first;
    IntegerParameterDescriptor second("Second", 0, 1, false, true);
    Wire::GetParameterDescriptorMultipleDigestsRequest request;
    // Two live ids with unknown ids between them, so order and the marking of unknown ids are
    // checked together.
    for (const int64_t id : {first.GetID(), int64_t{0}, second.GetID(), int64_t{-7}})
        request.add_value_descriptor_id(id);
    Wire::GetParameterDescriptorMultipleDigestsResponse response;
    service->GetMultipleDigests(request, &response, descriptorCallDeadline);
    EXPECT_EQ(response.result(), Wire::RESULT_OK);
    ASSERT_EQ(response.digest_size(), 4);
    EXPECT_EQ(response.digest(0).value_descriptor().name(), "Echo List");
    EXPECT_EQ(response.digest(1).result(), Wire::RESULT_NO_OBJECT);
    EXPECT_FALSE(response.digest(1).has_value_descriptor());
    EXPECT_EQ(response.digest(2).value_descriptor().name(), "Second");
    EXPECT_EQ(response.digest(3).result(), Wire::RESULT_NO_OBJECT);

    Wire::GetParameterDescriptorMultipleDigestsResponse none;
    // An empty request is not an error: the result is RESULT_OK with no digests.
    service->GetMultipleDigests({}, &none, descriptorCallDeadline);
    EXPECT_EQ(none.result(), Wire::RESULT_OK);
    EXPECT_EQ(none.digest_size(), 0);
}

TEST_F(ParameterDescriptorServiceTest, AShortRequestCannotGrowAnAnswerPastWhatAPeerAccepts)
{
    // A digest of about 40 MB: the same id twice would make an answer that no peer accepts.
    EchoListDescriptor large(ParameterDescriptor::StringList, 80000);
    // Each of the 80001 entries becomes 500 'x' followed by its number.
    large.entryText.assign(500, 'x');
    Wire::GetParameterDescriptorMultipleDigestsRequest request;
    // The id 0 comes after the second copy, so the answer never gets as far as marking it unknown.
    for (const int64_t id : {large.GetID(), large.GetID(), int64_t{0}})
        request.add_value_descriptor_id(id);
    Wire::GetParameterDescriptorMultipleDigestsResponse response;
    service->GetMultipleDigests(request, &response, descriptorCallDeadline);
    EXPECT_EQ(response.result(), Wire::RESULT_GENERIC_FAILURE);
    ASSERT_EQ(response.digest_size(), 1) << "the entries that fit stay";
    // The kept digest is complete: one text for each of the 80001 entries.
    EXPECT_EQ(response.digest(0).string_list_value_size(), 80001);

    // The server still answers.
    EXPECT_EQ(Digest(0).result(), Wire::RESULT_NO_OBJECT);
}

TEST_F(ParameterDescriptorServiceTest, TextsAreTrimmedAndCutAtTheUnitBeforeConversion)
{
    EchoListDescriptor withUnit;
    withUnit.unit = "dB";
    EchoListDescriptor withoutUnit;
    // A mebibyte of digits checks that a large text survives trimming and cutting whole.
    const std::string oversized(1 << 20, '7');
    struct Case
    {
        const char* name;
        // Held by reference: both descriptors outlive the array of cases.
        const EchoListDescriptor& descriptor;
        std::string text;
        std::string converted;
    };
    // The expected texts show that trimming happens first and cutting second. "  5 dB  " trims to
    // "5 dB" and is cut at "dB", which leaves "5 " with its inner blank. The unit is matched
    // without regard to case, only its first occurrence counts, and anything after it is dropped.
    const Case cases[] = {
        {"framed by blanks", withUnit, "  5 dB  ", "5 "},
        {"no unit typed", withUnit, "5", "5"},
        {"unit in other case, glued", withUnit, "5DB", "5"},
        {"text after the unit goes too", withUnit, "\t-3 db and more\n", "-3 "},
        {"only the unit", withUnit, "dB", ""},
        {"only white space", withUnit, " \t\r\n\v\f", ""},
        {"the first occurrence counts", withUnit, "1dB2dB", "1"},
        {"no unit text: trimmed only", withoutUnit, "\v 12 ms \r", "12 ms"},
        {"a NUL ends the value's text", withoutUnit, std::string("4\0 2", 4), "4"},
        {"oversized", withUnit, " " + oversized + "dB", oversized},
        {"empty", withoutUnit, "", ""},
    };
    for (const Case& entry : cases)
    {
        SCOPED_TRACE(entry.name);
        const Wire::Value value = ConvertText(entry.descriptor.GetID(), entry.text);
        EXPECT_EQ(value.string_value(), entry.converted);
    }
}

TEST_F(ParameterDescriptorServiceTest, HostileValuesAreAnsweredByTheDescriptorAndClippedIntoRange)
{
    // Range is -2 to 3, so low values clip to -2, high ones to 3, and values read as no integer at
    // all come back as 0.
    IntegerParameterDescriptor range("Range", -2, 3, false, true);
    struct Case
    {
        const char* name;
        std::function<void(Wire::Value&)> set;
        int32_t clipped;
    };
    const Case cases[] = {
        {"absent", [](Wire::Value&) {}, 0},
        {"below the range", [](Wire::Value& v) { v.set_int_value(-3); }, -2},
        {"the lowest int", [](Wire::Value& v) { v.set_int_value(std::numeric_limits<int32_t>::min()); }, -2},
        {"the highest int", [](Wire::Value& v) { v.set_int_value(std::numeric_limits<int32_t>::max()); }, 3},
        {"a 64-bit number", [](Wire::Value& v) { v.set_int_64_value(std::numeric_limits<int64_t>::min()); },
         0},
        {"NaN", [](Wire::Value& v) { v.set_float_value(std::nanf("")); }, 0},
        {"minus infinity", [](Wire::Value& v) { v.set_float_value(-INFINITY); }, 0},
        {"an oversized text", [](Wire::Value& v) { v.set_string_value(std::string(1 << 20, '9')); }, 0},
        {"a short UUID", [](Wire::Value& v) { v.set_uuid_value("abc"); }, 0},
    };
    for (const Case& entry : cases)
    {
        SCOPED_TRACE(entry.name);
        Wire::ClipValueRequest clip;
        clip.set_value_descriptor_id(range.GetID());
        entry.set(*clip.mutable_value());
        Wire::ClipValueResponse clipped;
        // Each hostile value is sent unchanged to every value rpc, and each must answer RESULT_OK.
        service->ClipValue(clip, &clipped, descriptorCallDeadline);
        EXPECT_EQ(clipped.result(), Wire::RESULT_OK);
        EXPECT_EQ(clipped.value().int_value(), entry.clipped);

        Wire::IsValidValueRequest check;
        check.set_value_descriptor_id(range.GetID());
        *check.mutable_value() = clip.value();
        Wire::IsValidValueResponse valid;
        service->IsValidValue(check, &valid, descriptorCallDeadline);
        EXPECT_EQ(valid.result(), Wire::RESULT_OK);

        Wire::ConvertValueToTextRequest text;
        text.set_value_descriptor_id(range.GetID());
        *text.mutable_value() = clip.value();
        Wire::ConvertValueToTextResponse converted;
        service->ConvertValueToText(text, &converted, descriptorCallDeadline);
        EXPECT_EQ(converted.result(), Wire::RESULT_OK);
        EXPECT_EQ(converted.text(), std::to_string(entry.clipped));

        for (const bool toStorage : {true, false})
        {
            Wire::ConvertValueToStorageRequest request;
            request.set_value_descriptor_id(range.GetID());
            *request.mutable_value() = clip.value();
            Wire::ConvertValueToStorageResponse stored;
            if (toStorage)
                service->ConvertValueToStorage(request, &stored, descriptorCallDeadline);
            else
            {
                Wire::ConvertValueFromStorageRequest from;
                // The from-storage request is made by parsing the to-storage request's bytes, and
                // its response is read back the same way. That relies on the two pairs of messages
                // sharing their field layout, and it lets one check cover both directions.
                from.ParseFromString(request.SerializeAsString());
                Wire::ConvertValueFromStorageResponse read;
                service->ConvertValueFromStorage(from, &read, descriptorCallDeadline);
                stored.ParseFromString(read.SerializeAsString());
            }
            EXPECT_EQ(stored.result(), Wire::RESULT_OK);
            EXPECT_TRUE(stored.has_value()) << "a result value is always present";
        }

        Wire::GetValueGroupRequest group;
        group.set_value_descriptor_id(range.GetID());
        *group.mutable_value() = clip.value();
        Wire::GetValueGroupResponse grouped;
        service->GetValueGroup(group, &grouped, descriptorCallDeadline);
        EXPECT_EQ(grouped.result(), Wire::RESULT_OK);
    }
}

TEST_F(ParameterDescriptorServiceTest, LeafAndModulationSourceQuestionsNeedLiveObjects)
{
    // Two plain objects: only Leaf is set as the descriptor's leaf, and Other serves as the
    // negative case.
    Leaf leaf("Leaf");
    Leaf other("Other");
    EchoListDescriptor list;
    list.leaf = &leaf;

    const auto isLeaf = [&](int64_t objectId)
    {
        Wire::IsAssociatedLeafObjectRequest request;
        request.set_value_descriptor_id(list.GetID());
        request.set_object_id(objectId);
        return Call(*service, &Wire::ParameterDescriptorService_Stub::IsAssociatedLeafObject, request,
                    descriptorCallDeadline);
    };
    // The object is unpublished before the question, so the check that follows shows that the
    // lookup itself publishes it.
    EXPECT_FALSE(leaf.IsPublished());
    const auto yes = isLeaf(leaf.GetID());
    EXPECT_EQ(yes.result(), Wire::RESULT_OK);
    EXPECT_TRUE(yes.is_leaf());
    EXPECT_TRUE(leaf.IsPublished()) << "the lookup publishes the object";
    const auto no = isLeaf(other.GetID());
    EXPECT_EQ(no.result(), Wire::RESULT_OK);
    EXPECT_FALSE(no.is_leaf());
    // The descriptor's own id is among the unknown ids: a descriptor id does not name an object
    // for this question.
    for (const int64_t unknown : {int64_t{0}, int64_t{-1}, std::numeric_limits<int64_t>::max(), list.GetID()})
    {
        SCOPED_TRACE(unknown);
        const auto answer = isLeaf(unknown);
        EXPECT_EQ(answer.result(), Wire::RESULT_NO_OBJECT);
        EXPECT_FALSE(answer.is_leaf());
    }

    // Every source id, the int32 extremes included, answers RESULT_OK with object id 0.
    for (const int32_t source :
         {0, -1, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()})
    {
        SCOPED_TRACE(source);
        Wire::GetModulationSourceObjectRequest request;
        request.set_value_descriptor_id(list.GetID());
        request.set_source_id(source);
        Wire::GetModulationSourceObjectResponse response;
        service->GetModulationSourceObject(request, &response, descriptorCallDeadline);
        EXPECT_EQ(response.result(), Wire::RESULT_OK);
        EXPECT_EQ(response.object_id(), 0);
    }
}
