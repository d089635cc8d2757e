/*
 * Checks the server side of parameter descriptors: ids handed out through a process-wide map, the
 * digest written for a client, and notifications that context-dependent descriptors also send to
 * an engine context's publisher. EvenListDescriptor accepts only even entries, so the digest's
 * valid values can be told apart from its full list.
 */
#include "Parameter/ServerParameterDescriptor.h"

#include "API/Message/ParameterDescriptorMessages.pb.h"
#include "Engine/EngineContext.h"
#include "ModelTesting.h"
#include "Parameter/BasicParameterDescriptor.h"

#include <gtest/gtest.h>

using namespace Corvane;

namespace
{

/** A list of four entries of which only 0 and 2 are accepted, with optional groups and database
    types.
*/
class EvenListDescriptor : public BasicParameterDescriptor
{
public:
    // The range 0..3 gives four entries.
    explicit EvenListDescriptor(ValueType type = StringList)
        : BasicParameterDescriptor("Test Even List", 0, 3, nullptr, type, nullptr, false, true)
    {
    }

    bool IsValidValue(const Value& value) const override { return value.GetInt() % 2 == 0; }
    std::string ConvertValueToText(const Value& value) const override { return "Entry " + value.ToText(); }
    int32_t GetNumValueGroups() const override { return withGroups ? 2 : 0; }
    int32_t GetValueGroup(const Value& value) const override { return value.GetInt() / 2; }
    const int32_t* GetAssociatedDatabaseTypes() const override { return withTypes ? types : nullptr; }

    bool withGroups = false;
    bool withTypes = false;

private:
    const int32_t types[3] = {3, 5, 0};
};

struct CountingListener : ParameterDescriptor::Listener
{
    void DescriptorChanged(ParameterDescriptor*) override { ++calls; }
    int calls = 0;
};

// Forwards each notification to DescriptorChanged, which CountingListener counts.
const ParameterDescriptor::ListenerCallback changed =
    [](ParameterDescriptor::Listener& listener, ParameterDescriptor& descriptor)
{ listener.DescriptorChanged(&descriptor); };

} // namespace

TEST(ServerParameterDescriptor, IdsFollowConstructionAndAreNotReused)
{
    auto first = std::make_unique<EvenListDescriptor>();
    const int64_t firstId = first->GetID();
    // The test expects every id to be at least 2.
    EXPECT_GE(firstId, 2);
    ParameterDescriptorMap* map = ParameterDescriptorMap::GetInstance();
    EXPECT_EQ(map->FindObject(firstId), first.get());
    first.reset();
    // Destroying the descriptor removes it from the map.
    EXPECT_EQ(map->FindObject(firstId), nullptr);
    EvenListDescriptor second;
    // The next id is one past the last, so the freed id is not handed out again.
    EXPECT_EQ(second.GetID(), firstId + 1);
}

TEST(ServerParameterDescriptor, DigestOfAStringList)
{
    EvenListDescriptor list;
    ZelmProtocolMessage::GetParameterDescriptorDigestResponse digest;
    WriteParameterDescriptorDigest(list, digest);
    EXPECT_EQ(digest.value_descriptor().name(), "Test Even List");
    EXPECT_EQ(digest.value_descriptor().type(), ZelmProtocolMessage::ParameterDescriptor::STRING_LIST);
    // One text per entry, built by ConvertValueToText; only 0 and 2 pass IsValidValue, so the
    // valid list holds two values.
    ASSERT_EQ(digest.string_list_value_size(), 4);
    EXPECT_EQ(digest.string_list_value(3), "Entry 3");
    ASSERT_EQ(digest.valid_value_size(), 2);
    EXPECT_EQ(digest.valid_value(1).int_value(), 2);
    EXPECT_EQ(digest.value_group_size(), 0) << "no groups, no group list";
    EXPECT_EQ(digest.associated_database_type_size(), 0);
    EXPECT_EQ(digest.associated_root_object_id(), 0);

    list.withGroups = true;
    list.withTypes = true;
    digest.Clear();
    WriteParameterDescriptorDigest(list, digest);
    EXPECT_EQ(std::vector<int32_t>(digest.value_group().begin(), digest.value_group().end()),
              (std::vector<int32_t>{0, 0, 1, 1}));
    EXPECT_EQ(std::vector<int32_t>(digest.associated_database_type().begin(),
                                   digest.associated_database_type().end()),
              (std::vector<int32_t>{3, 5}));
}

TEST(ServerParameterDescriptor, OtherTypesSendNoLists)
{
    EvenListDescriptor numeric(ParameterDescriptor::NumericInt);
    ZelmProtocolMessage::GetParameterDescriptorDigestResponse digest;
    WriteParameterDescriptorDigest(numeric, digest);
    EXPECT_EQ(digest.string_list_value_size(), 0);
    EXPECT_EQ(digest.valid_value_size(), 0);
}

TEST(ServerParameterDescriptor, ContextDependentChangesReachRunningEngines)
{
    auto context = ModelTesting::MakeEngineContext();
    CountingListener publisher;
    context->SetDescriptorNotificationPublisher(&publisher);

    EvenListDescriptor descriptor;
    CountingListener own;
    descriptor.AddListener(&own);

    descriptor.NotifyListeners(changed);
    EXPECT_EQ(own.calls, 1);
    EXPECT_EQ(publisher.calls, 0) << "a plain descriptor tells only its own listeners";

    // Once context-dependent, the descriptor also notifies the publisher set on the engine
    // context.
    descriptor.SetContextDependent(true);
    descriptor.NotifyListeners(changed);
    EXPECT_EQ(own.calls, 2);
    EXPECT_EQ(publisher.calls, 1);

    // After the context is destroyed, the publisher is no longer called.
    context.reset();
    descriptor.NotifyListeners(changed);
    EXPECT_EQ(publisher.calls, 1) << "a stopped engine is no longer told";
    descriptor.RemoveListener(&own);
}
