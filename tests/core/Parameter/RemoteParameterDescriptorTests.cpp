/*
 * Checks the client-side proxy for a server parameter descriptor against an in-process fake of its
 * transport. Each proxy is built from the transport and a descriptor id, and the tests expect it
 * to register under that id and read a digest at once. They also expect it to look up a remapping
 * by the digest's descriptor name and to re-read both on each descriptor-changed notice for its
 * id. Values cross to the fake server in the server's own range, so the fake records the last
 * value it received. The later tests follow the object references the proxy retains and releases,
 * and its teardown through either listener base.
 */
#include "Parameter/RemoteParameterDescriptor.h"

#include "API/Client/ParameterDescriptorRemapping.pb.h"
#include "API/Message/ParameterDescriptorMessages.pb.h"
#include "API/Message/ServerMessages.pb.h"
#include "Parameter/Conversion/ParameterDescriptorRemapping.h"
#include "Parameter/Range/PiecewiseLinearParameterControlTaper.h"
#include "TestObject.h"
#include "ValueTesting.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

using namespace Corvane;
using namespace ValueTesting;
using Digest = ZelmProtocolMessage::GetParameterDescriptorDigestResponse;

namespace
{

/** A remote object that counts the references the proxy takes and drops. */
class CountedObject : public ObjectTesting::TestObject
{
public:
    CountedObject(ObjectTesting::TestTree& testTree, const std::string& objectName)
        : TestObject(testTree, objectName)
    {
    }

    // Each retain adds one and each release takes one, so held shows how many references the proxy
    // has open on this object.
    int held = 0;

protected:
    void RetainReference() override { ++held; }
    void ReleaseReference() override { --held; }
};

/** The server side in-process: a digest per call, answers that show what value reached them, the
    client's objects and remappings, and the registry calls.
*/
class FakeTransport : public RemoteParameterDescriptor::Transport
{
public:
    void RegisterDescriptor(int64_t descriptorId, RemoteParameterDescriptor* proxy) override
    {
        registered[descriptorId] = proxy;
    }
    void ForgetDescriptor(int64_t descriptorId, RemoteParameterDescriptor*) override
    {
        registered.erase(descriptorId);
        ++forgotten;
    }
    // Counts every call and copies the stored digest even when reporting none is available, so a
    // test can tell how often the proxy asked.
    bool GetDigest(int64_t, Digest& out) override
    {
        ++digestCalls;
        out = digest;
        return digestAvailable;
    }
    // Only a remapping whose source name equals the asked name is returned, so renaming the digest
    // makes the proxy lose it.
    std::shared_ptr<ParameterDescriptorRemapping> FindRemapping(const std::string& descriptorName) override
    {
        return remapping != nullptr && remapping->GetRemapFromDescriptorName() == descriptorName ? remapping
                                                                                                 : nullptr;
    }
    boost::intrusive_ptr<Object> FindObject(int64_t objectId) override
    {
        const auto found = objects.find(objectId);
        return found != objects.end() ? found->second : nullptr;
    }
    // Source 1 maps to object 101 and source 2 to 102, matching the object map of the reference
    // test; source 5 gives 105, which that map lacks.
    int64_t GetModulationSourceObjectId(int64_t, int32_t sourceId) override { return sourceId + 100; }
    bool GetValidValues(int64_t, std::vector<Value>& values) override
    {
        values = {Value(-1)};
        return true;
    }
    bool IsValidValue(int64_t, const Value& value) override
    {
        lastValue = value;
        return true;
    }
    // The fixed 127 shows when text reached the server instead of being converted by a remapping.
    Value ConvertTextToValue(int64_t, const std::string&) override { return Value(127); }
    std::string ConvertValueToText(int64_t, const Value& value) override
    {
        lastValue = value;
        return value.ToText();
    }
    int32_t GetValueGroup(int64_t, const Value& value) override
    {
        lastValue = value;
        return 2;
    }
    Value ConvertValueToStorage(int64_t, const Value& value) override { return value; }
    Value ConvertValueFromStorage(int64_t, const Value& value) override { return value; }
    bool IsAssociatedLeafObject(int64_t, Object*) override { return false; }

    Digest digest;
    bool digestAvailable = true;
    std::shared_ptr<ParameterDescriptorRemapping> remapping;
    std::map<int64_t, Object*> objects;
    std::map<int64_t, RemoteParameterDescriptor*> registered;
    int forgotten = 0;
    int digestCalls = 0;
    // Written by IsValidValue, ConvertValueToText and GetValueGroup, so a test sees the value
    // after any remapping was applied.
    Value lastValue;
};

/** A server descriptor 0..127 named "Cutoff" with three groups, a unit and a two-point taper. */
Digest CutoffDigest()
{
    Digest digest;
    auto* descriptor = digest.mutable_value_descriptor();
    descriptor->set_name("Cutoff");
    descriptor->mutable_min_value()->set_int_value(0);
    descriptor->mutable_max_value()->set_int_value(127);
    descriptor->set_unit_text("Hz");
    descriptor->set_allow_undo(true);
    descriptor->set_can_modulate(true);
    descriptor->set_max_text_length(6);
    for (const char* group : {"Low", "Mid", "High"})
        descriptor->add_value_group_name(group);
    // These break points put value 100 at control position 0.5, which the first test reads back.
    PiecewiseLinearParameterControlTaper taper;
    taper.AddBreakPoint(0.0f, 0);
    taper.AddBreakPoint(0.5f, 100);
    taper.AddBreakPoint(1.0f, 127);
    taper.WriteToMessage(*descriptor->mutable_control_taper());
    // Id 7 is the root that the reference test maps to its Root object.
    digest.set_associated_root_object_id(7);
    return digest;
}

/** Shows the client a 0..100 percentage (or float bounds) instead of the server's range. */
std::shared_ptr<ParameterDescriptorRemapping> PercentRemapping(bool floatBounds = false)
{
    ZelmProtocolMessage::ParameterDescriptorRemapping message;
    // Matches the name set in CutoffDigest, so FakeTransport hands this remapping to proxies of
    // that digest.
    message.set_remap_from_descriptor_name("Cutoff");
    message.set_transform_type(ZelmProtocolMessage::ParameterDescriptorRemapping::TRANSFORM_LINEAR);
    auto* target = message.mutable_remap_to_descriptor();
    if (floatBounds)
    {
        target->mutable_min_value()->set_float_value(0.0f);
        target->mutable_max_value()->set_float_value(1.0f);
    }
    else
    {
        target->mutable_min_value()->set_int_value(0);
        target->mutable_max_value()->set_int_value(100);
    }
    target->set_unit_text("%");
    target->set_max_text_length(4);
    target->set_type(ZelmProtocolMessage::ParameterDescriptor::NUMERIC_INT);
    return ParameterDescriptorRemapping::CreateFromMessage(message);
}

// Builds the notice the proxy treats as a change to the descriptor with this id; creating the
// empty changed field marks the message's kind.
ZelmProtocolMessage::ServerPublishMessage DescriptorChanged(int64_t descriptorId)
{
    ZelmProtocolMessage::ServerPublishMessage message;
    message.set_object_id(descriptorId);
    message.mutable_parameter_descriptor_changed();
    return message;
}

} // namespace

TEST(RemoteParameterDescriptor, AnswersWithAndWithoutRemapping)
{
    struct Row
    {
        bool remapped;
        int32_t minInt, maxInt;
        std::string unit;
        int32_t maxTextLength;
        bool allowUndo, canModulate, hasTaper;
        // 0.5 plainly, from the taper's middle break point; 1.0 remapped, where 100 is the top of
        // 0..100 and the row expects no taper.
        float positionOf100;
    };
    const std::vector<Row> rows{
        {false, 0, 127, "Hz", 6, true, true, true, 0.5f},
        {true, 0, 100, "%", 4, false, false, false, 1.0f},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.remapped ? "remapped" : "plain");
        FakeTransport transport;
        transport.digest = CutoffDigest();
        if (row.remapped)
            transport.remapping = PercentRemapping();
        // The constructor registers the proxy and reads the digest through the transport before
        // any query is made.
        RemoteParameterDescriptor proxy(transport, 42);
        ASSERT_TRUE(proxy.HasReadDigest());
        EXPECT_EQ(transport.registered[42], &proxy);

        EXPECT_EQ(proxy.GetMinInt(), row.minInt);
        EXPECT_EQ(proxy.GetMaxInt(), row.maxInt);
        EXPECT_EQ(proxy.GetMaxValue(), Value(row.maxInt));
        EXPECT_EQ(proxy.GetUnitText(), row.unit);
        EXPECT_EQ(proxy.GetMaxTextLength(), row.maxTextLength);
        EXPECT_EQ(proxy.AllowUndo(), row.allowUndo);
        EXPECT_EQ(proxy.CanModulate(), row.canModulate);
        EXPECT_EQ(proxy.GetType(), ParameterDescriptor::NumericInt);
        EXPECT_EQ(proxy.GetControlTaper() != nullptr, row.hasTaper);
        EXPECT_FLOAT_EQ(proxy.ValueToControlPosition(Value(100)), row.positionOf100);

        // The groups stay the server's either way.
        EXPECT_EQ(proxy.GetNumValueGroups(), 3);
        EXPECT_STREQ(proxy.GetValueGroupName(2), "High");
        // An index past the three groups, or a negative one, gives an empty name rather than
        // failing.
        EXPECT_STREQ(proxy.GetValueGroupName(3), "");
        EXPECT_STREQ(proxy.GetValueGroupName(-1), "");

        // Values reach the server in its own space; a remapping to numbers converts texts itself.
        EXPECT_EQ(proxy.ConvertValueToText(Value(50)), "50");
        EXPECT_EQ(proxy.GetValueGroup(Value(100)), 2);
        // Remapped, client 100 is the top of 0..100 and reaches the server as its top, 127; plain,
        // 100 passes unchanged.
        EXPECT_EQ(transport.lastValue, Value(row.remapped ? 127 : 100));
        // Remapped, the proxy parses "42" itself; plain, the fake server's fixed 127 comes back.
        EXPECT_EQ(proxy.ConvertTextToValue("42"), Value(row.remapped ? 42 : 127));
        EXPECT_EQ(proxy.ConvertValueToStorage(Value(50)), Value(50)) << "storage passes unchanged";

        // The base behaviour follows the proxy's own answers, and the proxy never clips.
        EXPECT_EQ(proxy.GetModulatedMax(), row.maxInt);
        Value high(500);
        proxy.ClipValue(high);
        EXPECT_EQ(high, Value(500));
        EXPECT_EQ(proxy.GetRelativeStepSize(), 1);
        EXPECT_EQ(proxy.GetModulationIntensityDescriptor(), nullptr);
    }
}

TEST(RemoteParameterDescriptor, FloatTargetBoundsReadAsIntegers)
{
    FakeTransport transport;
    transport.digest = CutoffDigest();
    // With float bounds on the server, GetMaxValue keeps the float kind while GetMaxInt reads 1.0f
    // as 0.
    transport.digest.mutable_value_descriptor()->mutable_min_value()->set_float_value(0.0f);
    transport.digest.mutable_value_descriptor()->mutable_max_value()->set_float_value(1.0f);
    RemoteParameterDescriptor plain(transport, 5);
    EXPECT_EQ(plain.GetMaxValue().GetKind(), Value::Float);
    EXPECT_EQ(plain.GetMaxInt(), 0);

    // With a remapping whose bounds are floats, both bounds come back as integer zero.
    transport.remapping = PercentRemapping(true);
    RemoteParameterDescriptor remapped(transport, 6);
    EXPECT_EQ(remapped.GetMinValue(), Value(0));
    EXPECT_EQ(remapped.GetMaxValue(), Value(0));
    EXPECT_EQ(remapped.GetMaxInt(), 0);
}

TEST(RemoteParameterDescriptor, WithoutADigestItAnswersTheDefaults)
{
    FakeTransport transport;
    // Without a digest every query falls back to a default, and the group list, database types and
    // taper are null.
    transport.digestAvailable = false;
    RemoteParameterDescriptor proxy(transport, 9);
    EXPECT_FALSE(proxy.HasReadDigest());
    EXPECT_EQ(proxy.GetType(), ParameterDescriptor::NumericInt);
    EXPECT_EQ(proxy.GetMaxInt(), 0);
    EXPECT_FALSE(proxy.AllowUndo());
    EXPECT_FALSE(proxy.CanModulate());
    EXPECT_EQ(proxy.GetUnitText(), "");
    EXPECT_EQ(proxy.GetNumValueGroups(), 0);
    EXPECT_EQ(proxy.GetAssociatedDatabaseTypes(), nullptr);
    EXPECT_EQ(proxy.GetControlTaper(), nullptr);

    // Once the transport answers, with the result field set to RESULT_OK, the digest counts as
    // read.
    transport.digestAvailable = true;
    transport.digest = CutoffDigest();
    transport.digest.set_result(ZelmProtocolMessage::RESULT_OK);
    RemoteParameterDescriptor failed(transport, 10);
    EXPECT_TRUE(failed.HasReadDigest());
}

TEST(RemoteParameterDescriptor, DatabaseTypesStayUntilReplaced)
{
    FakeTransport transport;
    transport.digest = CutoffDigest();
    RemoteParameterDescriptor proxy(transport, 11);
    EXPECT_EQ(proxy.GetAssociatedDatabaseTypes(), nullptr);

    // The types array ends with a zero after its last entry, so three ints are read for two types.
    Digest withTypes = CutoffDigest();
    withTypes.add_associated_database_type(3);
    withTypes.add_associated_database_type(5);
    proxy.ReadDigest(withTypes);
    const int32_t* types = proxy.GetAssociatedDatabaseTypes();
    ASSERT_NE(types, nullptr);
    EXPECT_EQ(std::vector<int32_t>(types, types + 3), (std::vector<int32_t>{3, 5, 0}));

    // A later digest with no types leaves the earlier array in place.
    proxy.ReadDigest(CutoffDigest());
    types = proxy.GetAssociatedDatabaseTypes();
    ASSERT_NE(types, nullptr);
    EXPECT_EQ(types[1], 5);
}

TEST(RemoteParameterDescriptor, RemappingFollowsEachDigest)
{
    FakeTransport transport;
    transport.digest = CutoffDigest();
    RemoteParameterDescriptor proxy(transport, 12);
    struct Watching : ParameterDescriptor::Listener
    {
        void DescriptorChanged(ParameterDescriptor*) override { ++changes; }
        int changes = 0;
    } watching;
    proxy.AddListener(&watching);

    transport.remapping = PercentRemapping();
    // The notice re-reads the digest, finds the newly set remapping and tells listeners once.
    proxy.OnServerMessage(DescriptorChanged(12));
    EXPECT_EQ(proxy.GetMaxInt(), 100);
    EXPECT_EQ(watching.changes, 1);

    ZelmProtocolMessage::ServerPublishMessage other;
    other.mutable_server_ping();
    proxy.OnServerMessage(other);
    EXPECT_EQ(watching.changes, 1) << "other notifications are ignored";
    // One digest read at construction and one for the change notice; the ping caused none.
    EXPECT_EQ(transport.digestCalls, 2);

    // Renamed, the digest no longer matches the remapping's source name, so the proxy drops it and
    // shows the server's 0..127 again.
    transport.digest.mutable_value_descriptor()->set_name("Resonance");
    proxy.OnServerMessage(DescriptorChanged(12));
    EXPECT_EQ(proxy.GetRemapping(), nullptr);
    EXPECT_EQ(proxy.GetMaxInt(), 127);
    EXPECT_STREQ(proxy.GetName(), "Resonance");
    proxy.RemoveListener(&watching);
}

TEST(RemoteParameterDescriptor, HeldObjectsAreReleasedOnce)
{
    ObjectTesting::TestTree tree;
    CountedObject root(tree, "Root"), lfo(tree, "LFO"), envelope(tree, "Envelope");
    FakeTransport transport;
    transport.digest = CutoffDigest();
    // Id 7 is the digest's root; 101 and 102 are where sources 1 and 2 map through the fake.
    transport.objects = {{7, &root}, {101, &lfo}, {102, &envelope}};

    auto proxy = std::make_unique<RemoteParameterDescriptor>(transport, 13);
    EXPECT_EQ(proxy->GetAssociatedRootObject(), &root);
    // Asking a second time retains the root only once.
    EXPECT_EQ(proxy->GetAssociatedRootObject(), &root);
    EXPECT_EQ(root.held, 1);

    proxy->ObjectDeleted(nullptr);
    // After both notices held is 0, not negative, so the root's reference was released once.
    proxy->ObjectDeleted(&root);
    EXPECT_EQ(root.held, 0) << "a second deletion before the next request releases nothing";
    // A request after the deletion looks the root up again and retains it anew.
    EXPECT_EQ(proxy->GetAssociatedRootObject(), &root);
    EXPECT_EQ(root.held, 1);

    EXPECT_EQ(proxy->GetModulationSourceObject(1), &lfo);
    EXPECT_EQ(proxy->GetModulationSourceObject(1), &lfo);
    EXPECT_EQ(proxy->GetModulationSourceObject(2), &envelope);
    // Source 5 maps to id 105, which the fake does not know, so no object is returned and no
    // reference is taken.
    EXPECT_EQ(proxy->GetModulationSourceObject(5), nullptr);
    EXPECT_EQ(lfo.held, 1);

    // A change notice lets go of the sources; the next request takes them again.
    proxy->OnServerMessage(DescriptorChanged(13));
    EXPECT_EQ(lfo.held, 0);
    EXPECT_EQ(envelope.held, 0);
    proxy->GetModulationSourceObject(1);
    EXPECT_EQ(lfo.held, 1);

    // Deleted through its object-listener base, the proxy is torn down once.
    Object::Listener* asListener = proxy.release();
    delete asListener;
    EXPECT_EQ(transport.forgotten, 1);
    EXPECT_TRUE(transport.registered.empty());
    EXPECT_EQ(lfo.held, 0);
    EXPECT_EQ(envelope.held, 0);
    EXPECT_EQ(root.held, 0);
}

TEST(RemoteParameterDescriptor, DeletionThroughTheMessageListenerBase)
{
    FakeTransport transport;
    transport.digest = CutoffDigest();
    struct Watching : ParameterDescriptor::Listener
    {
        void DescriptorDeleted(ParameterDescriptor*) override { ++deletions; }
        int deletions = 0;
    } watching;
    auto* proxy = new RemoteParameterDescriptor(transport, 14);
    proxy->AddListener(&watching);
    ServerMessageListener* asMessageListener = proxy;
    // Deleting through the ServerMessageListener pointer is expected to tell descriptor listeners
    // of the deletion once and to forget the id once.
    delete asMessageListener;
    EXPECT_EQ(watching.deletions, 1);
    EXPECT_EQ(transport.forgotten, 1);
}
