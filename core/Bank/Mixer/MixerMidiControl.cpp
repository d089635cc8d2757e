/*
 * Keeps three on/off switches that decide whether MIDI CC 7, 10 and 11 act on a mixer level or
 * pan, and all three start at the same default. The CC 10 switch is only made a child when the
 * owner asks for it, and every read, write and reset checks GetParent() against this to skip it
 * otherwise. The two static functions turn a 7-bit controller value into a gain factor or a pan
 * offset.
 */
#include "Bank/Mixer/MixerMidiControl.h"

#include "Parameter/Static/SharedDescriptors.h"

#include <algorithm>

namespace Corvane
{

namespace
{

/** A stored field counts only in a message that was really there. */
bool IsStored(const ZelmProtocolMessage::MixerMidiControl& message, bool hasField)
{
    // An accessor for an absent protobuf sub-message returns the shared default instance, so
    // comparing addresses tells a missing message apart from a present one.
    return &message != &ZelmProtocolMessage::MixerMidiControl::default_instance() && hasField;
}

} // namespace

MixerMidiControl::MixerMidiControl(const char* name, bool withCc10, bool enabledByDefault)
    : ServerObject(name)
    , defaultEnable(enabledByDefault ? 1 : 0)
{
    ParameterDescriptor* onOff = &SharedDescriptors::Get().boolFixed;
    const Value initial(static_cast<int32_t>(defaultEnable));
    AddParameter(enableCc7, "Enable CC#7", onOff, initial);
    if (withCc10)
        AddParameter(enableCc10, "Enable CC#10", onOff, initial);
    else
        enableCc10.Initialise("Enable CC10 (unused)", onOff, initial, 1);
    AddParameter(enableCc11, "Enable CC#11", onOff, initial);
}

//==============================================================================
void MixerMidiControl::WriteToMessage(ZelmProtocolMessage::MixerMidiControl& message)
{
    enableCc7.CopyToBoolParameterMessage(*message.mutable_enable_cc7());
    // Without pan, nothing is written for CC 10, so a stored message never carries that field.
    if (enableCc10.GetParent() == this)
        enableCc10.CopyToBoolParameterMessage(*message.mutable_enable_cc10());
    enableCc11.CopyToBoolParameterMessage(*message.mutable_enable_cc11());
}

void MixerMidiControl::ReadFromMessage(const ZelmProtocolMessage::MixerMidiControl& message)
{
    if (IsStored(message, message.has_enable_cc7()))
        enableCc7.CopyFromBoolParameterMessage(message.enable_cc7());
    else
        SetToDefault(enableCc7);

    if (enableCc10.GetParent() == this)
    {
        if (IsStored(message, message.has_enable_cc10()))
            enableCc10.CopyFromBoolParameterMessage(message.enable_cc10());
        else
            SetToDefault(enableCc10);
    }

    if (IsStored(message, message.has_enable_cc11()))
        enableCc11.CopyFromBoolParameterMessage(message.enable_cc11());
    else
        SetToDefault(enableCc11);
}

void MixerMidiControl::ResetToDefaults()
{
    SetToDefault(enableCc7);
    if (enableCc10.GetParent() == this)
        SetToDefault(enableCc10);
    SetToDefault(enableCc11);
}

void MixerMidiControl::SetToDefault(BoolParameter& enable)
{
    // Removes the parameter's children, such as modulations, before setting the value.
    enable.SetNumChildren(0);
    enable.SetValue(Value(static_cast<int32_t>(defaultEnable)), directChangeMode);
}

bool MixerMidiControl::IsCc7Enabled()
{
    return enableCc7.GetIntValue() != 0;
}

bool MixerMidiControl::IsCc10Enabled()
{
    return enableCc10.GetParent() == this && enableCc10.GetIntValue() != 0;
}

bool MixerMidiControl::IsCc11Enabled()
{
    return enableCc11.GetIntValue() != 0;
}

//==============================================================================
float MixerMidiControl::GetControllerGain(int32_t value)
{
    // The branch tests the raw value but computes with the clamped one. Up to 64 it is v/128, so
    // 64 gives 0.5 and a gain of 0.25. Above 64 it is (v−127)/126+1, so 65 gives about 0.508 and
    // 127 gives 1. Squaring keeps 0 at 0 and 127 at 1.
    const auto v = static_cast<float>(std::clamp(value, 0, 127));
    const float g = value <= 64 ? v * 0.0078125f : (v - 127.0f) * 0.007936508f + 1.0f;
    return g * g;
}

float MixerMidiControl::GetPanWithController(float pan, int32_t value)
{
    // The offset is (value−64)/63, floored at −1, so 0 and 1 both map to −1 and 127 maps to 1. It
    // moves pan that fraction of the way to the edge: pan 0.5 at value 96 gives 0.5 + 0.508 × 0.5
    // ≈ 0.754.
    const float e = static_cast<float>(std::max(std::clamp(value, 0, 127) - 64, -63)) * 0.015873017f;
    return e > 0.0f ? pan + e * (1.0f - pan) : pan + e * (pan + 1.0f);
}

} // namespace Corvane
