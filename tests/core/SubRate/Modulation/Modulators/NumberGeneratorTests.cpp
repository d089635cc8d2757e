/*
 * Tests NumberGenerator. The static NextRandom step advances a seed and returns a number in [-1,
 * 1). Each lane either holds the fixed value parameter or, with Random on, draws from the block's
 * shared seed at each lane start and each trigger crossing. The fixture builds the sub-rate block
 * in its own buffer and routes the trigger to source 313. The tests raise voices.block.random[0]
 * to make lanes cross.
 */
#include "SubRate/Modulation/Modulators/NumberGenerator.h"

#include "ModulationDataTesting.h"

#include "Parameter/PercentParameterDescriptor.h"
#include "Parameter/ScaledValueParameterDescriptor.h"

#include <gtest/gtest.h>

using namespace Corvane;
using namespace ModulationDataTesting;

namespace
{

const NumberGenerator::Descriptors& GeneratorDescriptors()
{
    // Function statics, built once and alive for the whole run, for every generator constructed
    // from them.
    static PercentHundredthsParameterDescriptor value("NumberGenerator Value", -100.0f, 100.0f, true);
    static BoolParameterDescriptor flag("Bool Non-Modulatable", false);
    static const NumberGenerator::Descriptors descriptors{&value, &flag, TriggerDescriptors()};
    return descriptors;
}

class NumberGeneratorTest : public ::testing::Test
{
protected:
    NumberGeneratorTest()
    {
        block = static_cast<NumberGeneratorSubRateParams*>(generator.ConstructSubRateParams(buffer));
        // Trigger on "Random 1 Unipolar" of the voices crossing 50 %.
        generator.GetTrigger().GetSourceSelector().SetValue(Value(313), ServerObject::directChangeMode);
    }

    void SetRandom(bool on)
    {
        generator.GetRandomParameter().SetValue(Value(on ? 1 : 0), ServerObject::directChangeMode);
    }

    NumberGenerator generator{GeneratorDescriptors()};
    FakeVoices voices;
    alignas(std::max_align_t) unsigned char buffer[ModulatorBaseSubRateParams::bufferSize];
    NumberGeneratorSubRateParams* block = nullptr;
    const IntLanes all{-1, -1, -1, -1};
};

/** The numbers a seed gives, in order. */
std::vector<float> Draws(uint32_t seed, int count)
{
    std::vector<float> numbers;
    // NextRandom advances the local seed through its reference, so each call gives the next number
    // while the caller's seed is untouched.
    for (int i = 0; i < count; ++i)
        numbers.push_back(NumberGenerator::NextRandom(seed));
    return numbers;
}

} // namespace

TEST(NumberGeneratorRandom, TheGeneratorStepAndItsRange)
{
    uint32_t seed = 0;
    // From seed 0 the step gives 0 * 196314165 + 907633515 = 907633515, and the number is that
    // seed over 2^31, about 0.4227. The next seed wraps modulo 2^32 by uint32_t arithmetic.
    EXPECT_FLOAT_EQ(NumberGenerator::NextRandom(seed), static_cast<float>(907633515) / 2147483648.0f);
    EXPECT_EQ(seed, 907633515u);
    NumberGenerator::NextRandom(seed);
    EXPECT_EQ(seed, 907633515u * 196314165u + 907633515u);
    // The range is checked at zero, one, the largest seed and an arbitrary seed.
    for (uint32_t s : {0u, 1u, 0xFFFFFFFFu, 12345u})
    {
        const float number = NumberGenerator::NextRandom(s);
        EXPECT_GE(number, -1.0f);
        EXPECT_LT(number, 1.0f);
    }
}

TEST_F(NumberGeneratorTest, AFixedValueOnEveryLane)
{
    // 5000 hundredths is 50 %, so every lane gives 0.5, also after a ResetLane.
    generator.GetValueParameter().SetValue(Value(5000), ServerObject::directChangeMode);
    generator.Process(&voices, block, all);
    EXPECT_EQ(block->outputs[0].values, (FloatLanes{0.5f, 0.5f, 0.5f, 0.5f}));
    generator.ResetLane(&voices, block, 2);
    EXPECT_FLOAT_EQ(block->outputs[0].values[2], 0.5f) << "a start takes the value";
    EXPECT_EQ(generator.GetTypeName(), "Number Generator");
    EXPECT_EQ(generator.GetDefaultNameStem(), "Num Generator");
    EXPECT_EQ(generator.GetCategory(), 4);
    EXPECT_FALSE(generator.GetTrigger().HasNoteOnSwitch());
}

TEST_F(NumberGeneratorTest, RandomNumbersAreDrawnAtStartsAndCrossingsAndHeldBetween)
{
    SetRandom(true);
    // Draws come from the one block seed in call order, so starting lanes 0 then 1 gives the first
    // two numbers of seed 42.
    block->blockSeed = 42u;
    const std::vector<float> expected = Draws(42u, 6);

    generator.ResetLane(&voices, block, 0);
    generator.ResetLane(&voices, block, 1);
    EXPECT_EQ(block->outputs[0].values[0], expected[0]);
    EXPECT_EQ(block->outputs[0].values[1], expected[1]);

    // No crossing: the numbers hold.
    generator.Process(&voices, block, all);
    generator.Process(&voices, block, all);
    EXPECT_EQ(block->outputs[0].values[0], expected[0]);
    EXPECT_EQ(block->outputs[0].values[1], expected[1]);

    // Lanes 1 and 3 cross in the same update: successive numbers in lane order; lane 2 is masked.
    voices.block.random[0] = {0.0f, 0.9f, 0.9f, 0.9f};
    generator.Process(&voices, block, {-1, -1, 0, -1});
    EXPECT_EQ(block->outputs[0].values[0], expected[0]);
    EXPECT_EQ(block->outputs[0].values[1], expected[2]);
    EXPECT_EQ(block->outputs[0].values[2], 0.0f);
    EXPECT_EQ(block->outputs[0].values[3], expected[3]);
    EXPECT_NE(expected[2], expected[3]);
    // A crossing lane is marked -1 in the trigger row kept in the block.
    EXPECT_EQ(block->trigger.triggered[3], -1);
}

TEST_F(NumberGeneratorTest, RandomSwitchesBetweenValueAndTrigger)
{
    // Random off enables the value and disables the trigger; turning Random on swaps them.
    EXPECT_TRUE(generator.GetValueParameter().IsEnabled());
    EXPECT_FALSE(generator.GetTrigger().IsEnabled());
    SetRandom(true);
    EXPECT_FALSE(generator.GetValueParameter().IsEnabled());
    EXPECT_TRUE(generator.GetTrigger().IsEnabled());
    SetRandom(false);
    EXPECT_TRUE(generator.GetValueParameter().IsEnabled());
    EXPECT_FALSE(generator.GetTrigger().IsEnabled());
}

TEST_F(NumberGeneratorTest, StoredForm)
{
    // -2550 hundredths is written as -25.5 %, and the trigger's source id 313 is written as source
    // type 273.
    generator.GetValueParameter().SetValue(Value(-2550), ServerObject::directChangeMode);
    SetRandom(true);
    ZelmProtocolMessage::NumberGenerator message;
    generator.WriteToMessage(message);
    EXPECT_FLOAT_EQ(message.value_percent().value(), -25.5f);
    EXPECT_TRUE(message.random().value());
    EXPECT_EQ(message.trigger().source().type(), 273);

    NumberGenerator copy(GeneratorDescriptors());
    // Reading restores the value, Random and the source id, and the value's enable state follows
    // Random at once.
    copy.ReadFromMessage(message);
    EXPECT_EQ(copy.GetValueParameter().GetValue().GetInt(), -2550);
    EXPECT_EQ(copy.GetRandomParameter().GetValue().GetInt(), 1);
    EXPECT_EQ(copy.GetTrigger().GetSourceSelector().GetSourceId(), 313);
    EXPECT_FALSE(copy.GetValueParameter().IsEnabled());

    // A default message resets both the value and Random to 0.
    copy.ReadFromMessage(ZelmProtocolMessage::NumberGenerator());
    EXPECT_EQ(copy.GetValueParameter().GetValue().GetInt(), 0);
    EXPECT_EQ(copy.GetRandomParameter().GetValue().GetInt(), 0);
}
