/*
 * Keeps a driver family's lists of port names and the shared devices opened on those ports.
 * RefreshDeviceLists enumerates outside the mutex, then swaps the new lists in under it and
 * broadcasts only when they differ; the index, count and name queries read the same lists under
 * the same mutex. OpenInputDevice and OpenOutputDevice share Open, which returns a living device
 * from a table of weak pointers or else creates one. A device's destructor calls back through
 * InputDeviceDestroyed or OutputDeviceDestroyed into Forget, which clears its entry.
 */
#include "MIDI/Devices/MidiDeviceType.h"

#include "MIDI/Devices/MidiInputDevice.h"
#include "MIDI/Devices/MidiOutputDevice.h"

#include <algorithm>
#include <utility>

namespace Corvane
{

namespace
{

// Linear search where the first match wins, so {"A", "B", "A"} gives 0 for "A"; an empty list
// gives -1.
int32_t IndexOfName(const std::vector<std::string>& names, const std::string& name)
{
    const auto found = std::find(names.begin(), names.end(), name);
    return found != names.end() ? static_cast<int32_t>(found - names.begin()) : -1;
}

} // namespace

MidiDeviceType::MidiDeviceType(const char* name)
    : typeName(name)
    , inputDescriptorName(std::string(name) + " Input")
    , outputDescriptorName(std::string(name) + " Output")
{
    // The descriptors get the text of the member strings, which are declared before the descriptor
    // pointers and so are built before them and destroyed after them.
    inputDescriptor = std::make_unique<MidiDeviceParameterDescriptor<1>>(inputDescriptorName.c_str(), this);
    outputDescriptor = std::make_unique<MidiDeviceParameterDescriptor<0>>(outputDescriptorName.c_str(), this);
}

MidiDeviceType::~MidiDeviceType()
{
    // The descriptors are released in reverse order of creation, while the mutex, lists and tables
    // still exist.
    outputDescriptor.reset();
    inputDescriptor.reset();
}

std::unique_ptr<MidiOutputDevice> MidiDeviceType::CreateOutputDevice(const std::string&)
{
    // With this default, Open finds no device, removes the entry it just made, and
    // OpenOutputDevice returns empty.
    return nullptr;
}

//==============================================================================
bool MidiDeviceType::RefreshDeviceLists()
{
    std::vector<std::string> newInputs;
    std::vector<std::string> newOutputs;
    // Enumeration runs before the mutex is taken, so a slow driver does not hold up opens or
    // lookups.
    EnumerateDevices(newInputs, newOutputs);
    {
        std::lock_guard guard(mutex);
        // Vector equality compares count, order and each name, so a mere reordering of the same
        // ports also counts as a change.
        if (newInputs == inputNames && newOutputs == outputNames)
            return false;
        inputNames = std::move(newInputs);
        outputNames = std::move(newOutputs);
    }
    // Listeners are told after the guard is released, so the mutex is not held while they run.
    SendChangeMessage();
    return true;
}

std::shared_ptr<MidiInputDevice> MidiDeviceType::OpenInputDevice(EngineContext* context,
                                                                 const std::string& name)
{
    // The lambda runs only inside Open, while name is still in scope, so capturing it by reference
    // is enough.
    return Open(openInputs, name, [this, context, &name] { return CreateInputDevice(context, name); });
}

std::shared_ptr<MidiOutputDevice> MidiDeviceType::OpenOutputDevice(const std::string& name)
{
    return Open(openOutputs, name, [this, &name] { return CreateOutputDevice(name); });
}

template <typename Device, typename Create>
std::shared_ptr<Device> MidiDeviceType::Open(std::map<std::string, std::weak_ptr<Device>>& table,
                                             const std::string& name, Create create)
{
    // Held while the port is created, so that two threads opening one port get one device.
    std::lock_guard guard(mutex);
    // For a new name, operator[] inserts an empty weak pointer, and lock() on that gives null.
    std::weak_ptr<Device>& entry = table[name];
    // lock() takes a reference only while the device is still alive, never from one that is dying.
    if (std::shared_ptr<Device> open = entry.lock())
        return open;
    // The device is moved from the driver's unique pointer into a shared one. Its destructor, when
    // the last holder lets go, calls back into Forget.
    std::shared_ptr<Device> created(create().release());
    // On failure the empty entry is removed, so a port that cannot be opened leaves nothing in the
    // table.
    if (created != nullptr)
        entry = created;
    else if (entry.expired())
        table.erase(name);
    return created;
}

void MidiDeviceType::InputDeviceDestroyed(const std::string& name)
{
    Forget(openInputs, name);
}

void MidiDeviceType::OutputDeviceDestroyed(const std::string& name)
{
    Forget(openOutputs, name);
}

template <typename Device>
void MidiDeviceType::Forget(std::map<std::string, std::weak_ptr<Device>>& table, const std::string& name)
{
    // This is the same mutex Open holds, so an entry cannot be replaced by Open between the
    // expired check and the erase.
    std::lock_guard guard(mutex);
    const auto entry = table.find(name);
    // A living entry belongs to a newer device of the port, opened while this one was dying.
    if (entry != table.end() && entry->second.expired())
        table.erase(entry);
}

//==============================================================================
int32_t MidiDeviceType::IndexOfInput(const std::string& name)
{
    std::lock_guard guard(mutex);
    return IndexOfName(inputNames, name);
}

int32_t MidiDeviceType::IndexOfOutput(const std::string& name)
{
    std::lock_guard guard(mutex);
    return IndexOfName(outputNames, name);
}

int32_t MidiDeviceType::GetNumPorts(bool isInput)
{
    std::lock_guard guard(mutex);
    return static_cast<int32_t>((isInput ? inputNames : outputNames).size());
}

bool MidiDeviceType::GetPortName(bool isInput, int32_t index, std::string& name)
{
    std::lock_guard guard(mutex);
    const std::vector<std::string>& names = isInput ? inputNames : outputNames;
    // For a list of three names, index 3 or -1 returns false and leaves name as it was.
    if (index < 0 || index >= static_cast<int32_t>(names.size()))
        return false;
    name = names[static_cast<size_t>(index)];
    return true;
}

} // namespace Corvane
