/*
 * Defines the descriptors of the system preferences. Most option lists store their own list
 * position through identity tables made by IndexTable, each with a fallback position for unknown
 * stored numbers. The physics protocol list instead uses a reordered table that each descriptor
 * owns. The ZQJ hold time reads typed seconds as whole half-second steps. Get returns the group
 * held by the static descriptor registry.
 */
#include "Parameter/Static/SystemSettingDescriptors.h"

#include "Parameter/Conversion/ParameterTextConverter.h"
#include "Parameter/Static/StaticParameterDescriptors.h"

#include <array>
#include <cmath>

namespace Corvane
{

namespace
{

constexpr const char* midiClockSourceItems[] = {"Off", "Internal", "External", "Auto"};
constexpr const char* convertPositionItems[] = {"Pre-MIDI", "Post-MIDI"};
constexpr const char* scaleTransposeItems[] = {"Within Scale", "Transposes Scale"};
constexpr const char* velocityCurveItems[] = {"1 (Heavy)", "2", "3",         "4 (Normal)", "5",
                                              "6",         "7", "8 (Light)", "9 (Wide)"};
constexpr const char* aftertouchCurveItems[] = {"1 (Heavy)", "2",           "3 (Normal)",  "4",
                                                "5 (Light)", "6 (24-Step)", "7 (12-Step)", "8 (Random)"};
constexpr const char* aftertouchSourceItems[] = {"Off", "Channel", "Poly", "Channel+Poly"};
constexpr const char* autoPowerOffItems[] = {"Disabled", "4 Hours"};
constexpr const char* usbGadgetModeItems[] = {"RNDIS", "NCM"};
constexpr const char* orbikPhysicsProtocolItems[] = {"None",    "18-20, 105-110", "18-20, 114-119",
                                                     "102-110", "111-119",        "18-19 + SysEx"};
constexpr const char* keyboardTypeItems[] = {"Default (note=key)", "Keybed Type 1", "Keybed Type 2",
                                             "Keybed Type 3"};

// The lists store their own index; an unknown stored number reads as the list's usual setting.
template <int Count> TableMappingStorageConverter<Count> IndexTable(int32_t fallback)
{
    // Value-initialised to zeros, then filled so that position i stores i. For example,
    // IndexTable<9>(3) maps 0..8 to 0..8, and any other stored number reads as position 3.
    std::array<int32_t, Count> codes{};
    for (int32_t i = 0; i < Count; ++i)
        codes[static_cast<size_t>(i)] = i;
    return TableMappingStorageConverter<Count>(codes, fallback);
}

// The physics protocols in list order; the SysEx protocol came first and keeps stored number 1.
constexpr std::array<int32_t, 6> orbikPhysicsProtocolCodes = {0, 2, 3, 4, 5, 1};

} // namespace

SystemSettingDescriptors& SystemSettingDescriptors::Get()
{
    return StaticParameterDescriptors::Get().GetSystemSettings();
}

// The initializers run in the members' declaration order, not in the order written here. They only
// supply the converters and ranges that default member initializers cannot.
SystemSettingDescriptors::SystemSettingDescriptors()
    : globalTranspose("Global Transpose", -12, 12, false, false,
                      &IntegerNumberParameterTextConverter<1>::GetInstance())
    , globalOctaveShift("Global Octave Shift", -4, 4, false, false,
                        &IntegerNumberParameterTextConverter<1>::GetInstance())
    , autoPowerOffTime("Auto Power Off Time", autoPowerOffItems)
    , keyContactIntervalOffset("Key Contact Interval Offset", -128, 128, false, false,
                               &IntegerNumberParameterTextConverter<1>::GetInstance())
    , synthesisThread("Synthesis Thread", -1, 2, false, false,
                      &IntegerNumberParameterTextConverter<1>::GetInstance())
    , temperatureSlopeFactor("Temperature Slope Factor", 0.0f, 5.0f,
                             &ScaledFloatParameterStorageConverter<10>::GetInstance(), false, true)
{
}

//==============================================================================
SystemSettingDescriptors::MidiClockSourceParameterDescriptor::MidiClockSourceParameterDescriptor()
    : IndexTableListParameterDescriptor<4>("Midi Clock Source", midiClockSourceItems, IndexTable<4>(0))
{
}

SystemSettingDescriptors::MidiConvertPositionParameterDescriptor::MidiConvertPositionParameterDescriptor()
    : IndexTableListParameterDescriptor<2>("Convert Position", convertPositionItems, IndexTable<2>(0))
{
}

SystemSettingDescriptors::PatchProgPerfScaleTransposeParameterDescriptor::
    PatchProgPerfScaleTransposeParameterDescriptor()
    : IndexTableListParameterDescriptor<2>("Patch/Prog/Perf Transpose", scaleTransposeItems, IndexTable<2>(0))
{
}

// Fallback 3 is the list position of "4 (Normal)".
SystemSettingDescriptors::VelocityCurveParameterDescriptor::VelocityCurveParameterDescriptor()
    : IndexTableListParameterDescriptor<9>("Velocity Curve", velocityCurveItems, IndexTable<9>(3))
{
}

// Fallback 2 is the list position of "3 (Normal)".
SystemSettingDescriptors::AftertouchCurveParameterDescriptor::AftertouchCurveParameterDescriptor()
    : IndexTableListParameterDescriptor<8>("Aftertouch Curve", aftertouchCurveItems, IndexTable<8>(2))
{
}

// Fallback 3 is the list position of "Channel+Poly".
SystemSettingDescriptors::AftertouchSourceParameterDescriptor::AftertouchSourceParameterDescriptor()
    : IndexTableListParameterDescriptor<4>("Aftertouch CSourceurve", aftertouchSourceItems, IndexTable<4>(3))
{
}

// Fallback 1 is the list position of "NCM".
SystemSettingDescriptors::USBGadgetModeParameterDescriptor::USBGadgetModeParameterDescriptor()
    : IndexTableListParameterDescriptor<2>("USB Gadget Mode", usbGadgetModeItems, IndexTable<2>(1))
{
}

//==============================================================================
SystemSettingDescriptors::OrbikPhysicsMidiProtocolParameterDescriptor::
    OrbikPhysicsMidiProtocolParameterDescriptor(bool withSysExProtocol)
    : FixedStringListParameterDescriptor("Orbik Physics MIDI Protocol", orbikPhysicsProtocolItems,
                                         withSysExProtocol ? 6 : 5, nullptr, false)
    , storageTable(orbikPhysicsProtocolCodes, 1)
{
    // storageTable is a member, so it is only constructed after the base descriptor. That is why
    // the converters are attached here in the body rather than passed to the base, which received
    // nullptr. List position i stores orbikPhysicsProtocolCodes[i]: position 0 stores 0, position
    // 1 stores 2, and position 5 ("18-19 + SysEx") stores 1.
    SetConverters(&IntegerNumberParameterTextConverter<0>::GetInstance(), &storageTable);
}

//==============================================================================
SystemSettingDescriptors::ZqjHoldTimeParameterDescriptor::ZqjHoldTimeParameterDescriptor()
    : LinearTimeParameterDescriptor<2>("ZQJ Hold Time", 0.0f, 60.0f,
                                       &ScaledFloatParameterStorageConverter<2>::GetInstance(), false, false)
{
}

// Converts typed seconds into a count of half-second steps, for example "2.7" becomes 5.4 and then
// 5 steps.
Value SystemSettingDescriptors::ZqjHoldTimeParameterDescriptor::ConvertTextToValue(
    const std::string& text) const
{
    double seconds = 0.0;
    // Text that does not parse becomes the minimum value, not an error.
    if (!ParseSeconds(text, seconds))
        return Value(GetMinInt());
    // Truncation goes toward zero, so "-0.7" gives -1 step and the clip below then lifts it to the
    // minimum. Large inputs such as "70" become 140 steps before clipping.
    Value value(SaturatedSteps(std::trunc(seconds * 2.0)));
    ClipValue(value);
    return value;
}

//==============================================================================
SystemSettingDescriptors::KeyboardTypeParameterDescriptor::KeyboardTypeParameterDescriptor()
    : FixedStringListParameterDescriptor("Keyboard Type", keyboardTypeItems, 4, nullptr, false)
{
}

} // namespace Corvane
