#pragma once

#include "MIDI/Devices/MidiInputDevice.h"
#include "MIDI/Devices/MidiOutputDevice.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace Corvane
{

class SharedThreadTimer;

/** Several inputs and outputs seen as one input and one output.

    As an input it re-delivers every message of its member inputs to its own listeners, with the
    member as the source; realtime bytes stop at the group. As an output it sends every message to
    each member output in the order they were added, and with sensing transmit on it sends Active
    Sensing (0xFE) whenever nothing else has been sent for 270 ms.

    Members are added as plain pointers (the caller keeps them alive) or as shared references (the
    group keeps them alive). The group's receive listener is registered with every member input and
    taken out again when the input leaves the group (RemoveInput, ClearDevices or the group's end),
    so an input shared with others outlives the group safely.

    Its transmit listener, registered with any input by the caller, forwards that input's messages to
    the group's outputs; the caller takes it out again before the group goes.

    A message that comes back, on the thread that passes it, to a group side it is passing goes no
    further: an output wired back to an input whose messages the transmit listener forwards echoes
    once, and a group that is (through others) its own member or output delivers or sends once.

    The inputs and the outputs have a lock each. SendMessage holds the outputs' lock while it calls
    the outputs; a message that an output sends back into the group on that thread is such feedback.
*/
class MidiDeviceGroup : public MidiInputDevice, public MidiOutputDevice
{
public:
    /** @param engineContext  the engine root whose shared timer thread sends the idle Active Sensing */
    MidiDeviceGroup(EngineContext* engineContext, const std::string& groupName);

    /** Stops the transmit timer, then lets the outputs and then the inputs go. */
    ~MidiDeviceGroup() override;

    using MidiInputDevice::GetName;

    //==============================================================================
    /** Adds a member input that the caller keeps alive; null and members already there are ignored. */
    void AddInput(MidiInputDevice* input);

    /** Adds a member input and keeps it alive; null and inputs already kept are ignored. */
    void AddInput(std::shared_ptr<MidiInputDevice> input);

    /** Takes the input out of the members, unregisters the receive listener from it and drops the
        group's reference; null is ignored.
    */
    void RemoveInput(MidiInputDevice* input);

    void AddOutput(MidiOutputDevice* output);
    void AddOutput(std::shared_ptr<MidiOutputDevice> output);
    void RemoveOutput(MidiOutputDevice* output);

    /** Calls the function with each member input in order, unless the members are being changed at
        this moment: then it calls nothing and returns false. It never waits, so the audio thread may
        call it, and no member leaves the group while the function runs.
    */
    template <typename Function> bool TryForEachInput(Function&& function)
    {
        std::unique_lock guard(inputsLock, std::try_to_lock);
        if (!guard.owns_lock())
            return false;
        for (MidiInputDevice* input : inputs)
            function(*input);
        return true;
    }

    /** Lets every member go, inputs first. */
    void ClearDevices();

    //==============================================================================
    /** Sends to every member output, then restarts the idle Active Sensing time when it is on. */
    void SendMessage(const MidiMessage& message) override;

    /** Turns idle Active Sensing on; it starts with the next message sent. */
    void EnableSensingTransmit();

    /** Turns it off and stops its timer. */
    void DisableSensingTransmit();

    /** Starts the 270 ms until the next 0xFE when idle Active Sensing is on. */
    void RestartSensingTransmit();

    /** Sends 0xFE through the group. */
    void SendActiveSensing();

    /** Forwards the messages of the inputs it is registered with to the group's outputs. */
    MidiInputDevice::Listener& GetTransmitListener() { return transmitListener; }

    /** The idle time after which Active Sensing is sent. */
    static constexpr int32_t sensingTransmitMs = 270;

private:
    class ReceiveListener : public MidiInputDevice::Listener
    {
    public:
        explicit ReceiveListener(MidiDeviceGroup& owner);
        void HandleMidiMessage(MidiInputDevice* source, const MidiMessage& message) override;

    private:
        MidiDeviceGroup& group;
    };

    class TransmitListener : public MidiInputDevice::Listener
    {
    public:
        explicit TransmitListener(MidiDeviceGroup& owner);
        void HandleMidiMessage(MidiInputDevice* source, const MidiMessage& message) override;

    private:
        MidiDeviceGroup& group;
    };

    void TransmitTimerFired();
    void ReleaseAllInputs();
    void ReleaseAllOutputs();

    /** Unregisters the receive listener from each input, then drops the references. */
    void ReleaseInputs(std::vector<MidiInputDevice*> members,
                       std::vector<std::shared_ptr<MidiInputDevice>> kept);

    std::mutex inputsLock;
    std::vector<MidiInputDevice*> inputs;
    std::vector<std::shared_ptr<MidiInputDevice>> inputReferences;
    ReceiveListener receiveListener;

    std::mutex outputsLock;
    std::vector<MidiOutputDevice*> outputs;
    std::vector<std::shared_ptr<MidiOutputDevice>> outputReferences;
    TransmitListener transmitListener;

    std::atomic<bool> sensingTransmit{false};
    std::unique_ptr<SharedThreadTimer> transmitTimer;
};

} // namespace Corvane
