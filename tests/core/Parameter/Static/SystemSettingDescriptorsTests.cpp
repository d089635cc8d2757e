/*
 * Checks the system setting descriptors: names and ranges of several numeric settings, in-place
 * clipping, the minute storage of auto power off, preference lists stored as their index with a
 * fallback for each list, signed and scaled text, and the tuning and hold time conversions. None
 * of the range settings in the table can be modulated.
 */
#include "Parameter/Static/SystemSettingDescriptors.h"

#include <gtest/gtest.h>

using namespace Corvane;

namespace
{

// One row of the range table. The expected name is compared as well as the bounds, so a row
// attached to the wrong member fails.
struct RangeCase
{
    const char* name;
    const ParameterDescriptor& descriptor;
    int32_t minimum;
    int32_t maximum;
};

} // namespace

TEST(SystemSettingDescriptorsTest, RangesStopWhereTheSettingsDo)
{
    SystemSettingDescriptors& group = SystemSettingDescriptors::Get();
    const RangeCase cases[] = {
        {"Key Contact Interval", group.keyContactInterval, 0, 255},
        {"Key Contact Interval Bias", group.keyContactIntervalBias, 0, 256},
        {"Network Node", group.networkNode, 1, 254},
        {"Synthesis Thread", group.synthesisThread, -1, 2},
        {"Temperature Slope Factor", group.temperatureSlopeFactor, 0, 50},
        {"CPU Temp Steal Threshold", group.cpuTempStealThreshold, 0, 90000},
    };
    for (const RangeCase& row : cases)
    {
        EXPECT_STREQ(row.descriptor.GetName(), row.name);
        EXPECT_EQ(row.descriptor.GetMinInt(), row.minimum) << row.name;
        EXPECT_EQ(row.descriptor.GetMaxInt(), row.maximum) << row.name;
        EXPECT_FALSE(row.descriptor.CanModulate()) << row.name;
    }

    // ClipValue changes the value in place: 255 is pulled down to the maximum 254, and 0 is raised
    // to the minimum 1.
    Value node(255);
    group.networkNode.ClipValue(node);
    EXPECT_EQ(node.GetInt(), 254);
    node.SetInt(0);
    group.networkNode.ClipValue(node);
    EXPECT_EQ(node.GetInt(), 1);
}

TEST(SystemSettingDescriptorsTest, AutoPowerOffStoresMinutes)
{
    const ParameterDescriptor& autoPowerOff = SystemSettingDescriptors::Get().autoPowerOffTime;
    // The text "4 Hours" is item 1, which stores 240 minutes. Item 0 stores 0.
    EXPECT_EQ(autoPowerOff.ConvertTextToValue("4 Hours").GetInt(), 1);
    EXPECT_EQ(autoPowerOff.ConvertValueToStorage(Value(1)), Value(240));
    EXPECT_EQ(autoPowerOff.ConvertValueToStorage(Value(0)), Value(0));

    struct StoredCase
    {
        Value stored;
        const char* text;
    };
    // Stored 30 and stored 240 both read as "4 Hours". Zero, a negative number, null and the text
    // value "240" (which is not parsed as a number) all read as "Disabled".
    const StoredCase cases[] = {
        {Value(30), "4 Hours"},  {Value(240), "4 Hours"}, {Value(0), "Disabled"},
        {Value(-5), "Disabled"}, {Value(), "Disabled"},   {Value("240"), "Disabled"},
    };
    for (const StoredCase& row : cases)
        EXPECT_EQ(autoPowerOff.ConvertValueToText(autoPowerOff.ConvertValueFromStorage(row.stored)), row.text)
            << row.stored.ToText();
}

TEST(SystemSettingDescriptorsTest, PreferenceListsStoreTheirIndex)
{
    SystemSettingDescriptors& group = SystemSettingDescriptors::Get();
    const ParameterDescriptor* lists[] = {
        &group.midiClockSource, &group.convertPosition,  &group.patchProgPerfTranspose, &group.velocityCurve,
        &group.aftertouchCurve, &group.aftertouchSource, &group.usbGadgetMode,          &group.keyboardType};
    for (const ParameterDescriptor* list : lists)
    {
        EXPECT_EQ(list->GetType(), ParameterDescriptor::StringList) << list->GetName();
        for (int32_t index = list->GetMinInt(); index <= list->GetMaxInt(); ++index)
        {
            // Storage is the identity for every item of every list here.
            EXPECT_EQ(list->ConvertValueToStorage(Value(index)), Value(index)) << list->GetName();
            EXPECT_EQ(list->ConvertValueFromStorage(Value(index)), Value(index)) << list->GetName();
        }
    }
    // Item texts are numbered from one: item 8 reads "9 (Wide)", and "7 (12-Step)" parses to item
    // 6.
    EXPECT_EQ(group.velocityCurve.ConvertValueToText(Value(8)), "9 (Wide)");
    EXPECT_EQ(group.aftertouchCurve.ConvertTextToValue("7 (12-Step)").GetInt(), 6);
    EXPECT_EQ(group.keyboardType.ConvertValueToText(Value(0)), "Default (note=key)");

    // A stored number in no entry reads as the list's usual setting.
    const std::pair<const ParameterDescriptor*, int32_t> fallbacks[] = {
        {&group.midiClockSource, 0}, {&group.convertPosition, 0}, {&group.patchProgPerfTranspose, 0},
        {&group.velocityCurve, 3},   {&group.aftertouchCurve, 2}, {&group.aftertouchSource, 3},
        {&group.usbGadgetMode, 1}};
    // A stored 42 lands on each list's own fallback, which differs between lists, for example 3
    // for the velocity curve and 1 for the USB gadget mode. keyboardType has no row in this table.
    for (const auto& [list, fallback] : fallbacks)
        EXPECT_EQ(list->ConvertValueFromStorage(Value(42)), Value(fallback)) << list->GetName();
    EXPECT_STREQ(group.aftertouchSource.GetName(), "Aftertouch CSourceurve");
}

TEST(SystemSettingDescriptorsTest, SignedSettingsShowTheirSign)
{
    SystemSettingDescriptors& group = SystemSettingDescriptors::Get();
    EXPECT_EQ(group.globalTranspose.ConvertValueToText(Value(7)), "+7");
    EXPECT_EQ(group.globalOctaveShift.ConvertValueToText(Value(-9)), "-4");
    EXPECT_EQ(group.keyContactIntervalOffset.ConvertValueToText(Value(0)), "0");
    // The slope factor counts tenths: 25 shows as "2.5" and is stored as the float 2.5.
    EXPECT_EQ(group.temperatureSlopeFactor.ConvertValueToText(Value(25)), "2.5");
    EXPECT_EQ(group.temperatureSlopeFactor.ConvertValueToStorage(Value(25)).GetFloat(), 2.5f);
    // The threshold may go above 100 percent: 300 shows as "300", and the "%" is kept separately
    // as the unit text.
    EXPECT_EQ(group.totalSynthesisThreshold.ConvertValueToText(Value(300)), "300");
    EXPECT_EQ(group.totalSynthesisThreshold.GetUnitText(), "%");
}

TEST(SystemSettingDescriptorsTest, TuningAndHoldTime)
{
    SystemSettingDescriptors& group = SystemSettingDescriptors::Get();
    EXPECT_EQ(group.masterTune.GetMinInt(), -50);
    EXPECT_EQ(group.masterTune.GetMaxInt(), 50);
    // The tuning text carries its own units and frequency, and the unit text stays empty.
    EXPECT_EQ(group.masterTune.ConvertValueToText(Value(10)), "+10 cents (442.55 Hz)");
    EXPECT_EQ(group.masterTune.GetRelativeStepSize(), 10);
    EXPECT_EQ(group.masterTune.GetUnitText(), "");

    // Half seconds, up to a minute.
    EXPECT_EQ(group.zqjHoldTime.GetMaxInt(), 120);
    // Values count half seconds: 3 shows as "1.5 sec", while 1, which is under a second, shows as
    // "500 msec".
    EXPECT_EQ(group.zqjHoldTime.ConvertValueToText(Value(3)), "1.5 sec");
    EXPECT_EQ(group.zqjHoldTime.ConvertValueToText(Value(1)), "500 msec");
    // A bare number parses as seconds, so "2.5" gives 5 half seconds. "750 msec" is 1.5 half
    // seconds and rounds down to 1. "1000" seconds would be 2000 half seconds and clips to the
    // maximum 120.
    EXPECT_EQ(group.zqjHoldTime.ConvertTextToValue("2.5"), Value(5));
    EXPECT_EQ(group.zqjHoldTime.ConvertTextToValue("750 msec"), Value(1)) << "whole half-seconds";
    EXPECT_EQ(group.zqjHoldTime.ConvertTextToValue("1000"), Value(120)) << "clipped";
    // Storage is in seconds as a float: 5 half seconds store 2.5.
    EXPECT_EQ(group.zqjHoldTime.ConvertValueToStorage(Value(5)).GetFloat(), 2.5f);
    EXPECT_EQ(group.zqjHoldTime.GetRelativeStepSize(), 2);
}
