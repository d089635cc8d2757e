// A remapping set: its order, removal, and its travel as messages, where an unknown kind is skipped.
#include "Parameter/Conversion/ParameterDescriptorRemapping.h"
#include "Parameter/Conversion/ParameterDescriptorRemappingSet.h"
#include "RemappingTesting.h"

#include <gtest/gtest.h>

using namespace Corvane;

using RemappingTesting::LinearRemapping;

TEST(ParameterDescriptorRemappingSet, TravelsAsMessagesAndSkipsUnknownKinds)
{
    ParameterDescriptorRemappingSet set;
    const auto a = LinearRemapping("A", 10), b = LinearRemapping("B", 20);
    set.Add(a);
    set.Add(b);
    // Adding a twice gives [a, b, a]; Remove drops only the first, leaving [b, a].
    set.Add(a);
    set.Remove(a);
    ASSERT_EQ(set.GetRemappings().size(), 2u);
    EXPECT_EQ(set.GetRemappings()[0], b) << "only the first entry of a goes";

    google::protobuf::RepeatedPtrField<ZelmProtocolMessage::ParameterDescriptorRemapping> messages;
    set.WriteToRepeatedField(messages);
    ASSERT_EQ(messages.size(), 2);
    // A message of a kind the reader does not know, which reading skips.
    messages.Add()->set_transform_type(
        static_cast<ZelmProtocolMessage::ParameterDescriptorRemapping::TransformType>(7));
    // A second entry from "A" after the written one, so FindRemapping must pick the earlier.
    messages.Add()->set_remap_from_descriptor_name("A");

    ParameterDescriptorRemappingSet read;
    // Reading replaces this entry, as the failed lookup of "Dropped" below shows.
    read.Add(LinearRemapping("Dropped", 1));
    read.ReadFromRepeatedField(messages);
    ASSERT_EQ(read.GetRemappings().size(), 3u) << "the unknown kind is skipped";
    EXPECT_EQ(read.GetRemappings()[0]->GetRemapFromDescriptorName(), "B");
    // The first "A" is the written one, whose target maximum is the 10 given to LinearRemapping.
    EXPECT_EQ(read.FindRemapping("A")->GetTargetDescriptor().GetMaxInt(), 10) << "the first of that name";
    EXPECT_EQ(read.FindRemapping("Dropped"), nullptr);
}
