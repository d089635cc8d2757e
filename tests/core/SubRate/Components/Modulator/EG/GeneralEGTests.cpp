/*
 * Tests how GeneralEG stores itself in a ZelmProtocolMessage::EG: a fresh envelope's four stage
 * defaults and how they convert between ticks and seconds, reading messages with too few, too many
 * or no stages, the variant that neither writes nor reads a fourth-stage level, and a round trip
 * through serialized bytes. Stages takes a snapshot of the four stage records as integers, and
 * StageValues compares and prints those snapshots so that EXPECT_EQ can report a difference. The
 * fixture places both envelopes under one performance before each test.
 */
#include "SubRate/Components/Modulator/EG/GeneralEG.h"

#include "EnvelopeTesting.h"

#include "ObjectValueTesting.h"
#include "Parameter/ParameterValue.pb.h"

#include <gtest/gtest.h>

#include <vector>

using namespace EnvelopeTesting;
using ObjectTesting::Set;

namespace
{

// One stage's time in ticks, curve and level, as integers; operator== and operator<< let gtest
// compare vectors of these and print them on failure.
struct StageValues
{
    int32_t time;
    int32_t curve;
    int32_t level;

    bool operator==(const StageValues& other) const
    {
        return time == other.time && curve == other.curve && level == other.level;
    }
};

std::ostream& operator<<(std::ostream& stream, const StageValues& stage)
{
    return stream << "{" << stage.time << ", " << stage.curve << ", " << stage.level << "}";
}

// Reads records 0 to 3 (attack, decay, slope, release) in that order, so the snapshots line up
// stage by stage.
std::vector<StageValues> Stages(EGBase& eg)
{
    std::vector<StageValues> stages;
    for (int32_t record = 0; record < 4; ++record)
    {
        EGBase::StageRecord& stage = eg.GetStageRecord(record);
        stages.push_back({stage.time.GetValue().GetInt(), stage.curve.GetValue().GetInt(),
                          stage.level.GetValue().GetInt()});
    }
    return stages;
}

class GeneralEGTest : public ::testing::Test
{
protected:
    GeneralEGTest()
    {
        root.AddChild(&performance);
        performance.AddChild(&eg);
        performance.AddChild(&withoutReleaseLevel);
    }

    /** A stored stage with every field. */
    static void AddStage(ZelmProtocolMessage::EG& message, float seconds, float curve, float level)
    {
        // Sets all three fields, so a stage read back has time, curve and level present.
        ZelmProtocolMessage::EG::EGStage& stage = *message.add_stage();
        stage.mutable_time_seconds()->set_value(seconds);
        stage.mutable_curve()->set_value(curve);
        stage.mutable_level_signed_percent()->set_value(level);
    }

    std::unique_ptr<EngineContext> context = MakeEngineContext();
    TestRoot root{context.get()};
    TestPerformance performance{context.get()};
    GeneralEG eg{1, true};
    // The variant built with these arguments has one child fewer (13) and leaves the fourth
    // stage's level out of its stored form.
    GeneralEG withoutReleaseLevel{1, false, "EG", true, false};
};

} // namespace

TEST_F(GeneralEGTest, AFreshEnvelopeWritesItsDefaultsAsFourStages)
{
    EXPECT_EQ(eg.GetTypeName(), "EG");
    EXPECT_EQ(std::string(eg.GetStorageTypeName()), "EG");
    EXPECT_EQ(eg.GetCategory(), 1);
    EXPECT_EQ(eg.GetNumChildren(), 14);
    EXPECT_EQ(withoutReleaseLevel.GetNumChildren(), 13);
    // Times are in ticks at 750 per second: decay and slope default to 750 ticks (one second), and
    // release defaults to 38 ticks.
    EXPECT_EQ(Stages(eg), (std::vector<StageValues>{{0, 0, 100}, {750, 6, 0}, {750, 6, 0}, {38, 6, 0}}));

    ZelmProtocolMessage::EG message;
    eg.WriteToMessage(message);
    ASSERT_EQ(message.stage_size(), 4);
    // 750 ticks are written as 1.0 s, and 38 ticks as 38 / 750 ≈ 0.0507 s.
    EXPECT_FLOAT_EQ(message.stage(1).time_seconds().value(), 1.0f);
    EXPECT_NEAR(message.stage(3).time_seconds().value(), 38.0f / 750.0f, 1e-6f);
    EXPECT_FLOAT_EQ(message.stage(0).level_signed_percent().value(), 100.0f);
    EXPECT_FLOAT_EQ(message.stage(2).curve().value(), 6.0f);
    EXPECT_TRUE(message.has_trigger());

    GeneralEG copy(1, true);
    // Reading the written message back into a new envelope must give the same integers, so the
    // seconds-to-ticks conversion undoes the one on writing.
    copy.ReadFromMessage(message);
    EXPECT_EQ(Stages(copy), Stages(eg));
}

TEST_F(GeneralEGTest, MissingStagesAreZeroAndSurplusStagesIgnored)
{
    // Modulations on a stage that the message leaves out go with the read.
    for (int32_t record : {2, 3})
    {
        // Adds one modulation child to the time and to the level of stages 2 and 3, to show that
        // reading a message without those stages removes them.
        eg.GetStageRecord(record).time.CreateChild(-1, 1, ServerObject::directChangeMode);
        eg.GetStageRecord(record).level.CreateChild(-1, 1, ServerObject::directChangeMode);
    }
    ASSERT_EQ(eg.GetStageRecord(3).time.GetNumChildren(), 1);
    ZelmProtocolMessage::EG two;
    two.mutable_start_level_signed_percent()->set_value(-20.0f);
    AddStage(two, 0.5f, 2.0f, 90.0f);
    AddStage(two, 2.0f, 4.0f, 30.0f);
    eg.ReadFromMessage(two);
    EXPECT_EQ(eg.GetStartLevelParameter().GetValue().GetInt(), -20);
    // 0.5 s reads as 375 ticks and 2 s as 1500. The two stages the message lacks read as 0 for
    // every field.
    EXPECT_EQ(Stages(eg), (std::vector<StageValues>{{375, 2, 90}, {1500, 4, 30}, {0, 0, 0}, {0, 0, 0}}));
    for (int32_t record : {2, 3})
    {
        EXPECT_EQ(eg.GetStageRecord(record).time.GetNumChildren(), 0);
        EXPECT_EQ(eg.GetStageRecord(record).level.GetNumChildren(), 0);
    }

    // Six stages, of which only the first four are read: 0.1 s becomes 75 ticks, and stages 5 and
    // 6 leave no trace.
    ZelmProtocolMessage::EG six;
    for (int32_t stage = 0; stage < 6; ++stage)
        AddStage(six, 0.1f * static_cast<float>(stage + 1), static_cast<float>(stage),
                 10.0f * static_cast<float>(stage));
    eg.ReadFromMessage(six);
    EXPECT_EQ(Stages(eg), (std::vector<StageValues>{{75, 0, 0}, {150, 1, 10}, {225, 2, 20}, {300, 3, 30}}));

    // An absent message reads as the defaults of a message: no stages, so all four at 0.
    eg.ReadFromMessage(ZelmProtocolMessage::EG::default_instance());
    EXPECT_EQ(Stages(eg), (std::vector<StageValues>{{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}}));
}

TEST_F(GeneralEGTest, WithoutReleaseLevelTheFourthLevelIsNeitherWrittenNorRead)
{
    // The fourth level is set to 0 first, so the 70 placed in the message below would show if it
    // were read.
    Set(withoutReleaseLevel.GetStageRecord(EGBase::releaseRecord).level, 0);
    ZelmProtocolMessage::EG message;
    withoutReleaseLevel.WriteToMessage(message);
    ASSERT_EQ(message.stage_size(), 4);
    EXPECT_FALSE(message.stage(3).has_level_signed_percent());
    EXPECT_TRUE(message.stage(2).has_level_signed_percent());

    // A level is put into the fourth stage by hand: the variant without a release level ignores
    // it, while eg reads it.
    message.mutable_stage(3)->mutable_level_signed_percent()->set_value(70.0f);
    withoutReleaseLevel.ReadFromMessage(message);
    EXPECT_EQ(withoutReleaseLevel.GetStageRecord(EGBase::releaseRecord).level.GetValue().GetInt(), 0);
    eg.ReadFromMessage(message);
    EXPECT_EQ(eg.GetStageRecord(EGBase::releaseRecord).level.GetValue().GetInt(), 70);
}

TEST_F(GeneralEGTest, TheStoredFormRoundTripsThroughBytes)
{
    Set(eg.GetStageRecord(EGBase::attackRecord).time, 150);
    Set(eg.GetStageRecord(EGBase::slopeRecord).level, -40);
    Set(eg.GetStageRecord(EGBase::releaseRecord).curve, 9);
    // The trigger's threshold goes into the same message, so the round trip also covers the
    // trigger part.
    eg.GetTrigger().GetThresholdParameter().SetValue(Value(-25), ServerObject::directChangeMode);
    ZelmProtocolMessage::EG message;
    eg.WriteToMessage(message);
    ZelmProtocolMessage::EG parsed;
    // ParseFromString returns false on bytes it cannot parse; the assertion stops the test there
    // instead of comparing an empty message.
    ASSERT_TRUE(parsed.ParseFromString(message.SerializeAsString()));
    GeneralEG copy(1, true);
    copy.ReadFromMessage(parsed);
    EXPECT_EQ(Stages(copy), Stages(eg));
    EXPECT_EQ(copy.GetTrigger().GetThresholdParameter().GetValue().GetInt(), -25);
}
