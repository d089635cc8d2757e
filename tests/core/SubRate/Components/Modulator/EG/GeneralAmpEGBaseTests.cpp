/*
 * Tests two amp envelopes built side by side under one performance: piano, an XvdAmpEG, and
 * general, a plain GeneralAmpEGBase. The tests cover their children and level defaults, the damper
 * release factors and how ScaleReleaseTime applies them, the release length a running lane takes,
 * the fixed attack and decay of a secondary voice, when a silent sustain finishes a lane, and how
 * a voice's carry-over moves the start and attack levels. AmpVoices gives each of its four lanes
 * an AmpVoice whose fields the tests set, plus channel values whose damper controller SetDamper
 * writes. Running lanes go through piano alone, with ResetLane and Process on one state block held
 * by a StateBuffer; general is only called directly.
 */
#include "SubRate/Components/Modulator/EG/GeneralAmpEGBase.h"

#include "EnvelopeTesting.h"

#include "Engine/EngineCallQueue.h"
#include "Engine/Voices/VoiceNoteRecord.h"
#include "MIDI/Message/MidiNumbers.h"
#include "ObjectValueTesting.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace EnvelopeTesting;
using ObjectTesting::Set;

namespace
{

class AmpVoices;

/** A voice whose note record, assignment, half damper and carry-over the test sets. */
class AmpVoice : public Voice
{
public:
    // Defined after AmpVoices, because returning an AmpVoices* as a ModulationSourceData* needs
    // the complete type.
    ModulationSourceData* GetVoiceVector() override;
    int32_t GetLane() const override { return lane; }
    // The override is const but hands out a mutable record, so the tests can set fields such as
    // secondary directly on voices[lane].record.
    VoiceNoteRecord* GetNoteRecord() const override { return const_cast<VoiceNoteRecord*>(&record); }
    bool IsMonoAssigned() const override { return mono; }
    bool IsReleaseStretchedByDamper() const override { return halfDamper; }
    float GetCarryOverLevel() const override { return carryOver; }

    AmpVoices* vector = nullptr;
    int32_t lane = 0;
    VoiceNoteRecord record;
    bool mono = false;
    // On by default, so the damper stretches releases unless a case turns this off.
    bool halfDamper = true;
    // Zero means no carry-over; the carry-over test shows that negative values also leave the
    // levels as set.
    float carryOver = 0.0f;
};

class AmpVoices : public SoundingVoiceVector
{
public:
    // Links each voice back to this vector and gives it its lane index, so a voice reached through
    // GetVoice can find its vector and channel values again.
    AmpVoices()
    {
        for (int32_t lane = 0; lane < numLanes; ++lane)
        {
            voices[static_cast<size_t>(lane)].vector = this;
            voices[static_cast<size_t>(lane)].lane = lane;
        }
    }

    // Every lane has a voice here, unlike TestVoiceVector, where a lane can be left empty.
    Voice* GetVoice(int32_t lane) const override { return const_cast<AmpVoice*>(&voices[LaneIndex(lane)]); }
    const ChannelValues* GetChannelValues() const override { return &channel; }

    // The damper value runs from 0 (pedal up) to 127 and goes into the channel values that the
    // envelopes read through GetChannelValues.
    void SetDamper(uint8_t value) { channel.controllers[Midi::damperController].value = value; }

    std::array<AmpVoice, numLanes> voices;
    ModulationDataTesting::TestChannelValues channel;
};

ModulationSourceData* AmpVoice::GetVoiceVector()
{
    return vector;
}

/** A product whose damper-curve switch the test sets. */
class DamperCurveProduct : public TestProduct
{
public:
    // When set, the general envelope may follow the steep damper curve, which is used only while
    // its sustain level is 0.
    bool UsesDamperReleaseCurve() const override { return steep; }
    bool steep = false;
};

class AmpEGTest : public ::testing::Test
{
protected:
    AmpEGTest()
    {
        context->GetEngineCallQueue()->Stop(); // no engine thread: calls run on the caller
        root.AddChild(&performance);
        performance.AddChild(&piano);
        performance.AddChild(&general);
    }

    // Start resets one lane of the piano envelope in the shared state block; Tick then advances
    // all four lanes count times.
    void Start(int32_t lane = 0) { piano.ResetLane(&voices, state.get(), lane); }
    void Tick(int32_t count = 1)
    {
        for (int32_t i = 0; i < count; ++i)
            piano.Process(&voices, state.get(), allLanes);
    }
    float Level(int32_t lane = 0) const { return state->Level()[LaneIndex(lane)]; }
    int32_t StageOf(int32_t lane = 0) const { return state->stage[LaneIndex(lane)]; }

    // Members are built in declaration order, so the context exists before the root and
    // performance that take it, and state is built last, from piano.
    std::unique_ptr<EngineContext> context = MakeEngineContext();
    TestRoot root{context.get()};
    TestPerformance performance{context.get()};
    XvdAmpEG piano{"Amp EG", 1};
    GeneralAmpEGBase general{"Amp EG", 1};
    AmpVoices voices;
    // Builds piano's sub-rate state in the buffer and destroys it with the fixture. Only piano's
    // lanes run in it.
    StateBuffer<EGSubRateParams> state{piano};
};

} // namespace

TEST_F(AmpEGTest, AnAmpEnvelopeHasNoReleaseLevelAndResetsItsLevelsToFull)
{
    std::vector<std::string> names;
    for (int32_t i = 0; i < piano.GetNumChildren(); ++i)
        names.push_back(piano.GetChild(i)->GetName());
    // The piano envelope lists no Release Level among its 13 children.
    EXPECT_EQ(names, (std::vector<std::string>{"Trigger", "Start Level", "Attack Time", "Attack Curve",
                                               "Attack Level", "Decay Time", "Decay Curve", "Break Level",
                                               "Slope Time", "Slope Curve", "Sustain Level", "Release Time",
                                               "Release Curve"}));

    // Runs both the subclass and the base: each resets levels that were set to 30 back to 100 and
    // its start level to 0.
    for (GeneralAmpEGBase* envelope : {static_cast<GeneralAmpEGBase*>(&piano), &general})
    {
        for (int32_t record : {EGBase::attackRecord, EGBase::decayRecord, EGBase::slopeRecord})
            Set(envelope->GetStageRecord(record).level, 30);
        envelope->ResetToDefaults();
        EXPECT_EQ(envelope->GetStartLevelParameter().GetValue().GetInt(), 0);
        for (int32_t record : {EGBase::attackRecord, EGBase::decayRecord, EGBase::slopeRecord})
        {
            SCOPED_TRACE(record);
            EXPECT_EQ(envelope->GetStageRecord(record).level.GetValue().GetInt(), 100);
        }
    }

    // Stored through the general envelope's message: four stages, the fourth without its level.
    ZelmProtocolMessage::EG message;
    // The piano envelope writes through the general envelope's message form, so the stored fourth
    // stage is there but leaves its level unset.
    piano.WriteToMessage(message);
    ASSERT_EQ(message.stage_size(), 4);
    EXPECT_FALSE(message.stage(3).has_level_signed_percent());
}

TEST_F(AmpEGTest, TheDamperStretchesReleasesAlongEachCurve)
{
    const struct
    {
        int32_t d;
        double gentle;
        double steep;
        double piano;
    } cases[] = {
        {0, 1.0, 1.0, 1.0},
        {1, 1.034375, 1.034375, 1.034375},
        {63, 3.165625, 3.165625, 3.165625},
        {64, 3.2, 3.2, 3.2},
        {79, 3.2, 5.73125, 5.73125},
        {80, 3.2, 5.9, 5.9},
        {127, 3.2, 5.9 + 1.0229166666666667 * 47, 979.2895833333333},
    };
    // Gentle rises linearly from 1.0 at 0 to 3.2 at 64, 2.2 / 64 = 0.034375 per step (63 gives 1 +
    // 63 × 0.034375 = 3.165625), and then stays at 3.2. Steep matches it up to 64 and then climbs
    // 2.7 / 16 = 0.16875 per step to 5.9 at 80 (79 gives 5.73125). The piano factor follows steep
    // through 80 and then climbs far higher, to about 979 at 127.
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.d);
        EXPECT_NEAR(GeneralAmpEGBase::GetReleaseFactor(c.d, false), c.gentle, 1e-9);
        EXPECT_NEAR(GeneralAmpEGBase::GetReleaseFactor(c.d, true), c.steep, 1e-9);
        EXPECT_NEAR(XvdAmpEG::GetPianoReleaseFactor(c.d), c.piano, 1e-9);
    }
}

TEST_F(AmpEGTest, AReleaseStretchesOnlyWithTheHalfDamperAndThePedalDown)
{
    // Every case scales lane 0's release of 100 ticks, with no extra offset given in the third
    // argument.
    AmpVoice& voice = voices.voices[0];
    const struct
    {
        bool halfDamper;
        uint8_t damper;
        int32_t piano;
        int32_t general;
    } cases[] = {
        {true, 0, 100, 100},     // pedal up
        {false, 127, 100, 100},  // the patch does not stretch
        {true, 64, 320, 320},    // 3.2
        {true, 80, 590, 320},    // the general curve stops at 64 without the product's switch
        {true, 127, 97928, 320}, // truncated
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(static_cast<int>(c.damper));
        voice.halfDamper = c.halfDamper;
        voices.SetDamper(c.damper);
        // The factor multiplies the time and the result is truncated: at 127 the piano gives 100 ×
        // 979.2895833 = 97928.958, which becomes 97928. At 80 it gives 590, while general stays at
        // 320.
        EXPECT_EQ(piano.ScaleReleaseTime(voice, 100, 0), c.piano);
        EXPECT_EQ(general.ScaleReleaseTime(voice, 100, 0), c.general);
    }

    // The product's switch takes the general envelope along the steep curve while its sustain is
    // silent.
    DamperCurveProduct product;
    product.steep = true;
    voice.halfDamper = true;
    voices.SetDamper(127);
    // With the switch on but a sustain that still sounds, general stays on the gentle curve's 3.2.
    EXPECT_EQ(general.ScaleReleaseTime(voice, 100, 0), 320);
    Set(general.GetStageRecord(EGBase::slopeRecord).level, 0);
    // With a silent sustain the steep curve applies: 5.9 + 1.0229166 × 47 ≈ 53.977, so 100 ticks
    // become 5397.
    EXPECT_EQ(general.ScaleReleaseTime(voice, 100, 0), 5397);
    product.steep = false;
    EXPECT_EQ(general.ScaleReleaseTime(voice, 100, 0), 320);
}

TEST_F(AmpEGTest, AReleaseSegmentTakesTheStretchedLength)
{
    // Zero attack, decay and slope send the lane straight to sustain at Start, so StartRelease can
    // run at once.
    SetTimes(piano, 0, 0, 0, 10);
    voices.SetDamper(64);
    Start();
    ASSERT_EQ(StageOf(), EGBase::sustain);
    piano.StartRelease(&voices, state.get(), 0);
    // The 10-tick release times the factor 3.2 at damper 64 gives 32 ticks, since halfDamper is on
    // by default.
    EXPECT_EQ(state->nominalLength[0], 32);
}

TEST_F(AmpEGTest, ASecondaryVoiceHoldsSilentThroughItsAttackThenRisesToFull)
{
    // A secondary voice ignores the start level of 50 and the attack level of 60 set below, and
    // its stage times come from XvdAmpEG's fixed secondary times instead of the 5-tick attack and
    // decay.
    voices.voices[0].record.secondary = true;
    Set(piano.GetStartLevelParameter(), 50);
    Set(piano.GetStageRecord(EGBase::attackRecord).level, 60);
    SetTimes(piano, 5, 5, 750, 38);
    Start();
    EXPECT_EQ(StageOf(), EGBase::attack);
    EXPECT_FLOAT_EQ(Level(), 0.0f);

    // Attack lasts exactly secondaryAttackTime ticks at level 0: one tick short of it the lane is
    // still in attack, and the next tick moves it to decay.
    Tick(XvdAmpEG::secondaryAttackTime - 1);
    EXPECT_EQ(StageOf(), EGBase::attack);
    EXPECT_FLOAT_EQ(Level(), 0.0f);
    Tick();
    EXPECT_EQ(StageOf(), EGBase::decay);
    EXPECT_FLOAT_EQ(Level(), 0.0f);

    // Decay rises from 0 and reaches full level only on its final tick, when the lane enters
    // slope.
    Tick(XvdAmpEG::secondaryDecayTime - 1);
    EXPECT_EQ(StageOf(), EGBase::decay);
    EXPECT_LT(Level(), 1.0f);
    Tick();
    EXPECT_EQ(StageOf(), EGBase::slope);
    EXPECT_FLOAT_EQ(Level(), 1.0f);

    // A primary voice follows its own settings.
    voices.voices[1].record.secondary = false;
    Start(1);
    // The primary voice starts at its start level of 50 % and takes the attack time of 5 ticks as
    // set.
    EXPECT_FLOAT_EQ(Level(1), 0.5f);
    EXPECT_EQ(state->nominalLength[1], 5);
}

TEST_F(AmpEGTest, ASilentSustainEndsTheVoiceUnlessTheTriggerOrMonoAssignmentHoldsIt)
{
    // Zero times send each lane straight to sustain at Start, and the sustain level here is the
    // slope record's level.
    SetTimes(piano, 0, 0, 0, 38);
    Set(piano.GetStageRecord(EGBase::slopeRecord).level, 0);
    Start(0);
    EXPECT_EQ(StageOf(0), EGBase::finished);
    EXPECT_FLOAT_EQ(Level(0), 0.0f);
    // A finished lane gets an end stamp of the next block.
    EXPECT_EQ(state->endStamp[0], static_cast<int32_t>(context->GetCurrentBlock() + 1));

    // Mono assignment keeps lane 1 in its silent sustain; the slope level is still 0 here.
    voices.voices[1].mono = true;
    Start(1);
    EXPECT_EQ(StageOf(1), EGBase::sustain);

    // A sounding sustain stays.
    Set(piano.GetStageRecord(EGBase::slopeRecord).level, 10);
    Start(2);
    EXPECT_EQ(StageOf(2), EGBase::sustain);

    // An enabled trigger with a source holds the silent sustain too.
    Set(piano.GetStageRecord(EGBase::slopeRecord).level, 0);
    // laneSourceId gives the trigger a source, which is enough to hold the silent sustain on lane
    // 3.
    piano.GetTrigger().GetSourceSelector().SetValue(Value(laneSourceId), ServerObject::directChangeMode);
    Start(3);
    EXPECT_EQ(StageOf(3), EGBase::sustain);
    // With the trigger disabled, the same source no longer holds the lane, and Start finishes it
    // again.
    Set(piano.GetTrigger().GetEnableParameter(), 0);
    Start(3);
    EXPECT_EQ(StageOf(3), EGBase::finished);
}

TEST_F(AmpEGTest, ACarryOverRaisesTheAttackAndLowersTheStart)
{
    // Start and attack are both at 50 %, so each case can show the shift in both directions.
    Set(general.GetStartLevelParameter(), 50);
    Set(general.GetStageRecord(EGBase::attackRecord).level, 50);
    const struct
    {
        float carryOver;
        float start;
        float attack;
    } cases[] = {
        {0.0f, 0.5f, 0.5f},                                           // none: the levels as set
        {-1.0f, 0.5f, 0.5f},                                          // below 0 counts as none
        {0.1f, 0.3f, 0.7f},  {0.25f, 0.0f, 1.0f}, {0.5f, 0.0f, 1.0f}, // kept within the levels' range
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.carryOver);
        voices.voices[0].carryOver = c.carryOver;
        EXPECT_NEAR(general.GetStartLevel(&voices, 0), c.start, 1e-6f);
        EXPECT_NEAR(general.GetAttackLevel(&voices, 0), c.attack, 1e-6f);
    }
}
