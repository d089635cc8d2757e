#include "Parameter/Static/SystemSettingDescriptors.h"

#include "Parameter/ParameterTextConverter.h"
#include "Parameter/Static/StaticParameterDescriptors.h"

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
constexpr const char* keyboardTypeItems[] = {"Default (note=key)", "Keybed Type 1", "Keybed Type 2",
                                             "Keybed Type 3"};

} // namespace

SystemSettingDescriptors& SystemSettingDescriptors::Get()
{
    return StaticParameterDescriptors::Get().GetSystemSettings();
}

SystemSettingDescriptors::SystemSettingDescriptors()
    : globalTranspose("Global Transpose", -12, 12, false, false,
                      &IntegerNumberParameterTextConverter<1>::GetInstance())
    , globalOctaveShift("Global Octave Shift", -4, 4, false, false,
                        &IntegerNumberParameterTextConverter<1>::GetInstance())
    , zqjHoldTime("ZQJ Hold Time", 0.0f, 60.0f, &ScaledFloatParameterStorageConverter<2>::GetInstance(),
                  false, false)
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
    : IndexTableListParameterDescriptor<4>("Midi Clock Source", midiClockSourceItems)
{
}

SystemSettingDescriptors::MidiConvertPositionParameterDescriptor::MidiConvertPositionParameterDescriptor()
    : IndexTableListParameterDescriptor<2>("Convert Position", convertPositionItems)
{
}

SystemSettingDescriptors::PatchProgPerfScaleTransposeParameterDescriptor::
    PatchProgPerfScaleTransposeParameterDescriptor()
    : IndexTableListParameterDescriptor<2>("Patch/Prog/Perf Transpose", scaleTransposeItems)
{
}

SystemSettingDescriptors::VelocityCurveParameterDescriptor::VelocityCurveParameterDescriptor()
    : IndexTableListParameterDescriptor<9>("Velocity Curve", velocityCurveItems)
{
}

SystemSettingDescriptors::AftertouchCurveParameterDescriptor::AftertouchCurveParameterDescriptor()
    : IndexTableListParameterDescriptor<8>("Aftertouch Curve", aftertouchCurveItems)
{
}

SystemSettingDescriptors::AftertouchSourceParameterDescriptor::AftertouchSourceParameterDescriptor()
    : IndexTableListParameterDescriptor<4>("Aftertouch Source", aftertouchSourceItems)
{
}

SystemSettingDescriptors::USBGadgetModeParameterDescriptor::USBGadgetModeParameterDescriptor()
    : IndexTableListParameterDescriptor<2>("USB Gadget Mode", usbGadgetModeItems)
{
}

//==============================================================================
SystemSettingDescriptors::KeyboardTypeParameterDescriptor::KeyboardTypeParameterDescriptor()
    : FixedStringListParameterDescriptor("Keyboard Type", keyboardTypeItems, 4, nullptr, false)
{
}

} // namespace Corvane
