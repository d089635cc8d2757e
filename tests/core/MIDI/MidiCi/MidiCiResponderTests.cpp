/*
 * Feeds the MIDI-CI responder byte lists shaped like messages from a remote device, through
 * ProcessMessage, and compares each reply's wire bytes with the expected bytes. The fixture gives
 * each test an engine context, a product that answers "Three" in three chunks, and a device
 * manager whose own identity is set before any message arrives; the manager's own MUID comes from
 * a seed fixed at 11. Inquiry and PropertyInquiry build the bytes after F0, and ReplyStart builds
 * the expected start of a reply. Later tests rebuild the manager under the same seed so a message
 * built for one run still addresses the next.
 */
#include "MIDI/MidiCi/MidiCiDeviceManager.h"
#include "MIDI/MidiCi/MidiCiResponder.h"
#include "MIDI/MidiCi/PropertyExchange.h"

#include "MidiCiTesting.h"
#include "ModelTesting.h"
#include "SeedTesting.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

using namespace Corvane;
using namespace Corvane::Midi::MidiCi;
using namespace MidiCiTesting;

namespace
{

// The simulated remote's MUID: every inquiry carries it as source, and replies are expected to
// address it.
constexpr int32_t remoteMuid = 0x0123456;

/** The product's standard resources, and "Three", answered in three chunks. */
class ChunkingProduct : public ModelTesting::TestProduct
{
public:
    // Registering the standard resources lets any resource other than "Three", such as
    // ResourceList, fall through to TestProduct.
    ChunkingProduct() { RegisterPropertyExchangeResources(); }

    bool HandlePropertyExchangeGet(const PropertyExchangeRequestHeader& header, ObjectTree* context,
                                   PropertyExchangeReplies& replies, uint32_t requesterMuid) override
    {
        if (header.resource != "Three")
            return TestProduct::HandlePropertyExchangeGet(header, context, replies, requesterMuid);
        // Cleared first so the three chunks are the only replies even if the caller passed a
        // filled list.
        replies.clear();
        for (const char* body : {"[1,", "2,", "3]"})
            replies.push_back({0x0ABCDEF, requesterMuid, replies.empty() ? "{\"status\":200}" : "", body});
        return true;
    }
};

/** Lists the bytes after F0 (F7 included) of a message from the remote device. */
ByteList Inquiry(uint8_t subId2, int32_t destination, const ByteList& rest)
{
    // Thirteen bytes hold the header without F0, which WriteMessageHeader fills; ReplyStart's
    // fourteen bytes are this plus F0.
    ByteList bytes(13);
    WriteMessageHeader(bytes.data(), subId2, remoteMuid, destination);
    bytes.insert(bytes.end(), rest.begin(), rest.end());
    // The responder is given everything after F0 through the closing F7.
    bytes.push_back(0xF7);
    return bytes;
}

ByteList PropertyInquiry(uint8_t subId2, int32_t destination, const std::string& header,
                         const std::string& body = {})
{
    // A one-chunk property exchange message with request ID 0x21, which every property reply is
    // checked to echo.
    PropertyExchangeRecord record;
    Corvane::MidiCi::InitMessageHeader(record, subId2, remoteMuid, destination);
    record.requestId = 0x21;
    record.SetHeader(header);
    record.SetBody(body);
    SetChunkNumbers(record, 1, 1);
    ByteList bytes = WireBytes(BuildPropertyExchangeSysEx(record));
    // The leading F0 is dropped so the result has the same shape as Inquiry's.
    bytes.erase(bytes.begin());
    return bytes;
}

// The identity block the remote sends with discovery; the tests read back only its manufacturer
// ID, 0x41.
const ByteList remoteIdentity{0x41, 0, 0, 1, 0, 2, 0, 1, 0, 0, 0, 0x0E, 0, 0x10, 0, 0};

struct ResponderTest : ::testing::Test
{
    ResponderTest()
    {
        // Three simultaneous requests and the single resource DeviceInfo are what the capabilities
        // reply (0x03) and the ResourceList reply are expected to carry.
        RemoteDevice own;
        own.identityBlock = MakeIdentityBlock(0x7D, 1, 2, 3, 0x0E, 4096);
        own.identity.simultaneousRequests = 3;
        own.identity.resources = {{"DeviceInfo", 0}};
        manager->SetIdentity(own);
    }

    // Each reply becomes full wire bytes, F0 and F7 included, so it can be compared with
    // expectations built on ReplyStart.
    std::vector<ByteList> Process(const ByteList& bytes)
    {
        std::vector<ByteList> replies;
        for (const MidiMessage& reply :
             ProcessMessage(bytes.data(), static_cast<int32_t>(bytes.size()), context.get(), *manager))
            replies.push_back(WireBytes(reply));
        return replies;
    }

    // Read on each call, since an invalidate naming the own MUID changes it.
    int32_t Own() const { return manager->GetMuid(); }

    ByteList Discovery() const { return Inquiry(SubId2::discovery, broadcastMuid, remoteIdentity); }

    // Declared before manager so seed 11 is in force when the member initializers construct the
    // manager and it draws its MUID.
    SeedTesting::ScopedSeedSource seeds{11};
    std::unique_ptr<EngineContext> context = ModelTesting::MakeEngineContext();
    ChunkingProduct product;
    std::unique_ptr<MIDI_CI_DeviceManager> manager = std::make_unique<MIDI_CI_DeviceManager>(context.get());
};

/** The start of a reply: F0, the header of the kind from the own MUID to the remote device. */
ByteList ReplyStart(uint8_t subId2, int32_t own)
{
    // The sub-ID2 lands at index 4, which tests read directly; the own MUID follows as source and
    // the remote MUID as destination, 14 bytes in all.
    ByteList bytes{0xF0, 0x7E, 0x7F, 0x0D, subId2, 0x01};
    for (const ByteList& muid : {MuidBytes(own), MuidBytes(remoteMuid)})
        bytes.insert(bytes.end(), muid.begin(), muid.end());
    return bytes;
}

} // namespace

TEST_F(ResponderTest, ADiscoveryIsAnsweredOnceAndThenByAnInvalidateMuid)
{
    std::vector<ByteList> replies = Process(Discovery());
    ASSERT_EQ(replies.size(), 1u);
    // The first discovery from a new MUID is answered with the own identity block and records the
    // remote's block.
    ByteList expected = ReplyStart(SubId2::replyToDiscovery, Own());
    const auto& own = manager->GetOwnDevice().identityBlock;
    expected.insert(expected.end(), own.begin(), own.end());
    expected.push_back(0xF7);
    EXPECT_EQ(replies[0], expected);
    EXPECT_EQ(GetManufacturerId(manager->GetRemoteDevice(remoteMuid).identityBlock), 0x41);

    replies = Process(Discovery());
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0], WireBytes(BuildInvalidateMuid(Own(), remoteMuid)));
    // Nineteen bytes: the 14-byte reply start, four bytes of MUID, and F7.
    EXPECT_EQ(replies[0].size(), 19u);

    // A Reply to Discovery from a known device gets the same; its answer is never a reply.
    replies = Process(Inquiry(SubId2::replyToDiscovery, Own(), remoteIdentity));
    ASSERT_EQ(replies.size(), 1u);
    // Index 4 holds the sub-ID2 of the reply.
    EXPECT_EQ(replies[0][4], SubId2::invalidateMuid);
}

TEST_F(ResponderTest, MessagesForOthersOrFromTheOwnMuidAreIgnored)
{
    // A destination that is neither the own MUID nor broadcast gets no reply.
    EXPECT_TRUE(Process(Inquiry(SubId2::discovery, Own() + 1, remoteIdentity)).empty());
    ByteList fromOwn = Discovery();
    // The source MUID is overwritten with the own one; the message is dropped, and no device is
    // recorded under either MUID.
    EncodeMuid(Own(), fromOwn.data() + sourceMuidOffset);
    EXPECT_TRUE(Process(fromOwn).empty());
    EXPECT_FALSE(manager->HasRemoteDevice(remoteMuid));
    EXPECT_FALSE(manager->HasRemoteDevice(Own()));
    // These three sub-ID2 values, sent to broadcast with forty zero bytes, all get no reply.
    for (const uint8_t kind : {uint8_t{0x39}, uint8_t{0x20}, uint8_t{0x7F}})
        EXPECT_TRUE(Process(Inquiry(kind, broadcastMuid, ByteList(40, 0))).empty());
}

TEST_F(ResponderTest, AnInvalidateMuidChangesTheOwnMuidSilentlyOrForgetsTheDevice)
{
    // Discovery first so the remote is known when its own MUID is invalidated at the end.
    Process(Discovery());
    const int32_t before = Own();
    // Naming the own MUID gives no reply but a new own MUID, and leaves the remote known.
    EXPECT_TRUE(Process(Inquiry(SubId2::invalidateMuid, broadcastMuid, MuidBytes(before))).empty());
    EXPECT_NE(Own(), before);
    EXPECT_TRUE(manager->HasRemoteDevice(remoteMuid));
    // Naming the remote's MUID forgets that device.
    EXPECT_TRUE(Process(Inquiry(SubId2::invalidateMuid, broadcastMuid, MuidBytes(remoteMuid))).empty());
    EXPECT_FALSE(manager->HasRemoteDevice(remoteMuid));
}

TEST_F(ResponderTest, CapabilitiesAreAnsweredOnlyToADiscoveredDevice)
{
    const ByteList inquiry = Inquiry(SubId2::propertyExchangeCapabilities, Own(), {5});
    // Before discovery the remote is unknown, so the same inquiry is not answered.
    EXPECT_TRUE(Process(inquiry).empty());
    Process(Discovery());
    const std::vector<ByteList> replies = Process(inquiry);
    ASSERT_EQ(replies.size(), 1u);
    ByteList expected = ReplyStart(SubId2::replyToPropertyExchangeCapabilities, Own());
    // 0x03 is the own simultaneousRequests; the inquiry's 5 is stored on the remote device.
    expected.insert(expected.end(), {0x03, 0xF7});
    EXPECT_EQ(replies[0], expected);
    EXPECT_EQ(manager->GetRemoteDevice(remoteMuid).identity.simultaneousRequests, 5u);
}

TEST_F(ResponderTest, PropertyExchangeRepliesCarryTheRequestIdAndChunkNumbers)
{
    Process(Discovery());
    // Request ID 0x21, then the header length as two seven-bit bytes low first: the 404 header
    // below is 14 characters.
    const ByteList notFoundTail{0x21, 14, 0};
    struct Case
    {
        const char* what;
        ByteList inquiry;
        uint8_t replyKind;
        std::string body;
    };
    // An unknown resource, a broadcast get without a resource, a set and a subscription are each
    // answered with a 404; only the set reply has a body, "{}".
    const Case cases[] = {
        {"get of an unknown resource",
         PropertyInquiry(SubId2::getPropertyData, Own(), R"({"resource":"Nope"})"),
         SubId2::replyToGetPropertyData, ""},
        {"get without a resource", PropertyInquiry(SubId2::getPropertyData, broadcastMuid, "{}"),
         SubId2::replyToGetPropertyData, ""},
        {"set", PropertyInquiry(SubId2::setPropertyData, Own(), R"({"resource":"DeviceInfo"})", "{\"a\":1}"),
         SubId2::replyToSetPropertyData, "{}"},
        {"subscription",
         PropertyInquiry(SubId2::subscription, Own(), R"({"command":"start","resource":"X"})"),
         SubId2::replyToSubscription, ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        const std::vector<ByteList> replies = Process(c.inquiry);
        ASSERT_EQ(replies.size(), 1u);
        ByteList expected = ReplyStart(c.replyKind, Own());
        expected.insert(expected.end(), notFoundTail.begin(), notFoundTail.end());
        const std::string header = R"({"status":404})";
        expected.insert(expected.end(), header.begin(), header.end());
        // Chunk count 1 and chunk number 1, then the body length, each as two seven-bit bytes low
        // first; the bodies here are shorter than 128.
        expected.insert(expected.end(), {1, 0, 1, 0, static_cast<uint8_t>(c.body.size()), 0});
        expected.insert(expected.end(), c.body.begin(), c.body.end());
        expected.push_back(0xF7);
        EXPECT_EQ(replies[0], expected);
    }

    const std::vector<ByteList> chunks =
        Process(PropertyInquiry(SubId2::getPropertyData, Own(), R"({"resource":"Three"})"));
    ASSERT_EQ(chunks.size(), 3u);
    std::string body;
    for (size_t i = 0; i < chunks.size(); ++i)
    {
        SCOPED_TRACE(i);
        const ByteList& chunk = chunks[i];
        PropertyExchangeRecord record;
        ASSERT_TRUE(
            ParsePropertyExchangeMessage(chunk.data() + 1, static_cast<int32_t>(chunk.size() - 1), record));
        EXPECT_EQ(record.GetSubId2(), SubId2::replyToGetPropertyData);
        EXPECT_EQ(record.requestId, 0x21);
        EXPECT_EQ(record.numberOfChunks, (std::array<uint8_t, 2>{3, 0}));
        EXPECT_EQ(record.chunkNumber, (std::array<uint8_t, 2>{static_cast<uint8_t>(i + 1), 0}));
        EXPECT_EQ(record.GetDestinationMuid(), remoteMuid);
        body += record.propertyData;
    }
    EXPECT_EQ(body, "[1,2,3]");

    // The standard resources answer from the device manager.
    const std::vector<ByteList> info =
        Process(PropertyInquiry(SubId2::getPropertyData, Own(), R"({"resource":"ResourceList"})"));
    ASSERT_EQ(info.size(), 1u);
    PropertyExchangeRecord record;
    ASSERT_TRUE(
        ParsePropertyExchangeMessage(info[0].data() + 1, static_cast<int32_t>(info[0].size() - 1), record));
    EXPECT_EQ(record.headerData, R"({"status":200})");
    EXPECT_EQ(record.propertyData, R"([{"resource":"DeviceInfo"}])");
    EXPECT_EQ(record.GetSourceMuid(), Own());
}

TEST_F(ResponderTest, RepliesAreSysExDataEvenForARequestIdThatIsNot)
{
    // A request ID with its high bit set must still yield a reply whose data bytes all lie below
    // 0x80.
    for (const uint8_t kind : {SubId2::getPropertyData, SubId2::setPropertyData, SubId2::subscription})
    {
        SCOPED_TRACE(static_cast<int>(kind));
        ByteList inquiry = PropertyInquiry(kind, Own(), R"({"resource":"Nope"})");
        // Index 13 is the request ID, just after the 13-byte header; 0xA1 has the high bit set.
        inquiry[13] = 0xA1;
        const std::vector<ByteList> replies = Process(inquiry);
        ASSERT_EQ(replies.size(), 1u);
        // One later in the reply because it includes F0; 0x21 is 0xA1 with the high bit cleared.
        EXPECT_EQ(replies[0][14], 0x21);
        EXPECT_TRUE(std::all_of(replies[0].begin() + 1, replies[0].end() - 1,
                                [](uint8_t byte) { return byte < 0x80; }));
    }
}

// Every shorter prefix of a valid message must be ignored without changing state, and replacing
// its F7 with up to 23 filler bytes must give the same answer as the whole message.
TEST_F(ResponderTest, EveryTruncationAndLengtheningOfValidMessages)
{
    struct Case
    {
        const char* what;
        std::function<ByteList(int32_t own)> message;
        // Set for messages the responder answers only once the remote is known.
        bool discoverFirst;
    };
    const Case cases[] = {
        {"discovery", [](int32_t) { return Inquiry(SubId2::discovery, broadcastMuid, remoteIdentity); },
         false},
        {"repeated discovery",
         [](int32_t) { return Inquiry(SubId2::discovery, broadcastMuid, remoteIdentity); }, true},
        {"reply to discovery",
         [](int32_t own) { return Inquiry(SubId2::replyToDiscovery, own, remoteIdentity); }, true},
        {"capabilities", [](int32_t own) { return Inquiry(SubId2::propertyExchangeCapabilities, own, {4}); },
         true},
        {"invalidate",
         [](int32_t) { return Inquiry(SubId2::invalidateMuid, broadcastMuid, MuidBytes(remoteMuid)); }, true},
        {"get",
         [](int32_t own)
         { return PropertyInquiry(SubId2::getPropertyData, own, R"({"resource":"DeviceInfo"})"); },
         true},
        {"set",
         [](int32_t own)
         { return PropertyInquiry(SubId2::setPropertyData, own, R"({"resource":"X"})", "{\"v\":2}"); },
         true},
        {"subscription",
         [](int32_t own) { return PropertyInquiry(SubId2::subscription, own, R"({"command":"start"})"); },
         true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Each run starts from the same state: the same seed gives the same own MUID.
        const auto fresh = [this, &c]
        {
            SeedTesting::ScopedSeedSource again(11);
            manager = std::make_unique<MIDI_CI_DeviceManager>(context.get());
            RemoteDevice own;
            own.identityBlock = MakeIdentityBlock(0x7D, 1, 2, 3, 0x0E, 4096);
            manager->SetIdentity(own);
            if (c.discoverFirst)
                Process(Discovery());
        };
        fresh();
        // Built once from the first run's MUID, which stays valid for later runs only because each
        // rebuild gives the same MUID.
        const ByteList whole = c.message(Own());
        const std::vector<ByteList> answer = Process(whole);
        const size_t withoutEnd = whole.size() - 1;
        // Lengths run from 0 to two short of the whole; for discovery the whole is 13 + 16 + 1 =
        // 30 bytes, so lengths 0 to 28. Dropping only the F7 is covered by extra 0 below.
        for (size_t length = 0; length < withoutEnd; ++length)
        {
            SCOPED_TRACE(length);
            fresh();
            // An exactly sized copy, so that a read beyond it is caught.
            ByteList prefix(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(length));
            prefix.shrink_to_fit();
            // Recorded before processing so a truncated message is shown to neither add nor forget
            // a remote nor change the own MUID.
            const bool hasRemote = manager->HasRemoteDevice(remoteMuid);
            const int32_t own = Own();
            EXPECT_TRUE(Process(prefix).empty());
            EXPECT_EQ(manager->HasRemoteDevice(remoteMuid), hasRemote);
            EXPECT_EQ(Own(), own);
        }
        // The F7 is dropped and 0 to 23 bytes of 0x33 follow; with 0 this is the message without
        // its F7.
        for (size_t extra = 0; extra < 24; ++extra)
        {
            SCOPED_TRACE(extra);
            fresh();
            ByteList longer(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(withoutEnd));
            longer.insert(longer.end(), extra, 0x33);
            EXPECT_EQ(Process(longer), answer);
        }
    }
}
