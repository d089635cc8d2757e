#include "SubRate/Modulation/Routing/BuiltInModulation.h"

#include "ParameterTesting.h"

#include <gtest/gtest.h>

using namespace ParameterTesting;

TEST(BuiltInModulation, ASimpleModulationStoresOnlySourceAndIntensity)
{
    ParameterFixture fixture;
    IntParameter cutoff;
    fixture.performance.AddParameter(cutoff, "Cutoff", &CutoffDescriptor(), Value(0));

    BuiltInModulation::SimpleIntensityModulation modulation("Pitch Mod", &cutoff);
    EXPECT_EQ(modulation.GetNumChildren(), 2);
    EXPECT_EQ(modulation.GetIntensityModSourceSelector(), nullptr);
    modulation.GetSourceSelector().SetValue(Value(4), ServerObject::directChangeMode);
    modulation.GetIntensityParameter().SetValue(Value(32), ServerObject::directChangeMode);

    ZelmProtocolMessage::Modulation message;
    modulation.WriteToMessage(message);
    EXPECT_EQ(message.source().type(), 277);
    EXPECT_FALSE(message.has_intensity_mod_source());
    EXPECT_TRUE(message.notes().empty());

    // The whole stored form reads back as a recall, and an absent source reads as Off.
    std::string buffer;
    message.clear_source();
    ASSERT_TRUE(message.SerializeToString(&buffer));
    modulation.GetIntensityParameter().SetValue(Value(0), ServerObject::directChangeMode);
    NotificationLog log;
    log.Watch(modulation);
    ASSERT_TRUE(modulation.ReadFromBuffer(buffer));
    EXPECT_EQ(modulation.GetSourceId(), 0);
    EXPECT_EQ(modulation.GetIntensityValue(), 32);
    EXPECT_FLOAT_EQ(modulation.GetIntensityMultiplier(), 0.5f);
    EXPECT_EQ(log.Count("recall started: Pitch Mod"), 1u);
    EXPECT_EQ(log.Count("recall completed: Pitch Mod"), 1u);
    EXPECT_FALSE(modulation.ReadFromBuffer("\xff\xff"));
}
