/*
 * Tests the built-in ModulationSource objects: the global sources found by
 * GetGlobalModulationSource and the performance sources found by GetPerformanceModulationSource.
 * Each GetValue reads from a ModulationSourceData and yields four lanes. The fakes stand in for
 * voices with a lane block, a channel without one, and the performance behind both. The tests fix
 * which ids exist, their names, and how each value is derived, including what a missing
 * performance or lane block gives.
 */
#include "SubRate/Modulation/Routing/ModulationSource.h"

#include "ModulationDataTesting.h"

#include <gtest/gtest.h>

using namespace Corvane;
using namespace ModulationDataTesting;

namespace
{

FloatLanes All(float value)
{
    // Four equal lanes, for sources whose value does not vary by lane.
    return {value, value, value, value};
}

ModulationSource& Global(int32_t id)
{
    ModulationSource* source = GetGlobalModulationSource(id);
    // Throwing turns an unknown id into a failing test that names the id, instead of a null
    // dereference.
    if (source == nullptr)
        throw std::runtime_error("no global source " + std::to_string(id));
    return *source;
}

} // namespace

TEST(GlobalModulationSources, OffHasNoValueAndNoOutput)
{
    FakeVoices voices;
    ModulationSource& off = Global(0);
    EXPECT_EQ(off.GetValue(&voices, 0), All(0.0f));
    EXPECT_FALSE(off.HasValue(&voices));
    EXPECT_FALSE(off.IsValidOutput(0));
    EXPECT_EQ(off.GetCategory(), 0);
    EXPECT_EQ(off.GetSourceName(0), "Off");
}

TEST(GlobalModulationSources, NamesAndOneSharedInstanceEach)
{
    const struct
    {
        int32_t id;
        const char* name;
    } cases[] = {{0, "Off"},
                 {1, "Tempo"},
                 {2, "Performance Note Count"},
                 {3, "Performance Voice Count"},
                 {4, "Constant Max"},
                 {312, "Poly Legato"},
                 {313, "Random 1 Unipolar"},
                 {314, "Random 2 Unipolar"},
                 {315, "Random 3 Bipolar"},
                 {316, "Random 4 Bipolar"}};
    for (const auto& c : cases)
    {
        EXPECT_EQ(Global(c.id).GetSourceName(c.id), c.name);
        // Two lookups return the same address, so each id has one shared instance.
        EXPECT_EQ(&Global(c.id), GetGlobalModulationSource(c.id));
        EXPECT_EQ(Global(c.id).GetSourceObject(), nullptr);
    }
    // 5 and 6 follow Constant Max, 311 and 317 border Poly Legato and the random sources, 318 is
    // the first id past them, and -1 is negative. All of them find nothing.
    for (const int32_t id : {5, 6, 258, 259, 311, 317, 318, -1})
        EXPECT_EQ(GetGlobalModulationSource(id), nullptr) << id;
}

TEST(GlobalModulationSources, CountsScaleByOneHundredthPerNoteAboveTheFirst)
{
    FakePerformance performance;
    FakeVoices voices;
    voices.performance = &performance;
    // The value is the count minus one, divided by 100, never below 0 and not capped at 1: 2 gives
    // 0.01, 101 gives 1.0 and 201 gives 2.0.
    const struct
    {
        int32_t count;
        float value;
    } cases[] = {{0, 0.0f}, {1, 0.0f}, {2, 0.01f}, {11, 0.1f}, {101, 1.0f}, {201, 2.0f}};
    for (const auto& c : cases)
    {
        // Id 2 counts the held notes of channel 0, id 3 the performance's voices, and
        // PatchVoiceCount the patch voices. All three are set to the same count so they share one
        // expectation.
        performance.channel[0].heldNotes.assign(static_cast<size_t>(c.count), 60);
        performance.voices = c.count;
        voices.patchVoices = c.count;
        const FloatLanes expected = All(c.value);
        for (size_t lane = 0; lane < 4; ++lane)
        {
            EXPECT_FLOAT_EQ(Global(2).GetValue(&voices, 0)[lane], expected[lane]) << c.count;
            EXPECT_FLOAT_EQ(Global(3).GetValue(&voices, 0)[lane], expected[lane]) << c.count;
            EXPECT_FLOAT_EQ(PatchVoiceCount().GetValue(&voices, 0)[lane], expected[lane]) << c.count;
        }
    }

    // Without a performance there is nothing to count.
    voices.performance = nullptr;
    EXPECT_EQ(Global(2).GetValue(&voices, 0), All(0.0f));
    EXPECT_EQ(Global(3).GetValue(&voices, 0), All(0.0f));
    // A null data pointer gives zeros as well.
    EXPECT_EQ(Global(2).GetValue(nullptr, 0), All(0.0f));
}

TEST(GlobalModulationSources, AlternateValuesReadTheSecondRecord)
{
    FakePerformance performance;
    // The second tempo and channel 1 form the alternate record. Voices read the first record: 120,
    // and (3 - 1) / 100 = 0.02.
    performance.tempo = {120.0f, 90.0f};
    performance.channel[0].heldNotes.assign(3, 60);
    performance.channel[1].heldNotes.assign(5, 60);

    FakeVoices voices;
    voices.performance = &performance;
    EXPECT_EQ(Global(1).GetValue(&voices, 0), All(120.0f));
    EXPECT_FLOAT_EQ(Global(2).GetValue(&voices, 0)[0], 0.02f);

    TestChannelValues second(nullptr, 1);
    TestChannelValues channel(nullptr, 1);
    channel.performance = &performance;
    // A TestChannelValues built with 1 reads the second record: tempo 90, and (5 - 1) / 100 =
    // 0.04.
    EXPECT_EQ(Global(1).GetValue(&channel, 0), All(90.0f));
    EXPECT_FLOAT_EQ(Global(2).GetValue(&channel, 0)[3], 0.04f);
    EXPECT_EQ(Global(1).GetValue(&second, 0), All(0.0f)) << "no performance";
}

TEST(GlobalModulationSources, LaneSourcesReadTheVoiceVector)
{
    FakeVoices voices;
    voices.block.legatoMask = {-1, 0, -1, 0};
    voices.block.random = {FloatLanes{0.1f, 0.2f, 0.3f, 0.4f}, FloatLanes{0.5f, 0.6f, 0.7f, 0.8f},
                           FloatLanes{-0.1f, -0.2f, 0.3f, 0.4f}, FloatLanes{-1.0f, 1.0f, 0.0f, 0.5f}};
    // Poly Legato maps a mask of -1 to 1.0 and 0 to 0.0 in each lane.
    EXPECT_EQ(Global(312).GetValue(&voices, 0), (FloatLanes{1.0f, 0.0f, 1.0f, 0.0f}));
    // Ids 313 to 316 return random vectors 0 to 3 of the lane block unchanged, negative values
    // included.
    for (int32_t i = 0; i < 4; ++i)
        EXPECT_EQ(Global(313 + i).GetValue(&voices, 0), voices.block.random[static_cast<size_t>(i)]) << i;

    TestChannelValues channel; // no lane block
    // With no lane block these sources give zeros.
    EXPECT_EQ(Global(312).GetValue(&channel, 0), All(0.0f));
    EXPECT_EQ(Global(315).GetValue(&channel, 0), All(0.0f));
}

TEST(PerformanceModulationSources, FourOutputsNamedAndValued)
{
    // Ids 446 to 457 form three groups of four outputs: 446 to 449 vector EG, 450 to 453 physics,
    // and 454 to 457 physics split into half-axes.
    const struct
    {
        int32_t id;
        const char* name;
    } names[] = {{446, "Performance Vector EG X+"},     {449, "Performance Vector EG Y-"},
                 {450, "Performance Orbik Physics X"},  {453, "Performance Orbik Physics Theta"},
                 {454, "Performance Orbik Physics X+"}, {457, "Performance Orbik Physics Y-"}};
    for (const auto& c : names)
    {
        ModulationSource* source = GetPerformanceModulationSource(c.id);
        ASSERT_NE(source, nullptr) << c.id;
        EXPECT_EQ(source->GetSourceName(c.id), c.name);
        // Every id in the range accepts outputs 0 to 3 only.
        EXPECT_TRUE(source->IsValidOutput(3));
        EXPECT_FALSE(source->IsValidOutput(4));
        EXPECT_FALSE(source->IsValidOutput(-1));
    }
    // The ids just outside 446 to 457 find nothing.
    EXPECT_EQ(GetPerformanceModulationSource(445), nullptr);
    EXPECT_EQ(GetPerformanceModulationSource(458), nullptr);

    FakePerformance performance;
    performance.vectorEg = {0.25f, 0.0f, 0.75f, 0.0f};
    performance.physics = {0.5f, -0.25f, 2.0f, 1.0f};
    FakeVoices voices;
    voices.performance = &performance;
    voices.block.vectorEgOutputs[2] = {0.1f, 0.2f, 0.3f, 0.4f};

    ModulationSource& vectorEG = *GetPerformanceModulationSource(446);
    EXPECT_EQ(vectorEG.GetValue(&voices, 2), (FloatLanes{0.1f, 0.2f, 0.3f, 0.4f})) << "the lane block first";
    TestChannelValues channel;
    channel.performance = &performance;
    EXPECT_EQ(vectorEG.GetValue(&channel, 2), All(0.75f)) << "else the performance's slot";

    ModulationSource& physics = *GetPerformanceModulationSource(450);
    // Physics puts the performance's physics entry at the output index into all four lanes: output
    // 1 gives -0.25 and output 3 gives 1.0.
    EXPECT_EQ(physics.GetValue(&voices, 1), All(-0.25f));
    EXPECT_EQ(physics.GetValue(&voices, 3), All(1.0f));

    ModulationSource& unipolar = *GetPerformanceModulationSource(454);
    // X is physics[0] = 0.5 and Y is physics[1] = -0.25, and each output keeps only the part on
    // its side: X+ is 0.5, X- is 0, Y+ is 0 and Y- is 0.25.
    EXPECT_EQ(unipolar.GetValue(&voices, 0), All(0.5f));  // X
    EXPECT_EQ(unipolar.GetValue(&voices, 1), All(0.0f));  // -X
    EXPECT_EQ(unipolar.GetValue(&voices, 2), All(0.0f));  // Y
    EXPECT_EQ(unipolar.GetValue(&voices, 3), All(0.25f)); // -Y
    // Output 4 is out of range and gives zeros.
    EXPECT_EQ(unipolar.GetValue(&voices, 4), All(0.0f));
    performance.physics[0] = 3.0f;
    // X = 3.0 is clamped to 1.0.
    EXPECT_EQ(unipolar.GetValue(&voices, 0), All(1.0f)) << "clamped";
}
