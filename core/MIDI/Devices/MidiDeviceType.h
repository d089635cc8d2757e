#pragma once

#include "MIDI/Devices/MidiDeviceParameterDescriptor.h"
#include "Object/ChangeBroadcaster.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace Corvane
{

class EngineContext;
class MidiInputDevice;
class MidiOutputDevice;

/** One family of MIDI ports (one driver): it lists the names of its input and output ports, opens a
    port by name as a shared device and keeps each opened port shared while anyone holds it, and tells
    its change listeners when its port lists change.

    Each type owns the two descriptors through which a port parameter picks one of its ports by
    name. They are registered as its first change listeners, so that they have changed before any
    later listener (a selector) hears of a new list.

    The port lists and the tables of open devices are guarded by one mutex: devices are released,
    and so leave their table, on whichever thread drops the last reference; a device dying on another
    thread is never handed out. Enumeration runs without it; a port is created under it, so that two
    threads opening one port get one device. Refreshing and the change listeners belong to the edit
    side.

    Every device opened through a type must be gone before the type goes.
*/
class MidiDeviceType : public ChangeBroadcaster
{
public:
    /** The name is not copied: pass a text that outlives the type, such as "Dummy". */
    explicit MidiDeviceType(const char* typeName);
    ~MidiDeviceType() override;

    /** The driver's current port names. */
    virtual void EnumerateDevices(std::vector<std::string>& inputNames,
                                  std::vector<std::string>& outputNames) = 0;

    /** A new input for the port, or null when it cannot be opened. */
    virtual std::unique_ptr<MidiInputDevice> CreateInputDevice(EngineContext* context,
                                                               const std::string& name) = 0;

    /** A new output for the port, or null when it cannot be opened; null here. */
    virtual std::unique_ptr<MidiOutputDevice> CreateOutputDevice(const std::string& name);

    //==============================================================================
    /** Enumerates again; when either list differs from the last one (in count, order or any name),
        tells the change listeners and returns true.
    */
    bool RefreshDeviceLists();

    /** The open input of the port, or a new one from CreateInputDevice; empty when it cannot be
        opened.
    */
    std::shared_ptr<MidiInputDevice> OpenInputDevice(EngineContext* context, const std::string& name);

    /** The open output of the port, or a new one from CreateOutputDevice; empty when it cannot be
        opened.
    */
    std::shared_ptr<MidiOutputDevice> OpenOutputDevice(const std::string& name);

    /** The index of the first port of that name, -1 when none. */
    int32_t IndexOfInput(const std::string& name);
    int32_t IndexOfOutput(const std::string& name);

    /** The number of input (isInput) or output ports. */
    int32_t GetNumPorts(bool isInput);

    /** The name of a port; false, leaving the name, when the index is outside the list. */
    bool GetPortName(bool isInput, int32_t index, std::string& name);

    const char* GetTypeName() const { return typeName; }
    MidiDeviceParameterDescriptor<1>& GetInputDescriptor() { return *inputDescriptor; }
    MidiDeviceParameterDescriptor<0>& GetOutputDescriptor() { return *outputDescriptor; }

    //==============================================================================
    /** A device of the type goes: its entry leaves the table unless another device of the port has
        taken it over meanwhile.
    */
    void InputDeviceDestroyed(const std::string& name);
    void OutputDeviceDestroyed(const std::string& name);

private:
    template <typename Device, typename Create>
    std::shared_ptr<Device> Open(std::map<std::string, std::weak_ptr<Device>>& table, const std::string& name,
                                 Create create);

    template <typename Device>
    void Forget(std::map<std::string, std::weak_ptr<Device>>& table, const std::string& name);

    const char* const typeName;

    // Recursive, as a device that fails half-way through being opened goes under it.
    std::recursive_mutex mutex;
    std::vector<std::string> inputNames;
    std::vector<std::string> outputNames;
    std::map<std::string, std::weak_ptr<MidiInputDevice>> openInputs;
    std::map<std::string, std::weak_ptr<MidiOutputDevice>> openOutputs;

    const std::string inputDescriptorName;
    const std::string outputDescriptorName;
    std::unique_ptr<MidiDeviceParameterDescriptor<1>> inputDescriptor;
    std::unique_ptr<MidiDeviceParameterDescriptor<0>> outputDescriptor;

    MidiDeviceType(const MidiDeviceType&) = delete;
    MidiDeviceType& operator=(const MidiDeviceType&) = delete;
};

} // namespace Corvane
