#pragma once

// A MIDI device type in memory, for the tests of devices, groups and selectors: the test sets its
// port lists, and each output port is wired to the input port of the same name, so that what is
// sent to output "A" arrives at an open input "A" as a driver would deliver it.

#include "MIDI/Devices/MidiDeviceType.h"
#include "MIDI/Devices/MidiInputDevice.h"
#include "MIDI/Devices/MidiOutputDevice.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace MidiTesting
{

using namespace Corvane;

/** The bytes of a message, for comparing. */
inline std::vector<uint8_t> BytesOf(const MidiMessage& message)
{
    return std::vector<uint8_t>(message.GetData(), message.GetData() + message.GetLength());
}

inline MidiMessage Message(std::vector<uint8_t> bytes)
{
    return MidiMessage(bytes.data(), static_cast<int32_t>(bytes.size()));
}

//==============================================================================
class LoopbackMidiDeviceType : public MidiDeviceType
{
public:
    /** An output that keeps what it was sent and passes it on to the input of its name. */
    class Output : public MidiOutputDevice
    {
    public:
        Output(LoopbackMidiDeviceType& owner, const std::string& portName)
            : MidiOutputDevice(&owner, portName)
            , type(owner)
        {
        }

        void SendMessage(const MidiMessage& message) override
        {
            {
                std::lock_guard guard(sentLock);
                sent.push_back(BytesOf(message));
            }
            type.Deliver(GetName(), message);
        }

        std::vector<std::vector<uint8_t>> GetSent()
        {
            std::lock_guard guard(sentLock);
            return sent;
        }

    private:
        LoopbackMidiDeviceType& type;
        std::mutex sentLock;
        std::vector<std::vector<uint8_t>> sent;
    };

    /** An input that the type reaches while it is open. It waits, as it goes, for the deliveries
        to it that are under way on other threads; so a listener must not drop the input's last
        reference from inside a delivery.
    */
    class Input : public MidiInputDevice
    {
    public:
        Input(LoopbackMidiDeviceType& owner, EngineContext* engineContext, const std::string& portName,
              int32_t inputFlags)
            : MidiInputDevice(engineContext, &owner, portName, inputFlags)
            , type(owner)
        {
            std::lock_guard guard(type.wiringLock);
            type.wired[portName] = this;
        }

        ~Input() override
        {
            if (type.onInputDestroyed)
                type.onInputDestroyed(GetName());
            std::unique_lock wiring(type.wiringLock);
            const auto found = type.wired.find(GetName());
            if (found != type.wired.end() && found->second == this)
                type.wired.erase(found);
            type.deliveryEnded.wait(wiring, [this] { return deliveries == 0; });
        }

    private:
        friend class LoopbackMidiDeviceType;

        LoopbackMidiDeviceType& type;
        int32_t deliveries = 0;
    };

    LoopbackMidiDeviceType()
        : MidiDeviceType("Loopback")
    {
    }

    /** The ports the next refresh finds. */
    void SetPorts(std::vector<std::string> inputs, std::vector<std::string> outputs)
    {
        std::lock_guard guard(portsLock);
        inputPorts = std::move(inputs);
        outputPorts = std::move(outputs);
    }

    void EnumerateDevices(std::vector<std::string>& inputs, std::vector<std::string>& outputs) override
    {
        std::lock_guard guard(portsLock);
        inputs = inputPorts;
        outputs = outputPorts;
    }

    /** Only listed ports open. */
    std::unique_ptr<MidiInputDevice> CreateInputDevice(EngineContext* context,
                                                       const std::string& name) override
    {
        if (!IsListed(inputPorts, name))
            return nullptr;
        inputsCreated.fetch_add(1);
        return std::make_unique<Input>(*this, context, name, inputFlags.load());
    }

    std::unique_ptr<MidiOutputDevice> CreateOutputDevice(const std::string& name) override
    {
        if (!IsListed(outputPorts, name))
            return nullptr;
        outputsCreated.fetch_add(1);
        return std::make_unique<Output>(*this, name);
    }

    /** A driver's delivery to the open input of the name, with a time stamp; false when none is open.
        As a driver's thread does, it holds no lock of its own while the input delivers.
    */
    bool Deliver(const std::string& name, const MidiMessage& message, int64_t timeMicroseconds = 0)
    {
        Input* input = nullptr;
        {
            std::lock_guard guard(wiringLock);
            const auto found = wired.find(name);
            if (found == wired.end())
                return false;
            input = found->second;
            ++input->deliveries;
        }
        input->HandleIncomingMessage(input, message, timeMicroseconds);
        std::lock_guard guard(wiringLock);
        --input->deliveries;
        deliveryEnded.notify_all();
        return true;
    }

    /** Runs as an input starts to go, before it leaves the type's table: the moment at which another
        thread may open its port again.
    */
    std::function<void(const std::string&)> onInputDestroyed;

    /** The flags of the inputs created from now on. */
    std::atomic<int32_t> inputFlags{0};
    std::atomic<int32_t> inputsCreated{0};
    std::atomic<int32_t> outputsCreated{0};

private:
    bool IsListed(const std::vector<std::string>& ports, const std::string& name)
    {
        std::lock_guard guard(portsLock);
        return std::find(ports.begin(), ports.end(), name) != ports.end();
    }

    std::mutex portsLock;
    std::vector<std::string> inputPorts;
    std::vector<std::string> outputPorts;

    std::mutex wiringLock;
    std::condition_variable deliveryEnded;
    std::map<std::string, Input*> wired;
};

//==============================================================================
/** A listener that writes down every message with its source. */
class RecordingListener : public MidiInputDevice::Listener
{
public:
    struct Received
    {
        MidiInputDevice* source;
        std::vector<uint8_t> bytes;
    };

    explicit RecordingListener(std::string listenerName = "Recorder")
        : Listener(std::move(listenerName))
    {
    }

    void HandleMidiMessage(MidiInputDevice* source, const MidiMessage& message) override
    {
        std::lock_guard guard(lock);
        received.push_back({source, BytesOf(message)});
    }

    std::vector<Received> Take()
    {
        std::lock_guard guard(lock);
        return std::exchange(received, {});
    }

    size_t GetCount()
    {
        std::lock_guard guard(lock);
        return received.size();
    }

private:
    std::mutex lock;
    std::vector<Received> received;
};

} // namespace MidiTesting
