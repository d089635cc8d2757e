/*
 * Keeps a selector parameter's value, the chosen port's name and the open device in step. A change
 * of value reaches the selector through its own object listener, which records the name and calls
 * SelectDevice. A change of the port list comes from the device type; the selector turns the
 * remembered name back into an index and sets it, which goes through the value path again. Both
 * selectors swap devices under a lock and let the old one go outside it.
 */
#include "MIDI/Devices/MidiDeviceSelectors.h"

#include "Engine/EngineContext.h"
#include "MIDI/Devices/MidiDeviceType.h"
#include "MIDI/Devices/MidiOutputDevice.h"

#include <utility>

namespace Corvane
{

MidiDeviceSelectorBase::MidiDeviceSelectorBase(const char* parameterName, MidiDeviceType* type,
                                               ParameterDescriptor* portDescriptor)
    : deviceType(type)
{
    Initialise(parameterName, portDescriptor, Value(-1), 1);
    if (deviceType != nullptr)
        deviceType->AddChangeListener(this);
    // Added after Initialise, so setting the starting -1 does not call SelectDevice.
    ServerObject::AddListener(static_cast<Object::Listener*>(this));
}

MidiDeviceSelectorBase::~MidiDeviceSelectorBase()
{
    ServerObject::RemoveListener(static_cast<Object::Listener*>(this));
    if (deviceType != nullptr)
        deviceType->RemoveChangeListener(this);
}

void MidiDeviceSelectorBase::ObjectValueChanged(Object* object, ChangeMode)
{
    if (object != static_cast<ServerObject*>(this))
        return;
    const Value current = GetValue();
    selectedName = GetParameterDescriptor()->ConvertValueToText(current);
    // A negative value is None: the name becomes "None" and no port is opened.
    if (current.GetInt() < 0)
        SelectDevice(std::nullopt);
    else
        SelectDevice(selectedName);
}

void MidiDeviceSelectorBase::ChangeListenerCallback(ChangeBroadcaster*)
{
    // If the chosen port moved from index 2 to 1, index is 1, and SetValue reopens the port and
    // records its name. If the port vanished, index is -1, the value becomes None, and the old
    // name is put back afterwards.
    const int32_t index = GetParameterDescriptor()->ConvertTextToValue(selectedName).GetInt();
    std::string kept = std::move(selectedName);
    // Cleared so that, after SetValue, a non-empty name shows that ObjectValueChanged ran and
    // stored a new name.
    selectedName.clear();
    SetValue(Value(index), directChangeMode);
    // A missing port keeps its name, so that it is found when it returns; an unchanged value
    // was not set again, and so did not store the name again either.
    if (index < 0 || selectedName.empty())
        selectedName = std::move(kept);
}

//==============================================================================
MidiInputSelector::MidiInputSelector(const char* parameterName, MidiDeviceType* type)
    : MidiDeviceSelectorBase(parameterName, type, type != nullptr ? &type->GetInputDescriptor() : nullptr)
    , MidiInputDevice::Listener(std::string("MidiInputSelector ") + parameterName)
{
}

MidiInputSelector::~MidiInputSelector()
{
    // Passing nullopt unhooks the selector from the open input and releases it before the members
    // go.
    SelectDevice(std::nullopt);
}

void MidiInputSelector::AddListener(MidiInputDevice::Listener* listener)
{
    if (listener != nullptr)
        listeners.Add(listener);
}

void MidiInputSelector::RemoveListener(MidiInputDevice::Listener* listener)
{
    if (listener != nullptr)
        listeners.Remove(listener);
}

void MidiInputSelector::SelectDevice(const std::optional<std::string>& portName)
{
    // The old input is unhooked first, so none of its messages reach the listeners after this
    // point.
    std::shared_ptr<MidiInputDevice> previous = GetSelectedInput();
    if (previous != nullptr)
        previous->RemoveListener(this);

    std::shared_ptr<MidiInputDevice> input;
    // A failed open leaves input null, so the selector holds no device while its value and name
    // stay.
    if (portName.has_value() && deviceType != nullptr)
        input = deviceType->OpenInputDevice(EngineContextOf(GetObjectTree()), *portName);
    {
        std::lock_guard guard(selectedLock);
        selectedInput = input;
    }
    // Registered only after the input is published, so GetSelectedInput already returns it by the
    // time its messages are relayed.
    if (input != nullptr)
        input->AddListener(this);
    // The previous input is released here, outside the lock.
}

void MidiInputSelector::HandleMidiMessage(MidiInputDevice* source, const MidiMessage& message)
{
    listeners.Call([source, &message](MidiInputDevice::Listener* listener)
                   { listener->HandleMidiMessage(source, message); });
}

std::shared_ptr<MidiInputDevice> MidiInputSelector::GetSelectedInput()
{
    std::lock_guard guard(selectedLock);
    return selectedInput;
}

//==============================================================================
MidiOutputSelector::MidiOutputSelector(const char* parameterName, MidiDeviceType* type)
    : MidiDeviceSelectorBase(parameterName, type, type != nullptr ? &type->GetOutputDescriptor() : nullptr)
{
}

MidiOutputSelector::~MidiOutputSelector()
{
    // Passing nullopt releases the open output before the members go.
    SelectDevice(std::nullopt);
}

void MidiOutputSelector::SelectDevice(const std::optional<std::string>& portName)
{
    std::shared_ptr<MidiOutputDevice> output;
    if (portName.has_value() && deviceType != nullptr)
        output = deviceType->OpenOutputDevice(*portName);
    std::lock_guard guard(selectedLock);
    selectedOutput.swap(output);
    // The previous output, now in output, is released after the lock.
}

std::shared_ptr<MidiOutputDevice> MidiOutputSelector::GetSelectedOutput()
{
    std::lock_guard guard(selectedLock);
    return selectedOutput;
}

} // namespace Corvane
