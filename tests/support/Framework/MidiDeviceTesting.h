#pragma once

// The devices of a loopback type on a test engine, whose shared timers run on a clock that the test
// advances: the fixture of the device and group tests.

#include "LoopbackMidiDeviceType.h"
#include "TestEngine.h"

#include <gtest/gtest.h>

namespace MidiTesting
{

using ByteList = std::vector<std::vector<uint8_t>>;

/** A loopback type on a test engine, whose shared timers run on a clock the test advances. */
class LoopbackDevices : public testing::Test
{
protected:
    LoopbackDevices() { SetPorts({"A", "B", "C"}, {"A", "B"}); }

    void SetPorts(std::vector<std::string> inputs, std::vector<std::string> outputs)
    {
        type.SetPorts(std::move(inputs), std::move(outputs));
        type.RefreshDeviceLists();
    }

    std::shared_ptr<MidiInputDevice> Input(const std::string& name, int32_t flags = 0)
    {
        type.inputFlags.store(flags);
        return type.OpenInputDevice(context, name);
    }

    std::shared_ptr<LoopbackMidiDeviceType::Output> Output(const std::string& name)
    {
        return std::dynamic_pointer_cast<LoopbackMidiDeviceType::Output>(type.OpenOutputDevice(name));
    }

    ByteList FromSource(const std::vector<RecordingListener::Received>& received, MidiInputDevice* source)
    {
        ByteList bytes;
        for (const RecordingListener::Received& one : received)
        {
            EXPECT_EQ(one.source, source);
            bytes.push_back(one.bytes);
        }
        return bytes;
    }

    EngineTesting::TestEngine engine;
    EngineContext* context = engine.GetContextPointer();
    LoopbackMidiDeviceType type;
    RecordingListener recorder;
};

inline const MidiMessage noteOn = Message({0x91, 60, 100});
inline const MidiMessage timingClock = Message({0xF8});
inline const MidiMessage activeSensing = Message({0xFE});

} // namespace MidiTesting
