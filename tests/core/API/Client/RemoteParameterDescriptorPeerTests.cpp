// Remote descriptors of a client against a peer whose descriptor service answers as the test sets
// it up, over TCP loopback: which questions the digest answers without a call, and what a digest or
// answer that does not fit together does to them.
#include "API/Client/Client.h"
#include "API/Message/ParameterDescriptorMessages.zmqrpc.h"
#include "ClientTesting.h"
#include "Parameter/RemoteParameterDescriptor.h"
#include "ValueTesting.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <map>
#include <mutex>
#include <string>
#include <vector>

using namespace Corvane;
using ClientTesting::ScriptedClientTest;
using Digest = ZelmProtocolMessage::GetParameterDescriptorDigestResponse;
using ValueTesting::FloatValue;

namespace RemoteParameterDescriptorPeerTesting
{

// The two ends of the 32-bit range, used as digest minimums, maximums and values to probe range
// arithmetic that could overflow.
constexpr int32_t lowest = std::numeric_limits<int32_t>::min();
constexpr int32_t highest = std::numeric_limits<int32_t>::max();

// Decodes a protocol value into a Value, so the service can record and print what the client sent.
Value ReadValue(const ZelmProtocolMessage::Value& message)
{
    Value value;
    value.FromMessage(message);
    return value;
}

/** A descriptor service that answers every descriptor id with the digest and answers set up here,
    and records the calls and the values they carried.
*/
class PeerDescriptorService : public ZelmProtocolMessage::ParameterDescriptorService
{
public:
    // Counts the call and copies the digest under the lock, then replies outside it. The same
    // digest answers every id, so a test changes what the next fetch reads by changing this one
    // field through Set.
    void GetDigest(const ZelmProtocolMessage::GetParameterDescriptorDigestRequest&,
                   zmqrpc::reply<Digest> reply) override
    {
        Digest response;
        {
            std::lock_guard lock(mutex);
            ++calls["GetDigest"];
            response = digest;
        }
        reply.send(response);
    }

    void GetMultipleDigests(
        const ZelmProtocolMessage::GetParameterDescriptorMultipleDigestsRequest&,
        zmqrpc::reply<ZelmProtocolMessage::GetParameterDescriptorMultipleDigestsResponse> reply) override
    {
        ZelmProtocolMessage::GetParameterDescriptorMultipleDigestsResponse response;
        {
            std::lock_guard lock(mutex);
            ++calls["GetMultipleDigests"];
            response = digests;
        }
        reply.send(response);
    }

    // With no text set, the answer is "peer " plus the value's own text (value 7 gives "peer 7").
    // This lets a test tell an answer from the peer apart from a text the client took from its
    // cached digest.
    void ConvertValueToText(const ZelmProtocolMessage::ConvertValueToTextRequest& request,
                            zmqrpc::reply<ZelmProtocolMessage::ConvertValueToTextResponse> reply) override
    {
        ZelmProtocolMessage::ConvertValueToTextResponse response;
        const Value value = ReadValue(request.value());
        {
            std::lock_guard lock(mutex);
            Record("ConvertValueToText", value);
            response.set_text(text.empty() ? "peer " + value.ToText() : text);
        }
        reply.send(response);
    }

    // Always answers group 9, which no digest built here carries, so a 9 from the descriptor shows
    // that the peer was asked.
    void GetValueGroup(const ZelmProtocolMessage::GetValueGroupRequest& request,
                       zmqrpc::reply<ZelmProtocolMessage::GetValueGroupResponse> reply) override
    {
        ZelmProtocolMessage::GetValueGroupResponse response;
        {
            std::lock_guard lock(mutex);
            Record("GetValueGroup", ReadValue(request.value()));
        }
        response.set_value_group(9);
        reply.send(response);
    }

    // Always answers that the value is valid; the call count shows whether the client asked at
    // all.
    void IsValidValue(const ZelmProtocolMessage::IsValidValueRequest& request,
                      zmqrpc::reply<ZelmProtocolMessage::IsValidValueResponse> reply) override
    {
        ZelmProtocolMessage::IsValidValueResponse response;
        {
            std::lock_guard lock(mutex);
            Record("IsValidValue", ReadValue(request.value()));
        }
        response.set_is_valid(true);
        reply.send(response);
    }

    // Returns the set-up response whole, result code included, so a test can send a refusal that
    // still carries values.
    void GetValidValues(const ZelmProtocolMessage::GetValidValuesRequest&,
                        zmqrpc::reply<ZelmProtocolMessage::GetValidValuesResponse> reply) override
    {
        ZelmProtocolMessage::GetValidValuesResponse response;
        {
            std::lock_guard lock(mutex);
            ++calls["GetValidValues"];
            response = validValues;
        }
        reply.send(response);
    }

    void ConvertTextToValue(const ZelmProtocolMessage::ConvertTextToValueRequest&,
                            zmqrpc::reply<ZelmProtocolMessage::ConvertTextToValueResponse> reply) override
    {
        ZelmProtocolMessage::ConvertTextToValueResponse response;
        {
            std::lock_guard lock(mutex);
            ++calls["ConvertTextToValue"];
            response = textValue;
        }
        reply.send(response);
    }

    void GetModulationSourceObject(
        const ZelmProtocolMessage::GetModulationSourceObjectRequest&,
        zmqrpc::reply<ZelmProtocolMessage::GetModulationSourceObjectResponse> reply) override
    {
        {
            std::lock_guard lock(mutex);
            ++calls["GetModulationSourceObject"];
        }
        reply.send({}); // RESULT_OK without an object
    }

    // Uses the map's operator[], so a method that was never called reads 0.
    int Calls(const std::string& method)
    {
        std::lock_guard lock(mutex);
        return calls[method];
    }

    // Returns a copy, so the caller reads it without holding the lock.
    std::vector<Value> Received()
    {
        std::lock_guard lock(mutex);
        return received;
    }

    /** Changes the answers below under the service's lock. */
    void Set(const std::function<void()>& change)
    {
        std::lock_guard lock(mutex);
        change();
    }

    // Public so that Set lambdas can change them; the handlers read them only under the mutex.
    Digest digest;
    ZelmProtocolMessage::GetParameterDescriptorMultipleDigestsResponse digests;
    std::string text; // empty: "peer " and the value
    ZelmProtocolMessage::GetValidValuesResponse validValues;
    ZelmProtocolMessage::ConvertTextToValueResponse textValue;

private:
    // The caller must already hold the mutex; every handler that records a value calls this inside
    // its lock.
    void Record(const std::string& method, const Value& value)
    {
        ++calls[method];
        received.push_back(value);
    }

    std::mutex mutex;
    std::map<std::string, int> calls;
    std::vector<Value> received;
};

/** A string-list digest of the range with these texts and groups. */
Digest StringListDigest(int32_t minimum, int32_t maximum, const std::vector<std::string>& texts,
                        const std::vector<int32_t>& groups)
{
    Digest digest;
    auto* descriptor = digest.mutable_value_descriptor();
    descriptor->set_name("Peer List");
    descriptor->set_type(ZelmProtocolMessage::ParameterDescriptor::STRING_LIST);
    // The tests read text i as the answer for value minimum + i; for example, range 1..4 with
    // texts a..d maps 4 to "d".
    descriptor->mutable_min_value()->set_int_value(minimum);
    descriptor->mutable_max_value()->set_int_value(maximum);
    // Two group names, so group 0 reads "First" and group 1 reads "Second".
    descriptor->add_value_group_name("First");
    descriptor->add_value_group_name("Second");
    for (const std::string& text : texts)
        digest.add_string_list_value(text);
    // Groups may be shorter than the texts, or empty, to give a digest whose lists do not fit
    // together.
    for (const int32_t group : groups)
        digest.add_value_group(group);
    return digest;
}

class PeerDescriptorTest : public ScriptedClientTest
{
protected:
    void SetUp() override
    {
        server.Register(peer);
        ConnectAndSubscribe();
    }

    // Members are destroyed after this body runs, so resetting the client here ends it while the
    // peer service still exists.
    ~PeerDescriptorTest() override { client.reset(); } // before the service goes

    std::shared_ptr<RemoteParameterDescriptor> Fetch()
    {
        // Always asks for id 40; the peer answers any id with the digest set at that moment.
        auto descriptor = client->GetRemoteParameterDescriptor(40);
        // Checks that the digest was read while the descriptor was made, which is what lets the
        // later questions be answered from it.
        EXPECT_TRUE(descriptor->HasReadDigest());
        return descriptor;
    }

    PeerDescriptorService peer;
};

TEST_F(PeerDescriptorTest, AStringListAnswersFromItsDigestOnlyWithinWhatTheDigestCarries)
{
    // Each row is a digest, a value to ask about, and the text and group expected for that value.
    struct Row
    {
        const char* what;
        Digest digest;
        int32_t value;
        std::string text; // "peer ..." when the peer is asked
        int32_t group;    // 9 when the peer is asked
    };
    // Traces: range 1..4 maps 1 to "a" (group 0) and 4 to "d" (group 1); 0 and 7 fall outside, so
    // the peer answers. Range 0..9 with three texts sends 5 to the peer, while 2 still reads "c",
    // whose group is missing and so reads 0. The widest range maps lowest to "low", while highest
    // lies 2^32-1 entries away and goes to the peer.
    const std::vector<Row> rows{
        {"inside the texts", StringListDigest(1, 4, {"a", "b", "c", "d"}, {0, 0, 1, 1}), 1, "a", 0},
        {"the last text", StringListDigest(1, 4, {"a", "b", "c", "d"}, {0, 0, 1, 1}), 4, "d", 1},
        {"below the range", StringListDigest(1, 4, {"a", "b", "c", "d"}, {0, 0, 1, 1}), 0, "peer 0", 0},
        {"above the range", StringListDigest(1, 4, {"a", "b", "c", "d"}, {0, 0, 1, 1}), 7, "peer 7", 0},
        {"past a truncated list", StringListDigest(0, 9, {"a", "b", "c"}, {1}), 5, "peer 5", 0},
        {"past truncated groups", StringListDigest(0, 9, {"a", "b", "c"}, {1}), 2, "c", 0},
        {"minimum above maximum", StringListDigest(highest, lowest, {"a", "b"}, {0, 1}), highest, "a", 0},
        // In 32 bits the distance from this minimum would wrap round to the second entry.
        {"a distance past 32 bits", StringListDigest(highest, lowest, {"a", "b"}, {0, 1}), lowest,
         "peer " + std::to_string(lowest), 0},
        {"the widest range", StringListDigest(lowest, highest, {"low"}, {1}), lowest, "low", 1},
        {"the far end of the widest range", StringListDigest(lowest, highest, {"low"}, {1}), highest,
         "peer " + std::to_string(highest), 0},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.what);
        peer.Set([&] { peer.digest = row.digest; });
        const auto descriptor = Fetch();
        const int asked = peer.Calls("ConvertValueToText");
        EXPECT_EQ(descriptor->ConvertValueToText(Value(row.value)), row.text);
        // rfind with position 0 is a prefix test, so the peer must be asked exactly once when the
        // expected text starts with "peer " and never otherwise.
        EXPECT_EQ(peer.Calls("ConvertValueToText"), asked + (row.text.rfind("peer ", 0) == 0 ? 1 : 0));
        // Cached groups answer 0 outside the list, without a call.
        EXPECT_EQ(descriptor->GetValueGroup(Value(row.value)), row.group);
        EXPECT_EQ(peer.Calls("GetValueGroup"), 0);
        // A group of 0 that comes from outside the cached list still reads the first name.
        EXPECT_STREQ(descriptor->GetValueGroupName(row.group), row.group == 0 ? "First" : "Second");
    }
}

TEST_F(PeerDescriptorTest, WithoutCachedListsTheQuestionsGoToThePeer)
{
    Digest digest = StringListDigest(0, 3, {"a", "b", "c", "d"}, {});
    // The type is switched after the string-list digest is built, so the texts are present but
    // must be ignored.
    digest.mutable_value_descriptor()->set_type(ZelmProtocolMessage::ParameterDescriptor::NUMERIC_INT);
    peer.Set([&] { peer.digest = digest; });
    const auto descriptor = Fetch();

    EXPECT_EQ(descriptor->ConvertValueToText(Value(1)), "peer 1") << "texts count only for string lists";
    // 9 is the peer's fixed group, so this answer came over the wire.
    EXPECT_EQ(descriptor->GetValueGroup(Value(1)), 9);
    EXPECT_TRUE(descriptor->IsValidValue(FloatValue(2.5f)));
    EXPECT_EQ(peer.Calls("IsValidValue"), 1);
}

TEST_F(PeerDescriptorTest, ValidValuesAreKeptOnceThePeerGaveThem)
{
    Digest digest = StringListDigest(0, 3, {}, {});
    digest.mutable_value_descriptor()->set_type(ZelmProtocolMessage::ParameterDescriptor::NUMERIC_INT);
    peer.Set([&] { peer.digest = digest; });
    peer.Set(
        [&]
        {
            // A refusal that still carries a value, to show that the value is dropped.
            peer.validValues.set_result(ZelmProtocolMessage::RESULT_NO_OBJECT);
            peer.validValues.add_valid_value()->set_int_value(99);
        });
    const auto descriptor = Fetch();

    // Starts non-empty to show that the call replaces the contents rather than appending to them.
    std::vector<Value> values{Value(5)};
    descriptor->GetValidValues(values);
    EXPECT_TRUE(values.empty()) << "a refused answer gives nothing";
    descriptor->GetValidValues(values);
    EXPECT_EQ(peer.Calls("GetValidValues"), 2) << "and is not kept";

    peer.Set(
        [&]
        {
            peer.validValues.set_result(ZelmProtocolMessage::RESULT_OK);
            peer.validValues.clear_valid_value();
            peer.validValues.add_valid_value()->set_int_value(1);
            peer.validValues.add_valid_value()->set_float_value(2.0f);
        });
    // Two calls after an accepted answer leave the count at 3, one more than before, so the second
    // call used the kept list.
    descriptor->GetValidValues(values);
    descriptor->GetValidValues(values);
    EXPECT_EQ(peer.Calls("GetValidValues"), 3);
    ASSERT_EQ(values.size(), 2u);
    EXPECT_EQ(values[0], Value(1));
    EXPECT_EQ(values[1], FloatValue(2.0f));

    // Validity is read from the kept list: same kind and same contents.
    EXPECT_TRUE(descriptor->IsValidValue(Value(1)));
    // 2 is not in the kept list; the float 1.0 matches the number but not the int kind of the kept
    // entry.
    EXPECT_FALSE(descriptor->IsValidValue(Value(2)));
    EXPECT_FALSE(descriptor->IsValidValue(FloatValue(1.0f)));
    EXPECT_EQ(peer.Calls("IsValidValue"), 0);
}

TEST_F(PeerDescriptorTest, AnswersOfThePeerPassUnchanged)
{
    peer.Set([&] { peer.digest = StringListDigest(0, 1, {"a", "b"}, {}); });
    const auto descriptor = Fetch();

    // A text of one mebibyte, to show that nothing cuts the peer's answer.
    peer.Set([&] { peer.text = std::string(1 << 20, 'x'); });
    EXPECT_EQ(descriptor->ConvertValueToText(Value(2)).size(), size_t{1} << 20);

    // A null value in the answer comes back as a null Value.
    peer.Set([&] { peer.textValue.mutable_value()->set_null_value(0); });
    EXPECT_EQ(descriptor->ConvertTextToValue("two").GetKind(), Value::Null);
    peer.Set(
        [&]
        {
            peer.textValue.set_result(ZelmProtocolMessage::RESULT_NO_OBJECT);
            peer.textValue.mutable_value()->set_int_value(3);
        });
    EXPECT_EQ(descriptor->ConvertTextToValue("two").GetKind(), Value::Null) << "a refusal gives no value";

    // A source the peer does not resolve is asked for again.
    EXPECT_EQ(descriptor->GetModulationSourceObject(2), nullptr);
    EXPECT_EQ(descriptor->GetModulationSourceObject(2), nullptr);
    // Each request reaches the peer, so an empty answer is not cached.
    EXPECT_EQ(peer.Calls("GetModulationSourceObject"), 2);
}

TEST_F(PeerDescriptorTest, TextLengthsOfADigestAreTakenAsAFigureNeverBelowZero)
{
    struct Row
    {
        // The maximum text length the digest sends, and the figure the descriptor is expected to
        // report.
        int32_t sent, read;
    };
    // Negative figures, the lowest included, read as 0; zero and positive figures pass unchanged.
    for (const Row& row : {Row{-5, 0}, Row{lowest, 0}, Row{0, 0}, Row{12, 12}, Row{highest, highest}})
    {
        SCOPED_TRACE(row.sent);
        // The second text (100000 chars) and the unit text (70000 chars) are far longer than most
        // of the figures sent, yet both must still arrive whole, so the figure does not cut texts.
        Digest digest = StringListDigest(0, 1, {"a", std::string(100000, 'b')}, {});
        digest.mutable_value_descriptor()->set_max_text_length(row.sent);
        digest.mutable_value_descriptor()->set_unit_text(std::string(70000, 'u'));
        peer.Set([&] { peer.digest = digest; });
        const auto descriptor = Fetch();
        EXPECT_EQ(descriptor->GetMaxTextLength(), row.read);
        EXPECT_EQ(descriptor->GetUnitText().size(), 70000u);
        // Value 1 is index 1 in range 0..1, which is the long text taken from the digest.
        EXPECT_EQ(descriptor->ConvertValueToText(Value(1)).size(), 100000u);
    }
}

TEST_F(PeerDescriptorTest, APrefetchTakesOnlyTheDigestsThatAnswerAnAskedId)
{
    struct Row
    {
        // The row's name, the result of the whole call, the result of each returned digest in
        // order, and the ids (less base) expected among the made descriptors.
        const char* what;
        ZelmProtocolMessage::QueryResult result;
        std::vector<ZelmProtocolMessage::QueryResult> entries;
        std::vector<int64_t> made;
    };
    using ZelmProtocolMessage::RESULT_GENERIC_FAILURE;
    using ZelmProtocolMessage::RESULT_NO_OBJECT;
    using ZelmProtocolMessage::RESULT_OK;
    // Entries pair with the asked ids by position: OK, NO_OBJECT, OK makes ids 1 and 3. A single
    // entry covers only id 1, entries beyond the third are ignored, and a failed call makes
    // nothing, even though its entries say OK.
    const std::vector<Row> rows{
        {"one per id", RESULT_OK, {RESULT_OK, RESULT_NO_OBJECT, RESULT_OK}, {1, 3}},
        {"fewer than asked", RESULT_OK, {RESULT_OK}, {1}},
        {"more than asked", RESULT_OK, {RESULT_OK, RESULT_OK, RESULT_OK, RESULT_OK, RESULT_OK}, {1, 2, 3}},
        {"none", RESULT_OK, {}, {}},
        {"a refused call", RESULT_GENERIC_FAILURE, {RESULT_OK, RESULT_OK, RESULT_OK}, {}},
    };
    // Each row asks for ids of its own: the cache keeps the ids of let-go descriptors for a while.
    int64_t base = 0;
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.what);
        // Rows ask 11..13, 21..23 and so on.
        base += 10;
        peer.Set(
            [&]
            {
                peer.digests.Clear();
                peer.digests.set_result(row.result);
                for (const auto result : row.entries)
                {
                    Digest* entry = peer.digests.add_digest();
                    *entry = StringListDigest(0, 1, {"a", "b"}, {});
                    entry->set_result(result);
                }
            });
        std::vector<std::shared_ptr<RemoteParameterDescriptor>> made;
        client->PrefetchParameterDescriptors({base + 1, base + 2, base + 3}, made);
        std::vector<int64_t> ids;
        for (const auto& descriptor : made)
        {
            ids.push_back(descriptor->GetID() - base);
            // Range 0..1 maps value 1 to "b", so each made descriptor answers from its own digest.
            EXPECT_EQ(descriptor->ConvertValueToText(Value(1)), "b");
            // Asking for the same id afterwards returns the very same object.
            EXPECT_EQ(client->GetRemoteParameterDescriptor(descriptor->GetID()), descriptor);
        }
        EXPECT_EQ(ids, row.made);
    }
    EXPECT_EQ(peer.Calls("GetDigest"), 0) << "the made ones were cached";
}

TEST_F(PeerDescriptorTest, ReadersOnOtherThreadsSeeEachNameWholeWhileRenamingDigestsArrive)
{
    const std::string names[] = {"Peer List", "Renamed Peer List"};
    peer.Set([&] { peer.digest = StringListDigest(0, 1, {"a", "b"}, {}); });
    auto descriptor = Fetch();

    // Three threads keep reading the name, and each read must be one of the two whole names, never
    // a mix of them.
    ServerTesting::ReaderThreads readers(3,
                                         [&]
                                         {
                                             const std::string name = descriptor->GetName();
                                             return name == names[0] || name == names[1];
                                         });

    // Each change has the client's thread fetch the digest again, which renames the descriptor.
    constexpr int rounds = 40;
    for (int round = 1; round <= rounds; ++round)
    {
        // round % 2 alternates: odd rounds rename to "Renamed Peer List", even rounds restore
        // "Peer List".
        peer.Set([&] { peer.digest.mutable_value_descriptor()->set_name(names[round % 2]); });
        ZelmProtocolMessage::ServerPublishMessage message;
        message.set_object_id(descriptor->GetID());
        message.mutable_parameter_descriptor_changed();
        server.Publish(message);
        // Bounded by hang_guard; the assert stops the loop if the checkpoint fails.
        ASSERT_TRUE(client->Checkpoint(static_cast<uint32_t>(ServerTesting::hang_guard.count())));
    }
    EXPECT_EQ(readers.Stop(), 0);
    // 40 is even, so the last round restored the first name.
    EXPECT_EQ(descriptor->GetName(), names[rounds % 2]);
    // One fetch for the initial Fetch plus one for each of the 40 change notices, 41 in all.
    EXPECT_EQ(peer.Calls("GetDigest"), rounds + 1);
}

} // namespace RemoteParameterDescriptorPeerTesting
