/*
 * Runs the same typed tests against Scale and Sum, which share a main input amount, a source
 * selector and a source amount. Separate tests then check each formula and how both are stored.
 * Scale outputs (main + amount·s)·x and Sum outputs main·x + amount·s, where x is the input and s
 * the source value. Amounts use 10000 for 1.0, so the defaults of 1 with no source give the input.
 */
#include "SubRate/Components/Modulator/ModulationProcessor/ModulationProcess/ModulationProcessScale.h"

#include "../ProcessTesting.h"

#include "SubRate/Components/Modulator/ModulationProcessor/ModulationProcess/ModulationProcessSum.h"

#include <gtest/gtest.h>

using namespace Corvane;
using namespace ProcessTesting;

namespace
{

/** Scale and Sum share their parameters; only their formulas differ. */
template <typename Process> class SourceProcessTest : public ::testing::Test
{
protected:
    // The slot joins the owner, and id 330 is served from the fixture's LaneSource.
    SourceProcessTest()
    {
        owner.AddChild(&slot);
        owner.served = {{330, &source}};
    }

    LaneSource source;
    SourceOwner owner;
    ScopedSlot slot{owner};
    // Building the process on the slot adds its source selector as one matrix row.
    Process process{&slot};
    ProcessState state{process};
    const FloatLanes input{-1.0f, -0.5f, 0.5f, 1.0f};
};

using SourceProcesses = ::testing::Types<ModulationProcessScale, ModulationProcessSum>;
TYPED_TEST_SUITE(SourceProcessTest, SourceProcesses);

} // namespace

TYPED_TEST(SourceProcessTest, TheDefaultsWithoutASourceGiveTheInput)
{
    EXPECT_STREQ(this->process.GetChild(0)->GetName(), "Main Input Amount");
    EXPECT_EQ(this->process.GetMainInputAmountParameter().GetValue().GetInt(), 10000);
    EXPECT_EQ(this->process.GetSourceAmountParameter().GetValue().GetInt(), 10000);
    EXPECT_EQ(this->process.GetSource().GetSourceId(), 0);
    // With no source selected the source term is 0, so both formulas give the input.
    EXPECT_EQ(RunProcess(this->process, this->state, this->input), this->input);
    EXPECT_EQ(this->owner.GetModulationMatrix().GetNumChildren(), 1) << "the source is a matrix row";
}

TYPED_TEST(SourceProcessTest, OnlyAVoiceSourceMakesItDependOnVoices)
{
    // Ids from 312 to 316 and from 714 upward count as voice sources; 311, 317, 330 and 713 do
    // not.
    for (const int32_t id : {0, 4, 311, 330, 317, 713})
    {
        SelectStored(this->process.GetSource(), id);
        ASSERT_EQ(this->process.GetSource().GetSourceId(), id);
        EXPECT_FALSE(this->process.UsesVoiceSources()) << id;
    }
    for (const int32_t id : {312, 313, 316, 714, 969})
    {
        SelectStored(this->process.GetSource(), id);
        ASSERT_EQ(this->process.GetSource().GetSourceId(), id);
        EXPECT_TRUE(this->process.UsesVoiceSources()) << id;
    }
}

TEST(ModulationProcessScale, TheSourceMovesTheFactor)
{
    LaneSource source;
    SourceOwner owner;
    ScopedSlot slot(owner);
    owner.AddChild(&slot);
    owner.served = {{330, &source}, {331, &source}};
    ModulationProcessScale scale(&slot);
    ProcessState state(scale);
    EXPECT_STREQ(scale.GetChild(1)->GetName(), "Scale Source");
    EXPECT_STREQ(scale.GetChild(2)->GetName(), "Scale Source Amount");

    Set(scale.GetSource(), 330);
    source.values = {0.0f, 0.5f, -1.0f, 1.0f};
    const FloatLanes input{1.0f, 1.0f, 0.5f, -0.5f};
    // (s + 1) x
    EXPECT_EQ(RunProcess(scale, state, input), (FloatLanes{1.0f, 1.5f, 0.0f, -1.0f}));
    EXPECT_EQ(source.lastOutput, 0) << "id 330 selects the modulator's output (330 - 2) & 3";

    Set(scale.GetSourceAmountParameter(), -5000);
    Set(scale.GetMainInputAmountParameter(), 0);
    // (-0.5 s) x
    EXPECT_EQ(RunProcess(scale, state, input), (FloatLanes{0.0f, -0.25f, 0.25f, 0.25f}));

    // Both ids are served by the same LaneSource, so lastOutput shows which output the id asks
    // for: (331 − 2) & 3 = 1.
    Set(scale.GetSource(), 331);
    RunProcess(scale, state, input);
    EXPECT_EQ(source.lastOutput, 1);
}

TEST(ModulationProcessSum, TheSourceIsAdded)
{
    LaneSource source;
    SourceOwner owner;
    ScopedSlot slot(owner);
    owner.AddChild(&slot);
    owner.served = {{330, &source}};
    ModulationProcessSum sum(&slot);
    ProcessState state(sum);
    EXPECT_STREQ(sum.GetChild(1)->GetName(), "Sum Source");
    EXPECT_STREQ(sum.GetChild(2)->GetName(), "Sum Source Amount");

    Set(sum.GetSource(), 330);
    source.values = {0.0f, 0.5f, -1.0f, 1.0f};
    const FloatLanes input{1.0f, 1.0f, 0.5f, -0.5f};
    // Per lane, x + s: for example, 0.5 + -1 = -0.5.
    EXPECT_EQ(RunProcess(sum, state, input), (FloatLanes{1.0f, 1.5f, -0.5f, 0.5f}));

    Set(sum.GetSourceAmountParameter(), 5000);
    Set(sum.GetMainInputAmountParameter(), -10000);
    // With main -1 and amount 0.5, -x + 0.5·s: for example, -0.5 + 0.5·-1 = -1.
    EXPECT_EQ(RunProcess(sum, state, input), (FloatLanes{-1.0f, -0.75f, -1.0f, 1.0f}));
}

TEST(ModulationProcessScale, StoredAndReadBackLikeTheSum)
{
    SourceOwner owner;
    ScopedSlot slot(owner);
    owner.AddChild(&slot);
    ModulationProcessScale scale(&slot);
    Set(scale.GetMainInputAmountParameter(), -2500);
    Set(scale.GetSource(), 313);
    Set(scale.GetSourceAmountParameter(), 7500);
    ZelmProtocolMessage::ModulationProcessScale message;
    scale.WriteToMessage(message);
    // Amounts are stored as signed percent, so -2500 becomes -25 and 7500 becomes 75.
    EXPECT_FLOAT_EQ(message.main_input_amount_signed_percent(), -25.0f);
    EXPECT_FLOAT_EQ(message.scale_source_amount_signed_percent(), 75.0f);
    EXPECT_NE(message.scale_source().type(), 0);

    ModulationProcessScale read(&slot);
    read.ReadFromMessage(message);
    EXPECT_EQ(read.GetMainInputAmountParameter().GetValue().GetInt(), -2500);
    EXPECT_EQ(read.GetSource().GetSourceId(), 313);
    EXPECT_EQ(read.GetSourceAmountParameter().GetValue().GetInt(), 7500);

    // Sum goes through the same round trip with its own message type and a source id from the
    // voice range.
    ModulationProcessSum sum(&slot);
    Set(sum.GetMainInputAmountParameter(), 2500);
    SelectStored(sum.GetSource(), 714);
    Set(sum.GetSourceAmountParameter(), -7500);
    ZelmProtocolMessage::ModulationProcessSum summed;
    sum.WriteToMessage(summed);
    ModulationProcessSum readSum(&slot);
    readSum.ReadFromMessage(summed);
    EXPECT_EQ(readSum.GetMainInputAmountParameter().GetValue().GetInt(), 2500);
    EXPECT_EQ(readSum.GetSource().GetSourceId(), 714);
    EXPECT_EQ(readSum.GetSourceAmountParameter().GetValue().GetInt(), -7500);
}
