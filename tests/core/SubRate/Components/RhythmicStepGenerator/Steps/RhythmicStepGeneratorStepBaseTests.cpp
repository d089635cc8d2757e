/*
 * Typed tests run the same checks over every step kind in StepKinds, pairing each step class with
 * its protobuf message. They cover the shared probability parameter (first child, initial 100,
 * rounding and clamping on read), that a written step fills every message-typed field, and that
 * bytes which fail to parse leave the step untouched. They also check that modulations round-trip
 * byte for byte, and that a step list stops at 64 children named by their index.
 */
#include "SubRate/Components/RhythmicStepGenerator/Steps/RhythmicStepGeneratorStepBase.h"

#include "StepTesting.h"

#include "ParameterTesting.h"

#include "Object/DynamicSizeObjectGroup.h"
#include "Parameter/Static/SharedDescriptors.h"
#include "SubRate/Components/RhythmicStepGenerator/Steps/PitchSequencerStep.h"
#include "SubRate/Components/RhythmicStepGenerator/Steps/PitchStep.h"
#include "SubRate/Components/RhythmicStepGenerator/Steps/PulseWidthStep.h"
#include "SubRate/Components/RhythmicStepGenerator/Steps/ShapeStep.h"
#include "SubRate/Components/RhythmicStepGenerator/Steps/StepSeqStep.h"
#include "SubRate/Components/RhythmicStepGenerator/Steps/VectorEGStep.h"
#include "SubRate/Components/RhythmicStepGenerator/Steps/VolumeStep.h"
#include "SubRate/Components/RhythmicStepGenerator/Steps/WQ6Step.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace Corvane;
using namespace StepTesting;

namespace
{

// Carries a step class and its message class as one type argument.
template <typename StepClass, typename MessageClass> struct StepKind
{
    using Step = StepClass;
    using Message = MessageClass;
};

using StepKinds = ::testing::Types<StepKind<PulseWidthStep, ZelmProtocolMessage::PulseWidthStep>,
                                   StepKind<StepSeqStep, ZelmProtocolMessage::StepSeqStep>,
                                   StepKind<PitchStep, ZelmProtocolMessage::PitchStep>,
                                   StepKind<PitchSequencerStep, ZelmProtocolMessage::PitchSequencerStep>,
                                   StepKind<ShapeStep, ZelmProtocolMessage::ShapeStep>,
                                   StepKind<VectorEGStep, ZelmProtocolMessage::VectorEGStep>,
                                   StepKind<VolumeStep, ZelmProtocolMessage::VolumeStep>,
                                   StepKind<WQ6Step, ZelmProtocolMessage::WQ6Step>>;

template <typename K> class StepKindTest : public ::testing::Test
{
protected:
    using Step = typename K::Step;
    using Message = typename K::Message;

    /** A message whose only field is the probability, holding the stored value. */
    static Message WithProbability(float stored)
    {
        Message message;
        // Reflection lets one helper set the field by name on any of the eight message types.
        const auto* field = Message::descriptor()->FindFieldByName("probability_unsigned_percent");
        static_cast<ZelmProtocolMessage::FloatParameter*>(
            message.GetReflection()->MutableMessage(&message, field))
            ->set_value(stored);
        return message;
    }

    static void SetProbability(Step& step, int32_t value)
    {
        step.GetProbabilityParameter().SetValue(Value(value), ServerObject::directChangeMode);
    }
};

TYPED_TEST_SUITE(StepKindTest, StepKinds);

} // namespace

TYPED_TEST(StepKindTest, ANewStepStartsWithItsProbabilityAndStoresUnderItsMessageName)
{
    typename TestFixture::Step step("0");
    // A step holds more than its probability.
    ASSERT_GT(step.GetNumChildren(), 1);
    EXPECT_EQ(step.GetChild(0), &step.GetProbabilityParameter());
    EXPECT_STREQ(step.GetProbabilityParameter().GetName(), "Probability");
    EXPECT_EQ(IntOf(step.GetProbabilityParameter()), 100);
    EXPECT_EQ(step.GetProbabilityParameter().GetParameterDescriptor(),
              &SharedDescriptors::Get().percentUnsigned);
    EXPECT_TRUE(step.GetProbabilityParameter().IsModulatable());
    // The storage name must equal the message's descriptor name.
    EXPECT_EQ(std::string(step.GetStorageTypeName()), TestFixture::Message::descriptor()->name());
    EXPECT_TRUE(step.IsStorable());
}

TYPED_TEST(StepKindTest, AWrittenStepCarriesEveryParameterMessage)
{
    typename TestFixture::Step step("0");
    const auto message = Written<typename TestFixture::Message>(step);
    const auto* descriptor = TestFixture::Message::descriptor();
    for (int i = 0; i < descriptor->field_count(); ++i)
    {
        const auto* field = descriptor->field(i);
        // Only message-typed fields are parameters; scalar fields are skipped.
        if (field->type() != google::protobuf::FieldDescriptor::TYPE_MESSAGE)
            continue;
        // The sample step's own channel field is never used: the channel travels with the sample.
        const bool unused = descriptor->name() == "WQ6Step" && field->name() == "channel_select";
        // Every parameter field must be present, except WQ6Step's channel_select, which must be
        // absent.
        EXPECT_EQ(message.GetReflection()->HasField(message, field), !unused) << field->name();
    }
    EXPECT_EQ(message.probability_unsigned_percent().value(), 100.0f);
}

TYPED_TEST(StepKindTest, TheProbabilityIsReadOnlyWhenStoredAndKeptInRange)
{
    typename TestFixture::Step step("0");
    TestFixture::SetProbability(step, 40);
    ASSERT_TRUE(ReadBytes(step, typename TestFixture::Message()));
    EXPECT_EQ(IntOf(step.GetProbabilityParameter()), 40) << "an absent probability is left alone";

    constexpr float infinity = std::numeric_limits<float>::infinity();
    const struct
    {
        float stored;
        int32_t read;
    } cases[] = {{0.0f, 0},    {30.4f, 30}, {49.5f, 50},     {100.0f, 100},  {-7.0f, 0},        {250.0f, 100},
                 {1e30f, 100}, {-1e30f, 0}, {infinity, 100}, {-infinity, 0}, {std::nanf(""), 0}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.stored);
        // Resetting to 40 before each case keeps one result from hiding behind the previous one.
        TestFixture::SetProbability(step, 40);
        ASSERT_TRUE(ReadBytes(step, TestFixture::WithProbability(c.stored)));
        EXPECT_EQ(IntOf(step.GetProbabilityParameter()), c.read);
    }
}

TYPED_TEST(StepKindTest, BytesThatDoNotParseChangeNothing)
{
    typename TestFixture::Step step("0");
    TestFixture::SetProbability(step, 40);
    // The debug text captures the whole step, so any partial change after a failed read would
    // show.
    const std::string written = step.DebugString();
    // A truncated length, a length far beyond the buffer, and a field of wire type 7.
    for (const std::string& bytes :
         {std::string("\x0a\x05\x08", 3), std::string("\x0a\xff\xff\xff\xff\x0f", 6), std::string("\x0f", 1)})
    {
        // A read that fails must return false and apply no field at all.
        EXPECT_FALSE(step.ReadFromBuffer(bytes));
        EXPECT_EQ(IntOf(step.GetProbabilityParameter()), 40);
        EXPECT_EQ(step.DebugString(), written);
    }
}

TYPED_TEST(StepKindTest, AStoredStepWithModulationsReadsBackTheSame)
{
    ParameterTesting::ParameterFixture first;
    typename TestFixture::Step step("0");
    first.performance.AddChild(&step);
    TestFixture::SetProbability(step, 37);
    ParameterTesting::ParameterFixture::AddModulation(step.GetProbabilityParameter(), 4, -25, "gate");
    std::string bytes;
    ASSERT_TRUE(step.WriteToBuffer(bytes));
    const auto message = Written<typename TestFixture::Message>(step);
    // The written probability carries exactly one modulation.
    ASSERT_EQ(message.probability_unsigned_percent().modulation_list().modulation_size(), 1);

    // A separate fixture gives the copy a performance of its own.
    ParameterTesting::ParameterFixture second;
    typename TestFixture::Step copy("0");
    second.performance.AddChild(&copy);
    ASSERT_TRUE(copy.ReadFromBuffer(bytes));
    EXPECT_EQ(IntOf(copy.GetProbabilityParameter()), 37);
    ASSERT_EQ(copy.GetProbabilityParameter().GetNumChildren(), 1);
    std::string again;
    ASSERT_TRUE(copy.WriteToBuffer(again));
    // Rewriting the copy must give the same bytes.
    EXPECT_EQ(again, bytes);
}

TYPED_TEST(StepKindTest, AStepListHoldsAtMost64StepsNamedByTheirIndex)
{
    DynamicSizeObjectGroup<typename TestFixture::Step, 64> list("Step List");
    // Asking for 70 steps creates only 64 and returns that count.
    EXPECT_EQ(list.CreateChild(-1, 70, ServerObject::directChangeMode), 64);
    ASSERT_EQ(list.GetNumChildren(), 64);
    EXPECT_STREQ(list.GetChild(0)->GetName(), "0");
    EXPECT_STREQ(list.GetChild(63)->GetName(), "63");
    EXPECT_NE(dynamic_cast<typename TestFixture::Step*>(list.GetChild(63)), nullptr);
    list.SetNumChildren(3);
    EXPECT_EQ(list.GetNumChildren(), 3);
}
