/*
 * Checks the patch voice-type descriptor, whose values are indexes into the shared voice model
 * list. Texts are model names and storage is the model's UUID. Unknown names, keys or stored
 * values fall back to index 0, and an index past the end shows as empty text.
 */
#include "Parameter/Descriptors/Voice/ParameterDescriptorPatchVoiceType.h"

#include "Parameter/Descriptors/Voice/VoiceModelManager.h"

#include <gtest/gtest.h>

using namespace Corvane;

namespace
{

// Builds a Value holding a UUID, the form storage produces, rather than its text.
Value UuidValue(const std::string& text)
{
    Value value;
    value.SetUuid(Poco::UUID(text));
    return value;
}

/** Each test registers its own voice models in a fresh list. */
class PatchVoiceTypeTest : public ::testing::Test
{
protected:
    PatchVoiceTypeTest()
    {
        delete VoiceModelManager::GetInstance();
        VoiceModelManager& manager = *VoiceModelManager::GetInstance();
        manager.RegisterVoiceModel("Off", Poco::UUID::null());
        manager.RegisterVoiceModel("Sampler", Poco::UUID(samplerKey));
        manager.RegisterVoiceModel("Piano", Poco::UUID(pianoKey));
    }
    ~PatchVoiceTypeTest() override { delete VoiceModelManager::GetInstance(); }

    const std::string samplerKey = "6ba7b810-9dad-11d1-80b4-00c04fd430c8";
    const std::string pianoKey = "6ba7b811-9dad-11d1-80b4-00c04fd430c8";
    // Members are built before the constructor body, so this descriptor exists before any model is
    // registered; GetMaxInt of 2 below shows it reads the list at each call.
    ParameterDescriptorPatchVoiceType voiceType{"Test Patch Voice Type"};
};

} // namespace

TEST_F(PatchVoiceTypeTest, ModelsByNameAndKey)
{
    EXPECT_EQ(voiceType.GetMaxInt(), 2);
    EXPECT_EQ(voiceType.ConvertValueToText(Value(2)), "Piano");
    EXPECT_EQ(voiceType.ConvertValueToText(Value(3)), "");
    EXPECT_EQ(voiceType.ConvertTextToValue("Sampler"), Value(1));
    EXPECT_EQ(voiceType.ConvertTextToValue("Organ"), Value(0));

    EXPECT_EQ(voiceType.ConvertValueToStorage(Value(1)), UuidValue(samplerKey));
    EXPECT_EQ(voiceType.ConvertValueToStorage(Value(9)), UuidValue(pianoKey)); // clipped
    EXPECT_EQ(voiceType.ConvertValueFromStorage(UuidValue(pianoKey)), Value(2));
    // A stored UUID in text form is read as well.
    EXPECT_EQ(voiceType.ConvertValueFromStorage(Value(pianoKey)), Value(2));
    EXPECT_EQ(voiceType.ConvertValueFromStorage(UuidValue("00000000-0000-0000-0000-00000000abcd")), Value(0));
    EXPECT_EQ(voiceType.ConvertValueFromStorage(Value(7)), Value(0));
}
