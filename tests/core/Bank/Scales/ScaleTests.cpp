/*
 * Checks that a scale picks its implementation from the case set in the stored message. A fresh
 * scale has none and writes no case, and each case it reads replaces the one before. A message
 * with no case leaves the current implementation. An octave scale writes back filled out to twelve
 * offsets and without the deprecated name. The helpers reach that deprecated name field through
 * protobuf reflection, by its field name.
 */
#include "Bank/Scales/Scale.h"

#include <gtest/gtest.h>

#include <string>

using namespace Corvane;

namespace
{

// The deprecated field through reflection, as an older writer would have set it.
const google::protobuf::FieldDescriptor* NameField()
{
    // Looked up by name at run time, so the tests need no generated accessor for the deprecated
    // field.
    return ZelmProtocolMessage::Scale::descriptor()->FindFieldByName("name");
}

void SetDeprecatedName(ZelmProtocolMessage::Scale& message, const std::string& name)
{
    message.GetReflection()->SetString(&message, NameField(), name);
}

std::string DeprecatedName(const ZelmProtocolMessage::Scale& message)
{
    return message.GetReflection()->GetString(message, NameField());
}

} // namespace

TEST(Scale, TheMessageCaseChoosesTheImplementation)
{
    Scale scale(nullptr);
    EXPECT_EQ(scale.GetImplementation(), nullptr);
    EXPECT_STREQ(scale.GetStorageTypeName(), "Scale");
    EXPECT_EQ(scale.GetStorageVersion(), 0);
    EXPECT_EQ(scale.GetDatabaseTypes()[0], 8);
    EXPECT_EQ(scale.GetDatabaseTypes()[1], 0);
    EXPECT_STREQ(scale.GetName(), "");

    ZelmProtocolMessage::Scale nothing;
    scale.WriteToMessage(nothing);
    EXPECT_EQ(nothing.scale_type_case(), ZelmProtocolMessage::Scale::SCALE_TYPE_NOT_SET)
        << "a scale never read writes no case";

    ZelmProtocolMessage::Scale octave;
    octave.mutable_octave()->add_pitch_offset(0.25f);
    // Set on the octave message, to show that the read drops it and the later write leaves it out.
    SetDeprecatedName(octave, "ignored");
    scale.ReadFromMessage(octave);
    ASSERT_NE(scale.GetImplementation(), nullptr);
    EXPECT_EQ(scale.GetImplementation()->GetScaleType(), ScaleImplementationBase::octaveType);
    // Only one offset is given, and key 60 reads it back unchanged.
    EXPECT_EQ(scale.GetImplementation()->GetPitchOffset(60, 0), 0.25f);

    // An empty message has no case set, so this read must not touch the octave implementation.
    scale.ReadFromMessage(ZelmProtocolMessage::Scale());
    EXPECT_EQ(scale.GetImplementation()->GetPitchOffset(60, 0), 0.25f) << "no case keeps the scale";

    ZelmProtocolMessage::Scale arbitrary;
    arbitrary.mutable_arbitrary()->add_pitch_offset(-1.0f);
    scale.ReadFromMessage(arbitrary);
    EXPECT_EQ(scale.GetImplementation()->GetScaleType(), ScaleImplementationBase::arbitraryType);
    EXPECT_EQ(scale.GetImplementation()->GetPitchOffset(0, 7), -1.0f);

    ZelmProtocolMessage::Scale withKeys;
    // An empty octave-with-key-offsets message is still a set case, so the implementation changes.
    withKeys.mutable_octave_with_key_offsets();
    scale.ReadFromMessage(withKeys);
    EXPECT_EQ(scale.GetImplementation()->GetScaleType(), ScaleImplementationBase::octaveWithKeyOffsetsType);

    // The stored form goes back as it came.
    ZelmProtocolMessage::Scale written;
    // The octave message is read again, so the write below starts from the octave case.
    scale.ReadFromMessage(octave);
    scale.WriteToMessage(written);
    EXPECT_EQ(written.octave().pitch_offset(0), 0.25f);
    // One offset was read, but twelve are written: the octave is filled out to a full set.
    EXPECT_EQ(written.octave().pitch_offset_size(), 12);
    EXPECT_TRUE(DeprecatedName(written).empty()) << "the deprecated name is not written";
}
