/*
 * Tests the built-in modulation types on a cutoff parameter: what they store and read back through
 * protocol messages, what they cost, and how their intensity modulations appear as rows of the
 * performance's modulation matrix. Storing is checked as a round trip, reading either from a
 * message or from a serialized buffer.
 */
#include "SubRate/Modulation/Routing/BuiltInModulation.h"

#include "ChildNames.h"
#include "ParameterTesting.h"

#include <gtest/gtest.h>

using namespace ParameterTesting;
using ObjectTesting::ChildNames;

TEST(BuiltInModulation, ASimpleModulationStoresOnlySourceAndIntensity)
{
    ParameterFixture fixture;
    IntParameter cutoff;
    fixture.performance.AddParameter(cutoff, "Cutoff", &CutoffDescriptor(), Value(0));

    // The simple form has only source and intensity as children, and no selector for an intensity
    // modulation source.
    BuiltInModulation::SimpleIntensityModulation modulation("Pitch Mod", &cutoff);
    EXPECT_EQ(modulation.GetNumChildren(), 2);
    EXPECT_EQ(modulation.GetIntensityModSourceSelector(), nullptr);
    modulation.GetSourceSelector().SetValue(Value(4), ServerObject::directChangeMode);
    modulation.GetIntensityParameter().SetValue(Value(32), ServerObject::directChangeMode);

    ZelmProtocolMessage::Modulation message;
    modulation.WriteToMessage(message);
    EXPECT_EQ(message.source().type(), 277);
    // Only the source is written, with no intensity modulation source and no notes.
    EXPECT_FALSE(message.has_intensity_mod_source());
    EXPECT_TRUE(message.notes().empty());

    // The whole stored form reads back as a recall, and an absent source reads as Off.
    std::string buffer;
    // Clearing the source before serializing checks that a missing source field reads as 0.
    message.clear_source();
    ASSERT_TRUE(message.SerializeToString(&buffer));
    // Resetting the intensity first proves that the 32 read back comes from the buffer.
    modulation.GetIntensityParameter().SetValue(Value(0), ServerObject::directChangeMode);
    NotificationLog log;
    log.Watch(modulation);
    // Reading a buffer is one recall, announced once at its start and once at its end to watchers
    // of the modulation.
    ASSERT_TRUE(modulation.ReadFromBuffer(buffer));
    EXPECT_EQ(modulation.GetSourceId(), 0);
    EXPECT_EQ(modulation.GetIntensityValue(), 32);
    // An intensity value of 32 gives a multiplier of 0.5.
    EXPECT_FLOAT_EQ(modulation.GetIntensityMultiplier(), 0.5f);
    EXPECT_EQ(log.Count("recall started: Pitch Mod"), 1u);
    EXPECT_EQ(log.Count("recall completed: Pitch Mod"), 1u);
    // Bytes that do not parse as a message make the read fail.
    EXPECT_FALSE(modulation.ReadFromBuffer("\xff\xff"));
}

namespace
{

constexpr int32_t allSources = -1;

/** Built-in modulations on a cutoff of the fixture's performance. */
class BuiltInModulationTest : public ::testing::Test
{
protected:
    BuiltInModulationTest()
    {
        fixture.performance.AddParameter(cutoff, "Cutoff", &CutoffDescriptor(), Value(0));
    }

    int32_t MatrixRows() { return fixture.performance.GetModulationMatrix().GetNumChildren(); }

    ParameterFixture fixture;
    IntParameter cutoff;
};

} // namespace

// The cost is 0 while the source is Off. With a source, each modulation costs 200: the built-in
// itself plus each intensity modulation. So three intensity modulations give 4 * 200 = 800, and
// none gives 200.
TEST_F(BuiltInModulationTest, CostsNothingWithoutASourceAndAFixedAmountPerModulationWithOne)
{
    BuiltInModulation modulation("Cutoff LFO", &cutoff, &fixture.performance, allSources, false);
    EXPECT_EQ(ChildNames(modulation),
              (std::vector<std::string>{"Source", "Intensity", "Intensity Modulations"}));
    // The intensity modulations are added before a source is chosen, which shows they cost nothing
    // on their own.
    modulation.GetIntensityModulations().SetNumChildren(3);
    EXPECT_EQ(modulation.GetCost(), 0);
    modulation.GetSourceSelector().SetValue(Value(4), ServerObject::directChangeMode);
    EXPECT_EQ(modulation.GetCost(), 800);
    modulation.GetIntensityModulations().SetNumChildren(0);
    EXPECT_EQ(modulation.GetCost(), 200);
}

TEST_F(BuiltInModulationTest, IntensityModulationsAreListedInTheMatrixAndStoredInOrder)
{
    const int32_t rowsBefore = MatrixRows();
    auto modulation =
        std::make_unique<BuiltInModulation>("Cutoff LFO", &cutoff, &fixture.performance, allSources, true);
    // Constructed with true as its last argument, the modulation takes one matrix row. Each
    // intensity modulation adds another, named by its index.
    EXPECT_EQ(MatrixRows(), rowsBefore + 1);
    modulation->GetIntensityModulations().SetNumChildren(2);
    EXPECT_EQ(MatrixRows(), rowsBefore + 3);
    EXPECT_EQ(ChildNames(modulation->GetIntensityModulations()), (std::vector<std::string>{"0", "1"}));

    modulation->GetSourceSelector().SetValue(Value(4), ServerObject::directChangeMode);
    modulation->GetIntensityParameter().SetValue(Value(32), ServerObject::directChangeMode);
    modulation->GetIntensityModulations().GetModulation(1)->GetIntensityParameter().SetValue(
        Value(-16), ServerObject::directChangeMode);
    ZelmProtocolMessage::BuiltInModulation message;
    modulation->WriteToMessage(message);
    ASSERT_EQ(message.intensity_modulation().modulation_size(), 2);
    EXPECT_EQ(message.modulation().source().type(), 277);

    // Reading sizes the list to the stored entries, both ways.
    BuiltInModulation copy("Copy", &cutoff, &fixture.performance, allSources, false);
    // Starting the copy with five entries checks that reading shrinks the list. The default
    // message then empties it and leaves the source at 0.
    copy.GetIntensityModulations().SetNumChildren(5);
    copy.ReadFromMessage(message);
    ASSERT_EQ(copy.GetIntensityModulations().GetNumChildren(), 2);
    EXPECT_EQ(copy.GetIntensityValue(), 32);
    EXPECT_EQ(copy.GetIntensityModulations().GetModulation(1)->GetIntensityValue(), -16);
    copy.ReadFromMessage(ZelmProtocolMessage::BuiltInModulation::default_instance());
    EXPECT_EQ(copy.GetIntensityModulations().GetNumChildren(), 0);
    EXPECT_EQ(copy.GetSourceId(), 0);

    // Deleting the modulations takes their rows out of the matrix.
    modulation.reset();
    EXPECT_EQ(MatrixRows(), rowsBefore);
}

TEST_F(BuiltInModulationTest, TheIntensityIsTheBaseOnEveryLaneWithoutModulations)
{
    BuiltInModulation modulation("Cutoff LFO", &cutoff, &fixture.performance, allSources, false);
    modulation.GetIntensityParameter().SetValue(Value(32), ServerObject::directChangeMode);
    // With no voices and no intensity modulations, every lane carries the plain multiplier.
    EXPECT_EQ(modulation.GetIntensity(&cutoff, nullptr), AllLanes(modulation.GetIntensityMultiplier()));
    EXPECT_FLOAT_EQ(modulation.GetIntensityMultiplier(), 0.5f);
}
