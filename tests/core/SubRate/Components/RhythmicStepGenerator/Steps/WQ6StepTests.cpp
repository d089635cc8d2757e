/*
 * Tests WQ6Step without any bank. It checks the order and enabled state of a new step's eleven
 * children, and the round trip of the multisample reference and its channel. It checks that
 * malformed references read as no sample, and that playing values read from a message are clipped
 * and rounded. A written-then-read copy must match the step exactly when compared through
 * DebugString.
 */
#include "SubRate/Components/RhythmicStepGenerator/Steps/WQ6Step.h"

#include "StepTesting.h"

#include <gtest/gtest.h>

using namespace Corvane;
using namespace StepTesting;

namespace
{

// A fixed 16-byte reference. The explicit length keeps the embedded zero bytes that a plain C
// string would cut off.
const std::string sampleBytes("\x5a\x65\x6c\x6d\x01\x02\x00\x00\x00\x02\x00\x07\x00\x00\x00\x03", 16);

// Puts both the UUID bytes and the channel inside the message's multisample reference. The cast
// lets channel numbers the enum does not name be stored.
ZelmProtocolMessage::WQ6Step WithSample(const std::string& uuid, int32_t channel)
{
    ZelmProtocolMessage::WQ6Step message;
    message.mutable_multisample()->set_uuid(uuid);
    message.mutable_multisample()->set_channel_select(
        static_cast<ZelmProtocolMessage::SampleReference::ChannelSelect>(channel));
    return message;
}

} // namespace

TEST(WQ6Step, ANewStepPlaysNoSampleAndWritesANilReference)
{
    WQ6Step step("0");
    const char* const names[] = {
        "Probability", "MultiSample", "Channel Select", "Start Offset",       "Reverse One-Shot", "Octave",
        "Transpose",   "Tune",        "Trim",           "Has Reverse Sample", "Fixed Pitch"};
    ASSERT_EQ(step.GetNumChildren(), 11);
    for (int32_t i = 0; i < 11; ++i)
    {
        EXPECT_STREQ(step.GetChild(i)->GetName(), names[i]);
        // The switches wait for a multisample that says whether they apply.
        const bool waits = i == 4 || i == 9;
        EXPECT_EQ(step.GetChild(i)->IsEnabled(), !waits) << names[i];
    }
    EXPECT_TRUE(step.GetMultiSample().GetValue().GetUuid().isNull());
    EXPECT_EQ(step.GetResolvedMultiSample(), nullptr);
    EXPECT_TRUE(step.GetOctave().IsModulatable());
    EXPECT_FALSE(step.GetTranspose().IsModulatable());
    // Has Reverse Sample is shown but cannot be edited.
    EXPECT_FALSE(step.GetHasReverseSample().IsValueEditable());

    const auto written = Written<ZelmProtocolMessage::WQ6Step>(step);
    EXPECT_EQ(written.multisample().uuid(), std::string(16, '\0'));
    // The step-level channel_select field is never written; the channel travels only inside the
    // multisample reference.
    EXPECT_FALSE(written.has_channel_select());
    EXPECT_EQ(written.fixed_pitch_select(), ZelmProtocolMessage::FIXED_PITCH_ORIGINAL);
}

TEST(WQ6Step, TheSampleAndItsChannelRoundTrip)
{
    WQ6Step step("0");
    ASSERT_TRUE(
        ReadBytes(step, WithSample(sampleBytes, ZelmProtocolMessage::SampleReference::CHANNEL_SELECT_RIGHT)));
    EXPECT_EQ(IntOf(step.GetChannelSelect()), 2);
    EXPECT_EQ(step.GetChannelSelect().GetParameterDescriptor()->ConvertValueToText(Value(2)), "Right");
    // With the channel choice enabled, the effective channel equals the stored one, 2.
    EXPECT_EQ(step.GetEffectiveChannelSelect(), 2);
    const auto written = Written<ZelmProtocolMessage::WQ6Step>(step);
    EXPECT_EQ(written.multisample().uuid(), sampleBytes);
    EXPECT_EQ(written.multisample().channel_select(),
              ZelmProtocolMessage::SampleReference::CHANNEL_SELECT_RIGHT);
    EXPECT_FALSE(written.has_channel_select()) << "the step's own channel field stays unused";

    // A disabled channel choice passes stereo on.
    step.GetChannelSelect().SetEnabled(false);
    // Disabling the choice makes the effective channel 0 while the stored 2 stays.
    EXPECT_EQ(step.GetEffectiveChannelSelect(), 0);
}

TEST(WQ6Step, HostileReferencesReadAsNoSampleAndStereo)
{
    const struct
    {
        std::string uuid;
        int32_t channel;
        bool nil;
        int32_t readChannel;
    } cases[] = {
        {sampleBytes.substr(0, 15), 1, true, 1},
        {sampleBytes + "x", 2, true, 2},
        {"", 0, true, 0},
        {sampleBytes, 3, false, 0},
        {sampleBytes, -1, false, 0},
    };
    WQ6Step step("0");
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.uuid.size());
        // Each case first reads a valid sample on channel 1, so a nil UUID or channel 0 has to
        // come from the second read.
        ASSERT_TRUE(ReadBytes(step, WithSample(sampleBytes, 1)));
        ASSERT_TRUE(ReadBytes(step, WithSample(c.uuid, c.channel)));
        EXPECT_EQ(step.GetMultiSample().GetValue().GetUuid().isNull(), c.nil);
        EXPECT_EQ(IntOf(step.GetChannelSelect()), c.readChannel);
    }
    // The step's own channel field is ignored when present.
    auto message = WithSample(sampleBytes, 1);
    *message.mutable_channel_select() = Int(2);
    ASSERT_TRUE(ReadBytes(step, message));
    EXPECT_EQ(IntOf(step.GetChannelSelect()), 1);
}

// Without a multisample the only start offset is "Off"; the offsets a multisample offers are tested
// with one.
TEST(WQ6Step, PlayingValuesAreKeptInTheirRanges)
{
    const struct
    {
        int32_t offset, octave, transpose, fixedPitch;
        float tune, trim;
        bool reverse;
        int32_t readOffset, readOctave, readTranspose, readFixedPitch, readTune, readTrim;
    } cases[] = {
        {14, -2, 12, 3, -99.0f, -6.5f, true, 0, -2, 12, 3, -99, -65},
        {9, 3, -13, 4, 150.0f, 3.0f, false, 0, 2, -12, 0, 99, 0},
        {-1, -30, 40, -2, -1e9f, -1000.0f, true, 0, -2, 12, 0, -99, -850},
        {2, 0, 0, 1, 0.6f, -85.0f, false, 0, 0, 0, 1, 1, -850},
    };
    WQ6Step step("0");
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.offset);
        ZelmProtocolMessage::WQ6Step message;
        *message.mutable_start_offset() = Int(c.offset);
        *message.mutable_octave() = Int(c.octave);
        *message.mutable_transpose_semitones() = Int(c.transpose);
        *message.mutable_tune_cents() = Float(c.tune);
        *message.mutable_trim_db() = Float(c.trim);
        *message.mutable_reverse() = Bool(c.reverse);
        message.set_fixed_pitch_select(static_cast<ZelmProtocolMessage::FixedPitchSelect>(c.fixedPitch));
        ASSERT_TRUE(ReadBytes(step, message));
        EXPECT_EQ(IntOf(step.GetStartOffset()), c.readOffset);
        EXPECT_EQ(IntOf(step.GetOctave()), c.readOctave);
        EXPECT_EQ(IntOf(step.GetTranspose()), c.readTranspose);
        EXPECT_EQ(IntOf(step.GetFixedPitch()), c.readFixedPitch);
        EXPECT_EQ(IntOf(step.GetTune()), c.readTune);
        EXPECT_EQ(IntOf(step.GetTrim()), c.readTrim);
        EXPECT_EQ(IntOf(step.GetReverseOneShot()), c.reverse ? 1 : 0);

        const auto written = Written<ZelmProtocolMessage::WQ6Step>(step);
        EXPECT_EQ(written.tune_cents().value(), static_cast<float>(c.readTune));
        // Trim -850 is silence and is written as -1000 dB; any other trim is written as tenths
        // times 0.1.
        EXPECT_FLOAT_EQ(written.trim_db().value(), c.readTrim == -850 ? -1000.0f : c.readTrim * 0.1f);
        EXPECT_EQ(written.start_offset().value(), c.readOffset);
        EXPECT_EQ(written.fixed_pitch_select(), c.readFixedPitch);
        WQ6Step copy("1");
        ASSERT_TRUE(ReadBytes(copy, written));
        // Comparing the DebugString output covers every parameter of the copy, not only the fields
        // checked above.
        EXPECT_EQ(copy.DebugString(), step.DebugString());
    }
}
