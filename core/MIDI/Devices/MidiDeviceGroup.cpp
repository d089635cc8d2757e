#include "MIDI/Devices/MidiDeviceGroup.h"

#include "Engine/Timers/SharedThreadTimer.h"

#include <algorithm>
#include <cstdint>
#include <utility>

namespace Corvane
{

namespace
{

/** Adds the device to the members unless it is one; true when it was added. */
template <typename Device> bool AddMember(std::vector<Device*>& members, Device* device)
{
    if (std::find(members.begin(), members.end(), device) != members.end())
        return false;
    members.push_back(device);
    return true;
}

/** Keeps a reference to the device unless one is kept, and adds it to the members; true when it
    became a member.
*/
template <typename Device>
bool KeepMember(std::vector<Device*>& members, std::vector<std::shared_ptr<Device>>& references,
                std::shared_ptr<Device> device)
{
    Device* const member = device.get();
    if (std::any_of(references.begin(), references.end(),
                    [member](const std::shared_ptr<Device>& reference) { return reference.get() == member; }))
        return false;
    references.push_back(std::move(device));
    return AddMember(members, member);
}

/** Takes the device out of the members (true when it was one) and its reference, if any, into kept;
    the caller lets kept go outside the lock.
*/
template <typename Device>
bool TakeMember(std::vector<Device*>& members, std::vector<std::shared_ptr<Device>>& references,
                const Device* device, std::vector<std::shared_ptr<Device>>& kept)
{
    const auto reference =
        std::find_if(references.begin(), references.end(),
                     [device](const std::shared_ptr<Device>& held) { return held.get() == device; });
    if (reference != references.end())
    {
        kept.push_back(std::move(*reference));
        references.erase(reference);
    }
    const auto found = std::find(members.begin(), members.end(), device);
    if (found == members.end())
        return false;
    members.erase(found);
    return true;
}

/** The groups that this thread is passing a message through, one list for the input sides and one
    for the output sides, innermost last. A message that comes back to a side it is already passing
    (an output wired back to a member input, a group that is its own member or output) is feedback
    and goes no further; without this it would go round the loop until the stack ran out. Fixed
    lists, so that the audio thread never allocates: a chain of more groups than fit is taken for a
    loop as well.
*/
class PassingGroups
{
public:
    bool Enter(const MidiDeviceGroup* group)
    {
        if (depth == capacity || std::find(groups, groups + depth, group) != groups + depth)
            return false;
        groups[depth++] = group;
        return true;
    }

    void Leave() { --depth; }

private:
    static constexpr int32_t capacity = 16;
    const MidiDeviceGroup* groups[capacity] = {};
    int32_t depth = 0;
};

thread_local PassingGroups receiving;
thread_local PassingGroups sending;

/** Holds the group's place in the list for its lifetime, when it could take one. */
class Passing
{
public:
    Passing(PassingGroups& list, const MidiDeviceGroup* group)
        : groups(list)
        , entered(list.Enter(group))
    {
    }

    ~Passing()
    {
        if (entered)
            groups.Leave();
    }

    /** False for feedback: the group is already passing this message on this thread. */
    bool Entered() const { return entered; }

    Passing(const Passing&) = delete;
    Passing& operator=(const Passing&) = delete;

private:
    PassingGroups& groups;
    const bool entered;
};

} // namespace

MidiDeviceGroup::ReceiveListener::ReceiveListener(MidiDeviceGroup& owner)
    : Listener(owner.GetName() + " Receive Listener")
    , group(owner)
{
}

void MidiDeviceGroup::ReceiveListener::HandleMidiMessage(MidiInputDevice* source, const MidiMessage& message)
{
    const Passing passing(receiving, &group);
    if (passing.Entered())
        group.HandleIncomingMessage(source, message, 0);
}

MidiDeviceGroup::TransmitListener::TransmitListener(MidiDeviceGroup& owner)
    : Listener(owner.GetName() + " Transmit Listener")
    , group(owner)
{
}

void MidiDeviceGroup::TransmitListener::HandleMidiMessage(MidiInputDevice*, const MidiMessage& message)
{
    group.SendMessage(message);
}

//==============================================================================
MidiDeviceGroup::MidiDeviceGroup(EngineContext* engineContext, const std::string& groupName)
    : MidiInputDevice(engineContext, nullptr, groupName, 0)
    , MidiOutputDevice(nullptr, groupName)
    , receiveListener(*this)
    , transmitListener(*this)
{
    transmitTimer =
        SharedThreadTimer::CreateFunctionCallTimer(engineContext, [this] { TransmitTimerFired(); });
}

MidiDeviceGroup::~MidiDeviceGroup()
{
    sensingTransmit.store(false);
    transmitTimer.reset();
    ReleaseAllOutputs();
    ReleaseAllInputs();
}

//==============================================================================
void MidiDeviceGroup::AddInput(MidiInputDevice* input)
{
    if (input == nullptr)
        return;
    std::lock_guard guard(inputsLock);
    if (AddMember(inputs, input))
        input->AddListener(&receiveListener);
}

void MidiDeviceGroup::AddInput(std::shared_ptr<MidiInputDevice> input)
{
    if (input == nullptr)
        return;
    MidiInputDevice* const member = input.get();
    std::lock_guard guard(inputsLock);
    if (KeepMember(inputs, inputReferences, std::move(input)))
        member->AddListener(&receiveListener);
}

void MidiDeviceGroup::RemoveInput(MidiInputDevice* input)
{
    if (input == nullptr)
        return;
    std::vector<MidiInputDevice*> members;
    std::vector<std::shared_ptr<MidiInputDevice>> kept;
    {
        std::lock_guard guard(inputsLock);
        if (TakeMember(inputs, inputReferences, input, kept))
            members.push_back(input);
    }
    ReleaseInputs(std::move(members), std::move(kept));
}

void MidiDeviceGroup::AddOutput(MidiOutputDevice* output)
{
    if (output == nullptr)
        return;
    std::lock_guard guard(outputsLock);
    AddMember(outputs, output);
}

void MidiDeviceGroup::AddOutput(std::shared_ptr<MidiOutputDevice> output)
{
    if (output == nullptr)
        return;
    std::lock_guard guard(outputsLock);
    KeepMember(outputs, outputReferences, std::move(output));
}

void MidiDeviceGroup::RemoveOutput(MidiOutputDevice* output)
{
    if (output == nullptr)
        return;
    // Declared before the guard, so that the reference goes after the lock is released.
    std::vector<std::shared_ptr<MidiOutputDevice>> kept;
    std::lock_guard guard(outputsLock);
    TakeMember(outputs, outputReferences, output, kept);
}

void MidiDeviceGroup::ClearDevices()
{
    ReleaseAllInputs();
    ReleaseAllOutputs();
}

void MidiDeviceGroup::ReleaseAllInputs()
{
    std::vector<MidiInputDevice*> members;
    std::vector<std::shared_ptr<MidiInputDevice>> kept;
    {
        std::lock_guard guard(inputsLock);
        members.swap(inputs);
        kept.swap(inputReferences);
    }
    ReleaseInputs(std::move(members), std::move(kept));
}

void MidiDeviceGroup::ReleaseAllOutputs()
{
    // Declared before the guard, so that the references go after the lock is released.
    std::vector<std::shared_ptr<MidiOutputDevice>> kept;
    std::lock_guard guard(outputsLock);
    outputs.clear();
    kept.swap(outputReferences);
}

void MidiDeviceGroup::ReleaseInputs(std::vector<MidiInputDevice*> members,
                                    std::vector<std::shared_ptr<MidiInputDevice>> kept)
{
    // Outside the inputs' lock: RemoveListener waits for deliveries on other threads, whose
    // listeners may reach the group. The references keep the inputs alive until they are told.
    for (MidiInputDevice* member : members)
        member->RemoveListener(&receiveListener);
    kept.clear();
}

//==============================================================================
void MidiDeviceGroup::SendMessage(const MidiMessage& message)
{
    // Before the outputs' lock: a message that comes back here on this thread would wait for it.
    const Passing passing(sending, this);
    if (!passing.Entered())
        return;
    {
        std::lock_guard guard(outputsLock);
        for (MidiOutputDevice* output : outputs)
            output->SendMessage(message);
    }
    RestartSensingTransmit();
}

void MidiDeviceGroup::EnableSensingTransmit()
{
    sensingTransmit.store(true);
}

void MidiDeviceGroup::DisableSensingTransmit()
{
    sensingTransmit.store(false);
    transmitTimer->StopTimer(GetEngineContext(), true);
}

void MidiDeviceGroup::RestartSensingTransmit()
{
    if (sensingTransmit.load())
        transmitTimer->StartTimer(GetEngineContext(), sensingTransmitMs);
}

void MidiDeviceGroup::TransmitTimerFired()
{
    // The timer is periodic: once sensing transmit is off, it stops itself.
    if (sensingTransmit.load())
        SendActiveSensing();
    else
        transmitTimer->StopTimer(GetEngineContext(), false);
}

void MidiDeviceGroup::SendActiveSensing()
{
    const uint8_t status = activeSensingStatus;
    SendMessage(MidiMessage(&status, 1));
}

} // namespace Corvane
