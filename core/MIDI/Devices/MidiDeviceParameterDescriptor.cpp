/*
 * Makes a parameter descriptor whose integer values index a device type's input or output ports,
 * with -1 meaning None, while its texts and stored values are port names. Every name-to-index
 * lookup goes through IndexOf, so a stored name is matched against whatever list is current when
 * it is read back. Change notices from the type are passed on to the descriptor's own listeners.
 */
#include "MIDI/Devices/MidiDeviceParameterDescriptor.h"

#include "MIDI/Devices/MidiDeviceType.h"

namespace Corvane
{

namespace
{
constexpr const char* noPortText = "None";

/** One list for both kinds of port. */
const std::vector<std::string>& EmptyNames()
{
    static const std::vector<std::string> empty;
    return empty;
}
} // namespace

template <int isInput>
MidiDeviceParameterDescriptor<isInput>::MidiDeviceParameterDescriptor(const char* descriptorName,
                                                                      MidiDeviceType* type)
    : IntParameterDescriptor(descriptorName, nullptr, nullptr)
    , deviceType(type)
{
    if (deviceType != nullptr)
        deviceType->AddChangeListener(this);
}

template <int isInput> MidiDeviceParameterDescriptor<isInput>::~MidiDeviceParameterDescriptor()
{
    if (deviceType != nullptr)
        deviceType->RemoveChangeListener(this);
}

template <int isInput>
const std::vector<std::string>& MidiDeviceParameterDescriptor<isInput>::GetEmptyNameList()
{
    return EmptyNames();
}

template <int isInput> int32_t MidiDeviceParameterDescriptor<isInput>::GetMinInt() const
{
    return -1;
}

template <int isInput> int32_t MidiDeviceParameterDescriptor<isInput>::GetMaxInt() const
{
    const int32_t count = deviceType != nullptr ? deviceType->GetNumPorts(isInput != 0)
                                                : static_cast<int32_t>(GetEmptyNameList().size());
    // With three ports the range is -1 to 2; with none it is -1 to -1, so only None is offered.
    return count - 1;
}

template <int isInput>
std::string MidiDeviceParameterDescriptor<isInput>::ConvertValueToText(const Value& value) const
{
    const int32_t index = value.GetInt();
    if (index < 0)
        return noPortText;
    std::string portName;
    if (deviceType != nullptr)
        deviceType->GetPortName(isInput != 0, index, portName);
    // Without a type, any index of 0 or more gives the empty text.
    return portName;
}

template <int isInput>
Value MidiDeviceParameterDescriptor<isInput>::ConvertTextToValue(const std::string& text) const
{
    return Value(IndexOf(text));
}

template <int isInput>
Value MidiDeviceParameterDescriptor<isInput>::ConvertValueToStorage(const Value& value) const
{
    // Because ports are stored by name, the index is worked out again on load, against the list
    // current then.
    return Value(ConvertValueToText(value));
}

template <int isInput>
Value MidiDeviceParameterDescriptor<isInput>::ConvertValueFromStorage(const Value& storedValue) const
{
    return Value(IndexOf(storedValue.GetText()));
}

template <int isInput> void MidiDeviceParameterDescriptor<isInput>::ChangeListenerCallback(ChangeBroadcaster*)
{
    NotifyListeners([](ParameterDescriptor::Listener& listener, ParameterDescriptor& changed)
                    { listener.DescriptorChanged(&changed); });
}

template <int isInput>
int32_t MidiDeviceParameterDescriptor<isInput>::IndexOf(const std::string& portName) const
{
    // Without a type no name matches, so every text reads back as None.
    if (deviceType == nullptr)
        return -1;
    return isInput != 0 ? deviceType->IndexOfInput(portName) : deviceType->IndexOfOutput(portName);
}

template class MidiDeviceParameterDescriptor<0>;
template class MidiDeviceParameterDescriptor<1>;

} // namespace Corvane
