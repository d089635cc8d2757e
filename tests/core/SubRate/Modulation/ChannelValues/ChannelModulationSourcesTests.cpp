/*
 * Tests the channel modulation sources by id. Each id picks a source whose name, category and
 * values are checked against channel values (TestChannelValues) or per-lane voice data
 * (FakeVoices). Source fetches a source from the ChannelModulationSources singleton, and Lane0
 * reads lane 0 of its value, which most cases compare. The tests cover controllers in unipolar and
 * bipolar form, bend, gates, note counts, the aftertouch preference, per-lane note data and the
 * exponential velocity table.
 */
#include "SubRate/Modulation/ChannelValues/ChannelModulationSources.h"

#include "ModulationDataTesting.h"

#include "MIDI/Message/MidiMessage.h"
#include "SubRate/Modulation/Routing/ModulationContext.h"
#include "TestEngine.h"

#include <gtest/gtest.h>

using namespace Corvane;
using namespace ModulationDataTesting;

namespace
{

ModulationSource& Source(int32_t id)
{
    // Throws instead of returning null, so a missing id fails the test with its number rather than
    // crashing it.
    ModulationSource* source = ChannelModulationSources::GetInstance().GetSource(id);
    if (source == nullptr)
        throw std::runtime_error("no channel source " + std::to_string(id));
    return *source;
}

float Lane0(int32_t id, const ModulationSourceData& data)
{
    // Reads output 0 and lane 0 only; the per-lane tests call GetValue directly.
    return Source(id).GetValue(&data, 0)[0];
}

} // namespace

TEST(ChannelModulationSources, IdsSelectTheirSources)
{
    const struct
    {
        int32_t id;
        const char* name;
    } cases[] = {{6, "CC 1: JS +Y"},
                 {7, "CC 2: JS -Y"},
                 {8, "CC 3 (+)"},
                 {9, "CC 4: Pedal"},
                 {69, "CC 64: Damper"},
                 {72, "CC 67: Soft Pedal"},
                 {124, "CC 119 (+)"},
                 {125, "CC 1 (+/-)"},
                 {140, "CC 16 (+/-): Ribbon"},
                 {243, "CC 119 (+/-)"},
                 {244, "JS X/Pitch Bend"},
                 {245, "JS X/Pitch Bend +"},
                 {246, "JS X/Pitch Bend -"},
                 {247, "Aftertouch"},
                 {248, "Poly Aftertouch"},
                 {249, "Gate"},
                 {250, "Gate + Damper"},
                 {251, "Note-On Trigger"},
                 {252, "Note-On Trigger + Damper"},
                 {253, "Program Note Count"},
                 {254, "Program Voice Count"},
                 {255, "Note Number"},
                 {256, "Velocity"},
                 {257, "Exp.Velocity"},
                 {258, "Release Velocity"}};
    // Unipolar controller ids are the controller number plus 5 (6 is CC 1, 124 is CC 119), and
    // bipolar ids are the number plus 124 (125 is CC 1, 243 is CC 119). Ids 244 to 258 are the
    // other channel and note values.
    for (const auto& c : cases)
    {
        EXPECT_EQ(Source(c.id).GetSourceName(c.id), c.name) << c.id;
        // Even with a null context, the modulation context resolves these ids to the same source
        // objects.
        EXPECT_EQ(ModulationContext::GetModulationSource(nullptr, c.id), &Source(c.id)) << c.id;
        EXPECT_EQ(Source(c.id).GetCategory(), 4);
        EXPECT_FALSE(Source(c.id).IsValidOutput(1));
    }
    // Ids just below the first, just past the last, and negative ids have no source.
    for (const int32_t id : {5, 4, 259, -1})
        EXPECT_EQ(ChannelModulationSources::GetInstance().GetSource(id), nullptr) << id;
    EXPECT_EQ(ModulationContext::GetModulationSource(nullptr, 5), nullptr);
}

TEST(ChannelModulationSources, ReceivedControllersInBothForms)
{
    TestChannelValues channel;
    const struct
    {
        float value;
        float unipolar;
        float bipolar;
    } cases[] = {{0, 0.0f, -1.0f},           {1, 1.0f / 128, -1.0f}, {64, 0.5f, 0.0f},
                 {65, 0.507937f, 0.015873f}, {127, 1.0f, 1.0f},      {96, 0.753968f, 0.507937f}};
    for (const auto& c : cases)
    {
        // A control change on the first channel for controller 20, whose sources are 25 and 144.
        const uint8_t message[] = {0xB0, 20, static_cast<uint8_t>(c.value)};
        channel.HandleMidiMessage(MidiMessage(message, 3));
        // The table fits a unipolar value of v / 128 up to 64 and 0.5 + (v - 64) / 126 above it:
        // 96 gives 0.5 + 32/126 ≈ 0.753968. The bipolar value fits (v - 64) / 63 clamped at -1, so
        // 1 reads -1 just like 0.
        EXPECT_NEAR(Lane0(5 + 20, channel), c.unipolar, 1e-6f) << c.value;
        EXPECT_NEAR(Lane0(124 + 20, channel), c.bipolar, 1e-6f) << c.value;
    }
    // Only the controller actually received has a value: controller 21 (id 26) was never sent, and
    // null data has none.
    EXPECT_TRUE(Source(25).HasValue(&channel));
    EXPECT_FALSE(Source(26).HasValue(&channel));
    EXPECT_FALSE(Source(25).HasValue(nullptr));
}

TEST(ChannelModulationSources, ControllersNotReceivedGiveTheirRestingValue)
{
    TestChannelValues channel;
    const struct
    {
        int32_t controller;
        float unipolar;
        float bipolar;
    } cases[] = {{7, 1.0f, 1.0f}, {10, 0.5f, 0.0f}, {11, 1.0f, 1.0f}, {16, 0.0f, 0.0f}, {20, 0.0f, 0.0f}};
    for (const auto& c : cases)
    {
        // Resting values are set per controller and do not follow the received mapping; controller
        // 20 rests at 0 in both forms, not at -1 in the bipolar one.
        EXPECT_FLOAT_EQ(Lane0(5 + c.controller, channel), c.unipolar) << c.controller;
        EXPECT_FLOAT_EQ(Lane0(124 + c.controller, channel), c.bipolar) << c.controller;
    }
    // Source 12 is controller 7, which rests at 1 in every lane, even with no data.
    EXPECT_FLOAT_EQ(Source(12).GetValue(nullptr, 0)[3], 1.0f) << "no channel at all";
}

TEST(ChannelModulationSources, BendPressureGatesAndCounts)
{
    TestChannelValues channel;
    channel.pitchBend.current = -1.0;
    // 244 is the raw bend, 245 only its positive part, and 246 the size of its negative part, so a
    // full bend down reads 0 and 1 on the last two.
    EXPECT_FLOAT_EQ(Lane0(244, channel), -1.0f);
    EXPECT_FLOAT_EQ(Lane0(245, channel), 0.0f);
    EXPECT_FLOAT_EQ(Lane0(246, channel), 1.0f);
    channel.pitchBend.current = 0.25;
    EXPECT_FLOAT_EQ(Lane0(245, channel), 0.25f);
    EXPECT_FLOAT_EQ(Lane0(246, channel), 0.0f);

    // Ids 249 to 252 are the gates and note-on triggers, all closed on a fresh channel.
    for (int32_t id = 249; id <= 252; ++id)
        EXPECT_FLOAT_EQ(Lane0(id, channel), 0.0f) << id;
    channel.gate = 1;
    channel.noteOnTriggerPlusDamper = 1;
    EXPECT_FLOAT_EQ(Lane0(249, channel), 1.0f);
    // Gate + Damper and the plain trigger are separate fields, and they stay 0 when only the gate
    // and the damper trigger are set.
    EXPECT_FLOAT_EQ(Lane0(250, channel), 0.0f);
    EXPECT_FLOAT_EQ(Lane0(251, channel), 0.0f);
    EXPECT_FLOAT_EQ(Lane0(252, channel), 1.0f);

    channel.heldNotes.assign(11, 60);
    channel.soundingNotes = 2;
    // Both counts fit (count - 1) / 100: 11 held notes give 0.1, and 2 sounding notes give 0.01.
    EXPECT_FLOAT_EQ(Lane0(253, channel), 0.1f);
    EXPECT_FLOAT_EQ(Lane0(254, channel), 0.01f);
}

TEST(ChannelModulationSources, AftertouchFollowsTheSystemPreference)
{
    EngineTesting::TestEngine engine;
    FakeVoices voices(engine.GetContextPointer());
    // Channel pressure 127 reads 1, and poly pressure 64 reads 0.5.
    voices.channel.channelPressure.current = 127.0;
    voices.polyPressures = {127.0f, 64.0f, 0.0f, 127.0f};
    const struct
    {
        int32_t preference;
        FloatLanes aftertouch;
    } cases[] = {
        {0, {0, 0, 0, 0}}, {1, {1, 1, 1, 1}}, {2, {1, 0.5f, 0, 1}}, {3, {2, 1.5f, 1, 2}}, {7, {1, 1, 1, 1}}};
    for (const auto& c : cases)
    {
        engine.preferences.aftertouchSource = c.preference;
        EXPECT_EQ(Source(247).GetValue(&voices, 0), c.aftertouch) << c.preference;
    }
    // The poly source ignores the preference.
    EXPECT_EQ(Source(248).GetValue(&voices, 0), (FloatLanes{1, 0.5f, 0, 1}));

    // Channel values answer their latest note's pressure in every lane; without preferences the
    // source is channel and poly.
    TestChannelValues channel;
    channel.channelPressure.current = 64.0;
    channel.latestNotePressure.current = 127.0;
    // Channel pressure 64 gives 0.5 and the latest note's 127 gives 1, which add up to 1.5.
    EXPECT_EQ(Source(247).GetValue(&channel, 0), (FloatLanes{1.5f, 1.5f, 1.5f, 1.5f}));
}

TEST(ChannelModulationSources, NoteDataPerLane)
{
    FakeVoices voices;
    voices.notes = {72, 60, 0, 120};
    voices.velocities = {64, 127, 0, 100};
    voices.releaseVelocities = {64, 32, 0, 1};

    // Note numbers map as (note - 60) / 60: 72 gives 0.2, 0 gives -1 and 120 gives 1.
    const FloatLanes notes = Source(255).GetValue(&voices, 0);
    EXPECT_NEAR(notes[0], 0.2f, 1e-6f);
    EXPECT_FLOAT_EQ(notes[1], 0.0f);
    EXPECT_FLOAT_EQ(notes[2], -1.0f);
    EXPECT_FLOAT_EQ(notes[3], 1.0f);

    const FloatLanes velocity = Source(256).GetValue(&voices, 0);
    // Velocity 64 reads 0.5 and 127 reads 1, as in the unipolar controller mapping.
    EXPECT_FLOAT_EQ(velocity[0], 0.5f);
    EXPECT_FLOAT_EQ(velocity[1], 1.0f);
    const FloatLanes release = Source(258).GetValue(&voices, 0);
    // Release velocity 64 already reads 1, and 32 reads 0.5.
    EXPECT_FLOAT_EQ(release[0], 1.0f);
    EXPECT_FLOAT_EQ(release[1], 0.5f);

    const FloatLanes exponential = Source(257).GetValue(&voices, 0);
    // Exp.Velocity reads the table tested below; lane 2's velocity 0 gives the table's floor.
    EXPECT_NEAR(exponential[0], 0.132647f, 5e-6f);
    EXPECT_FLOAT_EQ(exponential[1], 1.0f);
    EXPECT_NEAR(exponential[2], 0.003662f, 1e-7f);
    EXPECT_NEAR(exponential[3], 0.491600f, 1e-5f);
}

TEST(ChannelModulationSources, TheExponentialVelocityCurve)
{
    const struct
    {
        int32_t velocity;
        float value;
    } entries[] = {{0, 0.003662f},  {1, 0.003662f},  {2, 0.003662f},  {3, 0.003677f},   {8, 0.003952f},
                   {16, 0.005814f}, {32, 0.020157f}, {48, 0.058488f}, {64, 0.132647f},  {80, 0.254414f},
                   {96, 0.435630f}, {100, 0.4916f},  {112, 0.68809f}, {120, 0.844739f}, {127, 1.0f}};
    // The curve stays flat at its floor for 0 to 2; the loop checks that it rises strictly from 3
    // on.
    for (const auto& e : entries)
        EXPECT_NEAR(ModulationSourceExpVelocity::GetTableEntry(e.velocity), e.value, 1e-5f) << e.velocity;
    EXPECT_EQ(ModulationSourceExpVelocity::GetTableEntry(127), 1.0f) << "exact at the top";
    for (int32_t v = 3; v <= 127; ++v)
        EXPECT_GT(ModulationSourceExpVelocity::GetTableEntry(v),
                  ModulationSourceExpVelocity::GetTableEntry(v - 1))
            << v;
    // Velocities above 127 read the top entry, and those below 0 read the bottom one.
    EXPECT_EQ(ModulationSourceExpVelocity::GetTableEntry(500), 1.0f) << "out-of-range velocities clamp";
    EXPECT_EQ(ModulationSourceExpVelocity::GetTableEntry(-5), ModulationSourceExpVelocity::GetTableEntry(0));
}
