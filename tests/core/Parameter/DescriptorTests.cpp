/*
 * Checks the server-side parameter descriptors: clipping and text for integer, bool, string,
 * object-id and modulation-source descriptors. It also covers the ids each new descriptor takes,
 * the intensity descriptor a modulatable one owns, relative steps and control positions, and
 * listener notification. Clipped copies a value, lets the descriptor clip it in place and returns
 * the copy, so each check sees only the clipped result. Text conversion clips too, so out-of-range
 * text or values land at the bounds.
 */
#include "Parameter/BasicParameterDescriptor.h"
#include "Parameter/Conversion/ParameterStorageConverter.h"
#include "Parameter/Conversion/ParameterTextConverter.h"
#include "Parameter/Conversion/ToString.h"
#include "Parameter/DummyParameterDescriptor.h"
#include "Parameter/ModulationIntensityParameterDescriptor.h"
#include "Parameter/Signal/ModulationSourceIds.h"
#include "Parameter/StringParameterDescriptor.h"
#include "SubRate/Modulation/Routing/ModulationSourceParameterDescriptor.h"

#include "ValueTesting.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>

using namespace Corvane;
using namespace ValueTesting;

namespace
{

Value Clipped(const ParameterDescriptor& descriptor, Value value)
{
    descriptor.ClipValue(value);
    return value;
}

} // namespace

TEST(IntegerDescriptors, ClipAndConvert)
{
    IntegerParameterDescriptor velocity("Test Velocity Range", 0, 127, false, true);
    EXPECT_EQ(Clipped(velocity, Value(200)).ToInt(), 127);
    EXPECT_EQ(Clipped(velocity, Value(-5)).ToInt(), 0);
    // Text clips to an Int32 0, not to text.
    const Value fromText = Clipped(velocity, Value(std::string("abc")));
    EXPECT_EQ(fromText.GetKind(), Value::Int32);
    EXPECT_EQ(fromText.ToInt(), 0);

    IntegerParameterDescriptor small("Test Small", 0, 10, false, true);
    // Parsed text is clipped too: 99, and the 12 read from 12abc, both give 10, and a value of 42
    // prints as 10.
    EXPECT_EQ(small.ConvertTextToValue("99").ToInt(), 10);
    EXPECT_EQ(small.ConvertTextToValue("12abc").ToInt(), 10);
    EXPECT_EQ(small.ConvertTextToValue("x").ToInt(), 0);
    EXPECT_EQ(small.ConvertValueToText(Value(42)), "10");
    EXPECT_TRUE(small.IsLinearNumeric());
    // Built with the modulation flag false, the descriptor has no intensity descriptor.
    EXPECT_FALSE(small.CanModulate());
    EXPECT_EQ(small.GetModulationIntensityDescriptor(), nullptr);

    BoolParameterDescriptor toggle("Test Toggle", false);
    EXPECT_FALSE(toggle.IsLinearNumeric()); // a toggle is no linear number
    EXPECT_EQ(toggle.ConvertValueToText(Value(1)), "On");
    EXPECT_EQ(toggle.ConvertValueToText(Value(0)), "Off");
    // Only 0 and 1 have texts, so 2 prints as empty; a float reads as 0, so 1.0 prints Off.
    EXPECT_EQ(toggle.ConvertValueToText(Value(2)), "");
    EXPECT_EQ(toggle.ConvertValueToText(FloatValue(1.0f)), "Off");
    // 3 is the length of the longer text, Off.
    EXPECT_EQ(toggle.GetMaxTextLength(), 3);

    EXPECT_EQ(IntegerNumberParameterTextConverter<1>::GetInstance().ConvertValueToText(1), "+1");
    EXPECT_EQ(IntegerNumberParameterTextConverter<1>::GetInstance().ConvertValueToText(0), "0");
    EXPECT_EQ(IntegerNumberParameterTextConverter<1>::GetInstance().ConvertValueToText(-1), "-1");
}

TEST(IntegerDescriptors, ServerDescriptorsTakeFreshIds)
{
    auto first = std::make_unique<IntegerParameterDescriptor>("Test First", 0, 1, false, true);
    IntegerParameterDescriptor second("Test Second", 0, 1, false, true);
    const int64_t firstId = first->GetID();
    // Ids start at 2 or above, and each new descriptor takes the next one.
    EXPECT_GE(firstId, 2);
    EXPECT_EQ(second.GetID(), firstId + 1);
    first.reset();
    IntegerParameterDescriptor third("Test Third", 0, 1, false, true);
    // Freeing first does not give its id back: third takes firstId + 2, and the map no longer
    // finds firstId.
    EXPECT_EQ(third.GetID(), firstId + 2);
    EXPECT_EQ(ParameterDescriptorMap::GetInstance()->FindObject(firstId), nullptr);
    // The dummy descriptor keeps id 0.
    EXPECT_EQ(DummyParameterDescriptor::GetInstance().GetID(), 0);
    EXPECT_STREQ(DummyParameterDescriptor::GetInstance().GetName(), "Dummy");
}

TEST(IntegerDescriptors, ModulatableDescriptorsOwnTheirIntensityDescriptor)
{
    // The span is -64..63 with the modulation flag set, so the descriptor owns an intensity
    // descriptor.
    IntegerParameterDescriptor offset("Test Offset", -64, 63, true, true);
    const ModulationIntensityParameterDescriptor* intensity = offset.GetModulationIntensityDescriptor();
    ASSERT_NE(intensity, nullptr);
    EXPECT_TRUE(offset.CanModulate());
    EXPECT_STREQ(intensity->GetName(), "Test Offset Modulation Intensity");
    // The intensity descriptor takes the id after its owner's and is named after it.
    EXPECT_EQ(intensity->GetID(), offset.GetID() + 1);
    // The range ±127 equals the span 63 - (-64). The magnitude 64 matches the larger bound in
    // size, so the scale is 1/64, giving normalised bounds -64/64 = -1 and 63/64 = 0.984375.
    EXPECT_EQ(intensity->GetMinInt(), -127);
    EXPECT_EQ(intensity->GetMaxInt(), 127);
    EXPECT_EQ(intensity->GetMagnitude(), 64);
    EXPECT_DOUBLE_EQ(intensity->GetScale(), 1.0 / 64.0);
    EXPECT_FLOAT_EQ(intensity->GetNormalisedMin(), -1.0f);
    EXPECT_FLOAT_EQ(intensity->GetNormalisedMax(), 0.984375f);
    EXPECT_TRUE(intensity->IsLinearNumeric());

    // Built directly with the owner, two nullptr arguments, default intensity 5 and limit 100, the
    // range becomes ±100.
    ModulationIntensityParameterDescriptor limited(&offset, nullptr, nullptr, 5, 100);
    EXPECT_EQ(limited.GetMinInt(), -100);
    EXPECT_EQ(limited.GetMaxInt(), 100);
    EXPECT_EQ(limited.GetDefaultIntensity(), 5);

    IntegerParameterDescriptor zero("Test Zero", 0, 0, true, true);
    // A span of zero gives a scale of 0.
    EXPECT_DOUBLE_EQ(zero.GetModulationIntensityDescriptor()->GetScale(), 0.0);
}

TEST(IntegerDescriptors, RelativeStepsAndControlPositions)
{
    IntegerParameterDescriptor three("Test 300", 0, 299, false, true);
    // Over 300 values one step moves 1, but 25 steps move 30, not 25.
    EXPECT_EQ(three.OffsetValueByRelativeSteps(Value(0), 1, true).ToInt(), 1);
    EXPECT_EQ(three.OffsetValueByRelativeSteps(Value(0), 25, true).ToInt(), 30);

    IntegerParameterDescriptor wide("Test 10000", 0, 9999, false, true);
    // Over 10000 values each step moves 40, so 5 steps take 5000 to 5200.
    EXPECT_EQ(wide.OffsetValueByRelativeSteps(Value(5000), 5, true).ToInt(), 5200);
    EXPECT_EQ(wide.ControlPositionToValue(1.0f, true, 1.0f).ToInt(), 9999);
    EXPECT_EQ(wide.ControlPositionToValue(0.0f, true, 1.0f).ToInt(), 0);

    IntegerParameterDescriptor narrow("Test 249", 0, 248, false, true);
    // With 249 or 250 values, 3 steps from 10 both reach 13.
    EXPECT_EQ(narrow.OffsetValueByRelativeSteps(Value(10), 3, true).ToInt(), 13);
    IntegerParameterDescriptor exact("Test 250", 0, 249, false, true);
    EXPECT_EQ(exact.OffsetValueByRelativeSteps(Value(10), 3, true).ToInt(), 13); // 0.04 + 0.012 of 250

    IntegerParameterDescriptor twelve("Test 12", 0, 12, false, true);
    // With the clip flag false, 10 + 5 = 15 stays past the top bound of 12; here each step moves
    // one value.
    EXPECT_EQ(twelve.OffsetValueByRelativeSteps(Value(10), 5, false).ToInt(), 15); // not clipped

    // Positions clip too. 50 lies above 12 and gives 1.0, a float reads as 0 and gives 0.0, and a
    // single-value range gives 0.0.
    EXPECT_FLOAT_EQ(twelve.ValueToControlPosition(Value(50)), 1.0f);
    EXPECT_FLOAT_EQ(twelve.ValueToControlPosition(FloatValue(7.0f)), 0.0f);
    IntegerParameterDescriptor single("Test Single", 4, 4, false, true);
    EXPECT_FLOAT_EQ(single.ValueToControlPosition(Value(4)), 0.0f);
    // A position below 0, or NaN, gives the bottom bound, 0.
    EXPECT_EQ(twelve.ControlPositionToValue(-1.0f, false, 1.0f).ToInt(), 0);
    EXPECT_EQ(twelve.ControlPositionToValue(std::numeric_limits<float>::quiet_NaN(), false, 1.0f).ToInt(), 0);
}

TEST(IntegerDescriptors, ListenersMayLeaveDuringANotification)
{
    IntegerParameterDescriptor descriptor("Test Notified", 0, 1, false, true);
    struct Leaving : ParameterDescriptor::Listener
    {
        void DescriptorChanged(ParameterDescriptor* changed) override
        {
            ++calls;
            changed->RemoveListener(this);
        }
        int calls = 0;
    } leaving;
    struct Staying : ParameterDescriptor::Listener
    {
        void DescriptorChanged(ParameterDescriptor*) override { ++calls; }
        int calls = 0;
    } staying;

    // staying is added twice but is called once per notification, so 2 calls over 2 rounds.
    // leaving removes itself during the first round and so is called once.
    descriptor.AddListener(&leaving);
    descriptor.AddListener(&staying);
    descriptor.AddListener(&staying);
    const auto changed = [](ParameterDescriptor::Listener& listener, ParameterDescriptor& which)
    { listener.DescriptorChanged(&which); };
    descriptor.NotifyListeners(changed);
    descriptor.NotifyListeners(changed);
    EXPECT_EQ(leaving.calls, 1);
    EXPECT_EQ(staying.calls, 2);
    descriptor.RemoveListener(&staying); // it goes before the descriptor
}

TEST(StorageConverters, ScaledFloatsKeepTheRealUnit)
{
    IntegerParameterDescriptor wide("Test Wide", -1000000, 1000000, false, true);
    const auto& thousandths = ScaledFloatParameterStorageConverter<1000>::GetInstance();
    // 1500/1000 stores as 1.5, and 0.0015 reads back as 1.5 thousandths, which rounds to 2. An
    // Int32 stored value reads as 0.
    EXPECT_FLOAT_EQ(thousandths.ConvertValueToStorage(wide, Value(1500)).ToFloat(), 1.5f);
    EXPECT_EQ(thousandths.ConvertValueFromStorage(wide, FloatValue(1.5f)).ToInt(), 1500);
    EXPECT_EQ(thousandths.ConvertValueFromStorage(wide, FloatValue(0.0015f)).ToInt(), 2);
    EXPECT_EQ(thousandths.ConvertValueFromStorage(wide, Value(7)).ToInt(), 0);

    const auto& halves = ScaledFloatParameterStorageConverter<2>::GetInstance();
    EXPECT_FLOAT_EQ(halves.ConvertValueToStorage(wide, Value(3)).ToFloat(), 1.5f);
    // 1.25*2 = 2.5 rounds to 3.
    EXPECT_EQ(halves.ConvertValueFromStorage(wide, FloatValue(1.25f)).ToInt(), 3);

    const auto& generic = GenericParameterStorageConverter::GetInstance();
    EXPECT_STREQ(generic.ConvertValueToStorage(wide, Value(std::string("x"))).GetText(), "x");
}

TEST(StringDescriptors, LimitsAndTexts)
{
    StringParameterDescriptor limited("Test Limited", 256);
    // 300 characters clip to the 256 limit and stay heap text.
    const Value clipped = Clipped(limited, Value(std::string(300, 'z')));
    EXPECT_EQ(std::string(clipped.GetText()), std::string(256, 'z'));
    EXPECT_EQ(clipped.GetKind(), Value::HeapText);
    // For a string descriptor, GetMaxInt reports the length limit.
    EXPECT_EQ(limited.GetMaxInt(), 256);
    EXPECT_EQ(limited.GetType(), ParameterDescriptor::String);

    // A limit of 0 lets text of any length through.
    StringParameterDescriptor unlimited("Test Unlimited", 0);
    EXPECT_EQ(std::string(Clipped(unlimited, Value(std::string(300, 'z'))).GetText()).size(), 300u);

    struct Case
    {
        std::string text;
        size_t limit;
        std::string kept;
    };
    // Limits count bytes, and a multi-byte sequence that does not fit whole is dropped. The
    // four-byte first text keeps two bytes at limit 3. The leading four-byte sequence of the other
    // text vanishes at limit 3 and stays at limit 4.
    const Case cases[] = {{"ab\xC3\xA9", 3, "ab"},
                          {"ab\xC3\xA9", 4, "ab\xC3\xA9"},
                          {"\xF0\x9F\x8E\xB9x", 3, ""},
                          {"\xF0\x9F\x8E\xB9x", 4, "\xF0\x9F\x8E\xB9"}};
    for (const Case& c : cases)
        EXPECT_EQ(StringParameterDescriptor::TruncateUtf8(c.text, c.limit), c.kept) << c.limit;

    ObjectIdParameterDescriptor ids("Test Object Id");
    Value id;
    id.SetInt64(255);
    // Int64 255 prints as uppercase hex with no prefix. Parsing accepts an optional 0x or 0X,
    // leading spaces and a plus.
    EXPECT_EQ(ids.ConvertValueToText(id), "FF");
    for (const char* text : {"0xff", "ff", "  0XFF", "+ff"})
        EXPECT_EQ(ids.ConvertTextToValue(text).ToInt64(), 255) << text;
    // A prefix with no digits, or a non-hex digit, reads as 0.
    EXPECT_EQ(ids.ConvertTextToValue("0x").ToInt64(), 0);
    EXPECT_EQ(ids.ConvertTextToValue("fg").ToInt64(), 0);

    // Floats print with at most six significant digits, so 1234.5678 gives 1234.57.
    EXPECT_EQ(ToString(0.5f), "0.5");
    EXPECT_EQ(ToString(1234.5678f), "1234.57");
}

TEST(ModulationSources, TheSourceDescriptorGroupsAndNamesIds)
{
    ModulationSourceParameterDescriptor& sources =
        ModulationSourceParameterDescriptor::GetContextFreeInstance();
    struct Case
    {
        int32_t id;
        int32_t group;
    };
    // Each listed id falls into one of the five value groups, and the rows fix the group of each.
    for (const Case c : {Case{6, 0}, Case{8, 3}, Case{126, 4}, Case{140, 0}, Case{253, 2}, Case{270, 1},
                         Case{317, 2}, Case{318, 0}})
        EXPECT_EQ(sources.GetValueGroup(Value(c.id)), c.group) << c.id;
    EXPECT_STREQ(sources.GetValueGroupName(3), "CC +");
    EXPECT_EQ(sources.GetNumValueGroups(), 5);

    // 969 is the top bound, and 5000 clips to it.
    EXPECT_EQ(sources.GetMaxInt(), 969);
    EXPECT_EQ(Clipped(sources, Value(5000)).ToInt(), 969);
    EXPECT_TRUE(sources.IsValidValue(Value(100)));
    EXPECT_TRUE(sources.IsValidValue(Value(4)));    // "Constant Max" resolves everywhere
    EXPECT_FALSE(sources.IsValidValue(Value(300))); // a macro: only where a context serves it
    EXPECT_FALSE(sources.IsValidValue(Value(-1)));
    EXPECT_EQ(sources.ConvertValueToText(Value(4)), "Constant Max");
    // A float id does not read as 4, so it prints Off.
    EXPECT_EQ(sources.ConvertValueToText(FloatValue(4.0f)), "Off");
    EXPECT_EQ(sources.ConvertValueToText(Value(500)), "Unused");
    // 324 stores as 1001, and 1001 reads back as 322, so the two directions differ for this id.
    EXPECT_EQ(sources.ConvertValueToStorage(Value(324)).ToInt(), 1001);
    EXPECT_EQ(sources.ConvertValueFromStorage(Value(1001)).ToInt(), 322);
}
