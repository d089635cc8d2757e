#pragma once

#include "MIDI/Devices/MidiInputDevice.h"
#include "Object/ChangeBroadcaster.h"
#include "Object/ListenerList.h"
#include "Parameter/Objects/IntParameter.h"

#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace Corvane
{

class MidiDeviceType;
class MidiOutputDevice;
class ParameterDescriptor;

/** A parameter that picks one port of a MIDI device type and keeps it open.

    Its value is the port's index in the type's list, -1 ("None") at first; its text and stored form
    are the port's name. It remembers the name of the chosen port, so that it follows the port when
    the list changes: when the port disappears the value becomes -1 and the port is released, and
    when a port of that name appears again the value becomes its index and it is opened again.

    A port that cannot be opened leaves the selector without a device; its value and name stay.
    Selecting and following run on the edit side.
*/
class MidiDeviceSelectorBase : public IntParameter, public ChangeListener, public Object::Listener
{
public:
    /** Listens to the device type and to its own value. */
    MidiDeviceSelectorBase(const char* parameterName, MidiDeviceType* type,
                           ParameterDescriptor* portDescriptor);

    /** Stops listening to the device type and to itself. */
    ~MidiDeviceSelectorBase() override;

    using ServerObject::AddListener;
    using ServerObject::RemoveListener;

    /** Opens the port of that name, or none, in place of the one open now. */
    virtual void SelectDevice(const std::optional<std::string>& portName) = 0;

    /** The name of the chosen port, kept while the port is missing; empty until a value is set, then
        "None" while none is chosen.
    */
    const std::string& GetSelectedName() const { return selectedName; }
    MidiDeviceType* GetDeviceType() const { return deviceType; }

    /** Its own value changed: remembers the port's name and opens the port. */
    void ObjectValueChanged(Object* object, ChangeMode changeMode) override;

    /** The type's port list changed: follows the chosen port to its new index, or to -1. */
    void ChangeListenerCallback(ChangeBroadcaster* source) override;

protected:
    MidiDeviceType* const deviceType;

private:
    std::string selectedName;
};

//==============================================================================
/** Picks an input port and relays its messages, with the input as the source, to its own
    listeners. Once another port is picked, no message of the old one arrives.
*/
class MidiInputSelector : public MidiDeviceSelectorBase, public MidiInputDevice::Listener
{
public:
    MidiInputSelector(const char* parameterName, MidiDeviceType* type);

    /** Stops listening to the selected input and lets it go. */
    ~MidiInputSelector() override;

    using MidiDeviceSelectorBase::AddListener;
    using MidiDeviceSelectorBase::RemoveListener;

    /** The listeners of the relayed messages. */
    void AddListener(MidiInputDevice::Listener* listener);
    void RemoveListener(MidiInputDevice::Listener* listener);

    void SelectDevice(const std::optional<std::string>& portName) override;

    /** Relays a message of the selected input. */
    void HandleMidiMessage(MidiInputDevice* source, const MidiMessage& message) override;

    /** The open input, or none. */
    std::shared_ptr<MidiInputDevice> GetSelectedInput();

private:
    ListenerList<MidiInputDevice::Listener> listeners;
    std::mutex selectedLock;
    std::shared_ptr<MidiInputDevice> selectedInput;
};

//==============================================================================
/** Picks an output port for its owner to send to. */
class MidiOutputSelector : public MidiDeviceSelectorBase
{
public:
    MidiOutputSelector(const char* parameterName, MidiDeviceType* type);
    ~MidiOutputSelector() override;

    void SelectDevice(const std::optional<std::string>& portName) override;

    /** The open output, or none; any thread may send to it while another port is picked. */
    std::shared_ptr<MidiOutputDevice> GetSelectedOutput();

private:
    std::mutex selectedLock;
    std::shared_ptr<MidiOutputDevice> selectedOutput;
};

} // namespace Corvane
