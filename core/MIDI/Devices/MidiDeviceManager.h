#pragma once

#include <atomic>
#include <memory>
#include <vector>

namespace Corvane
{

class MidiDeviceType;

/** The MIDI device types of one engine root, one of which is current: the one whose ports the
    device selectors offer. The framework's own type, "Dummy", has no ports and is current until a
    product registers its driver types.
*/
class MidiDeviceManager
{
public:
    MidiDeviceManager();

    /** Deletes the dummy type, then the registered types in order. */
    virtual ~MidiDeviceManager();

    /** Reads the type's port lists and takes it over; null is ignored. */
    void AddDeviceType(std::unique_ptr<MidiDeviceType> type, bool makeCurrent);

    MidiDeviceType* GetCurrentDeviceType() const { return currentType.load(); }

private:
    std::vector<std::unique_ptr<MidiDeviceType>> types;
    std::unique_ptr<MidiDeviceType> dummyType;
    std::atomic<MidiDeviceType*> currentType{nullptr};

    MidiDeviceManager(const MidiDeviceManager&) = delete;
    MidiDeviceManager& operator=(const MidiDeviceManager&) = delete;
};

} // namespace Corvane
