/*
 * Checks the EG-based ADSR envelope: its children and stored defaults, a full attack, decay,
 * sustain and release run, a bipolar sustain, and an envelope triggered from a lane source instead
 * of note-ons. State lives in a StateBuffer built for the envelope. ResetLane starts a lane, Tick
 * runs Process over all lanes once per update, and NoteOff releases a voice's lane.
 */
#include "SubRate/Components/Modulator/EG/AdsrEG.h"

#include "EnvelopeTesting.h"
#include "ObjectValueTesting.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

using namespace EnvelopeTesting;
using ObjectTesting::Set;

namespace
{

// Holds two envelopes under one performance, the second switched to source triggering in the
// constructor.
class AdsrEGTest : public ::testing::Test
{
protected:
    AdsrEGTest()
    {
        root.AddChild(&performance);
        performance.AddChild(&adsr);
        performance.AddChild(&sourceDriven);
        // The second envelope's trigger reads the lane source and has note-on triggering off, so
        // only the source value starts it.
        sourceDriven.GetTrigger().GetSourceSelector().SetValue(Value(laneSourceId),
                                                               ServerObject::directChangeMode);
        sourceDriven.GetTrigger().GetNoteOnParameter().SetValue(Value(0), ServerObject::directChangeMode);
    }

    // Each Process call is one update of the envelope over every lane.
    void Tick(AdsrEG& envelope, EGSubRateParams* block, int32_t count = 1)
    {
        for (int32_t i = 0; i < count; ++i)
            envelope.Process(&voices, block, allLanes);
    }

    // Members build in declaration order, so the context exists before the root and performance
    // take its pointer.
    std::unique_ptr<EngineContext> context = MakeEngineContext();
    TestRoot root{context.get()};
    TestPerformance performance{context.get()};
    AdsrEG adsr{1, true};
    AdsrEG sourceDriven{1, true};
    TestVoiceVector voices;
    // This block is built for adsr; the source-driven test makes its own.
    StateBuffer<EGSubRateParams> state{adsr};
};

} // namespace

TEST_F(AdsrEGTest, ANewEnvelopeShowsSevenParametersAndWritesItsDefaults)
{
    EXPECT_EQ(adsr.GetTypeName(), "ADSR");
    EXPECT_EQ(std::string(adsr.GetStorageTypeName()), "ADSR");
    EXPECT_EQ(adsr.GetCategory(), 1);
    std::vector<std::string> names;
    for (int32_t i = 0; i < adsr.GetNumChildren(); ++i)
        names.push_back(adsr.GetChild(i)->GetName());
    EXPECT_EQ(names,
              (std::vector<std::string>{"Trigger", "Attack Time", "Attack Curve", "Decay Time", "Decay Curve",
                                        "Sustain Level", "Release Time", "Release Curve"}));

    ZelmProtocolMessage::ADSR message;
    adsr.WriteToMessage(message);
    // Times are stored in seconds at 750 updates a second. The default 20-update attack and decay
    // are 0.0267 s, and the 40-update release is 0.0533 s.
    EXPECT_NEAR(message.attack_time_secs().value(), 20.0f / 750.0f, 1e-6f);
    EXPECT_NEAR(message.decay_time_secs().value(), 0.0267f, 1e-4f);
    EXPECT_NEAR(message.release_time_secs().value(), 0.0533f, 1e-4f);
    EXPECT_FLOAT_EQ(message.sustain_level_percent().value(), 50.0f);
    EXPECT_FLOAT_EQ(message.attack_curve().value(), 3.0f);
    EXPECT_FLOAT_EQ(message.decay_curve().value(), 6.0f);
    EXPECT_FLOAT_EQ(message.release_curve().value(), 6.0f);
    EXPECT_TRUE(message.has_trigger());
    // Unset optional fields stay absent rather than being written as 0.
    EXPECT_FALSE(message.has_attack_overshoot_percent());
    EXPECT_FALSE(message.has_preset());

    // Round trip through bytes, then a message without the sustain level: it loads as 0.
    Set(adsr.GetStageRecord(EGBase::decayRecord).time, 300);
    // The same message is filled again after the decay time changes to 300, then round-tripped
    // through bytes.
    adsr.WriteToMessage(message);
    ZelmProtocolMessage::ADSR parsed;
    ASSERT_TRUE(parsed.ParseFromString(message.SerializeAsString()));
    AdsrEG copy(1, true);
    copy.ReadFromMessage(parsed);
    EXPECT_EQ(copy.GetStageRecord(EGBase::decayRecord).time.GetValue().GetInt(), 300);
    EXPECT_EQ(copy.GetStageRecord(EGBase::attackRecord).curve.GetValue().GetInt(), 3);
    parsed.clear_sustain_level_percent();
    copy.ReadFromMessage(parsed);
    // The slope record's level carries the sustain, so it reads 0 when the field is missing. The
    // decay record's level is not taken from the message.
    EXPECT_EQ(copy.GetStageRecord(EGBase::slopeRecord).level.GetValue().GetInt(), 0);
    EXPECT_EQ(copy.GetStageRecord(EGBase::decayRecord).level.GetValue().GetInt(), 50) << "fixed, not stored";
}

TEST_F(AdsrEGTest, AttackToFullDecayToSustainThenRelease)
{
    // Resetting lane 0 starts the attack from level 0.
    adsr.ResetLane(&voices, state.get(), 0);
    EXPECT_EQ(state->stage[0], EGBase::attack);
    EXPECT_EQ(state->Level()[0], 0.0f);
    // The default attack spans 20 updates: after 19 the level is still short of 1, and the 20th
    // reaches it and starts the decay.
    Tick(adsr, state.get(), 19);
    EXPECT_LT(state->Level()[0], 1.0f);
    Tick(adsr, state.get());
    EXPECT_FLOAT_EQ(state->Level()[0], 1.0f);
    EXPECT_EQ(state->stage[0], EGBase::decay);
    EXPECT_FLOAT_EQ(state->target[0], 0.5f) << "the decay aims at the sustain level";
    // Another 20 updates of decay land exactly on 0.5 and move to sustain.
    Tick(adsr, state.get(), 20);
    EXPECT_FLOAT_EQ(state->Level()[0], 0.5f);
    EXPECT_EQ(state->stage[0], EGBase::sustain) << "the slope never runs";
    Tick(adsr, state.get(), 10);
    EXPECT_FLOAT_EQ(state->Level()[0], 0.5f);

    // NoteOff on voice 0 releases lane 0, and 40 release updates bring it to 0 and the finished
    // stage.
    adsr.NoteOff(&voices[0], state.get());
    EXPECT_EQ(state->stage[0], EGBase::release);
    Tick(adsr, state.get(), 40);
    EXPECT_EQ(state->stage[0], EGBase::finished);
    EXPECT_FLOAT_EQ(state->Level()[0], 0.0f);
}

TEST_F(AdsrEGTest, ASustainOfMinusFullFallsToMinusOneWithinRange)
{
    // A level of -100 puts the sustain at the bottom of the range, so the decay runs from 1 down
    // to -1.
    Set(adsr.GetStageRecord(EGBase::slopeRecord).level, -100);
    adsr.ResetLane(&voices, state.get(), 1);
    float lowest = 1.0f;
    float highest = -1.0f;
    // 60 updates cover the 20 of the attack, the 20 of the decay and 20 in sustain.
    for (int32_t tick = 0; tick < 60; ++tick)
    {
        Tick(adsr, state.get());
        lowest = std::min(lowest, state->Level()[1]);
        highest = std::max(highest, state->Level()[1]);
    }
    EXPECT_FLOAT_EQ(lowest, -1.0f);
    EXPECT_FLOAT_EQ(highest, 1.0f);
    EXPECT_EQ(state->stage[1], EGBase::sustain);
}

TEST_F(AdsrEGTest, WithoutNoteOnTriggeringItReleasesAfterTheDecayAndIgnoresNoteOffs)
{
    // The source-driven envelope gets its own state block.
    StateBuffer<EGSubRateParams> driven(sourceDriven);
    sourceDriven.ResetLane(&voices, driven.get(), 0);
    // The lane source reads voices.block.random, and 1.0 on lane 0 triggers the envelope.
    voices.block.random[0] = {1.0f, 0.0f, 0.0f, 0.0f};
    Tick(sourceDriven, driven.get(), 10);
    EXPECT_EQ(driven->stage[0], EGBase::attack);
    sourceDriven.NoteOff(&voices[0], driven.get());
    EXPECT_EQ(driven->stage[0], EGBase::attack) << "the note-off is ignored";
    Tick(sourceDriven, driven.get(), 30);
    EXPECT_EQ(driven->stage[0], EGBase::decay) << "the start took the first tick";
    Tick(sourceDriven, driven.get());
    EXPECT_EQ(driven->stage[0], EGBase::release) << "no sustain: the decay's end releases";
}
