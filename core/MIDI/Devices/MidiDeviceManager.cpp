/*
 * Holds the registered MIDI device types and an atomic pointer to the current one. The pointer
 * starts at a dummy type with no ports, and registering a type may make it current.
 */
#include "MIDI/Devices/MidiDeviceManager.h"

#include "MIDI/Devices/MidiDeviceType.h"
#include "MIDI/Devices/MidiInputDevice.h"
#include "MIDI/Devices/MidiOutputDevice.h"

#include <utility>

namespace Corvane
{

namespace
{

/** The type without ports, current until a driver's type is registered. */
class DummyMidiDeviceType : public MidiDeviceType
{
public:
    DummyMidiDeviceType()
        : MidiDeviceType("Dummy")
    {
    }

    void EnumerateDevices(std::vector<std::string>& inputs, std::vector<std::string>& outputs) override
    {
        inputs.clear();
        outputs.clear();
    }

    std::unique_ptr<MidiInputDevice> CreateInputDevice(EngineContext*, const std::string&) override
    {
        return nullptr;
    }
};

} // namespace

MidiDeviceManager::MidiDeviceManager()
    : dummyType(std::make_unique<DummyMidiDeviceType>())
{
    // From here until destruction the pointer is never null, because AddDeviceType stores only a
    // type it has checked is not null.
    currentType.store(dummyType.get());
}

MidiDeviceManager::~MidiDeviceManager()
{
    // Cleared before any type is deleted, so the current pointer never names a type that has
    // already gone.
    currentType.store(nullptr);
    dummyType.reset();
    for (std::unique_ptr<MidiDeviceType>& type : types)
        type.reset();
}

void MidiDeviceManager::AddDeviceType(std::unique_ptr<MidiDeviceType> type, bool makeCurrent)
{
    if (type == nullptr)
        return;
    // The port lists are read before the type can become current.
    type->RefreshDeviceLists();
    types.push_back(std::move(type));
    if (makeCurrent)
        currentType.store(types.back().get());
}

} // namespace Corvane
