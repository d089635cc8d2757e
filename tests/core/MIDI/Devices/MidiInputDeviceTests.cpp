/*
 * Tests two behaviours of a loopback input chosen by its flags: whether realtime bytes such as the
 * timing clock reach its listeners, and whether it watches active sensing. Once an active sensing
 * byte 0xFE has arrived, 330 ms with no message makes the input send All Sound Off (120), All
 * Notes Off (123) and Reset All Controllers (121) on each of the 16 channels. After that it waits
 * for the next 0xFE.
 */
#include "MIDI/Devices/MidiInputDevice.h"

#include "MidiDeviceTesting.h"

// A namespace of its own: the test sources are compiled in batches.
namespace MidiInputDeviceTests
{

using namespace MidiTesting;

namespace
{

/** The three resets of every channel that a silent sensing sender leaves behind. */
ByteList ChannelResets()
{
    ByteList resets;
    // Sixteen channels of three controllers make 48 messages, in the order the input sends them.
    for (uint8_t channel = 0; channel < 16; ++channel)
        for (const uint8_t controller : {120, 123, 121})
            resets.push_back({static_cast<uint8_t>(0xB0 | channel), controller, 0});
    return resets;
}

} // namespace

TEST_F(LoopbackDevices, RealtimeBytesReachTheListenersOnlyWhenTheInputPassesThem)
{
    for (const int32_t flags : {0, static_cast<int32_t>(MidiInputDevice::passesRealtime)})
    {
        SCOPED_TRACE(flags);
        std::shared_ptr<MidiInputDevice> input = Input("A", flags);
        input->AddListener(&recorder);
        input->AddListener(&recorder);
        EXPECT_EQ(input->GetNumListeners(), 1u);
        type.Deliver("A", timingClock);
        type.Deliver("A", noteOn);
        const ByteList expected =
            flags == 0 ? ByteList{BytesOf(noteOn)} : ByteList{BytesOf(timingClock), BytesOf(noteOn)};
        EXPECT_EQ(FromSource(recorder.Take(), input.get()), expected);
        input->RemoveListener(&recorder);
        type.Deliver("A", noteOn);
        EXPECT_EQ(recorder.GetCount(), 0u);
    }
}

TEST_F(LoopbackDevices, ASilentSensingSenderLeavesEveryChannelReset)
{
    std::shared_ptr<MidiInputDevice> input = Input("A", MidiInputDevice::watchesActiveSensing);
    input->AddListener(&recorder);

    type.Deliver("A", noteOn);
    engine.timers.Advance(1000);
    EXPECT_EQ(FromSource(recorder.Take(), input.get()), ByteList{BytesOf(noteOn)})
        << "silence without an earlier 0xFE resets nothing";

    type.Deliver("A", activeSensing);
    engine.timers.Advance(300);
    type.Deliver("A", noteOn);
    // The note-on, 300 ms after 0xFE, restarted the wait, so 329 ms later nothing has happened
    // yet.
    engine.timers.Advance(329);
    EXPECT_EQ(FromSource(recorder.Take(), input.get()), ByteList{BytesOf(noteOn)})
        << "every message postpones the time-out; 0xFE itself stops at the input";
    engine.timers.Advance(1);
    EXPECT_EQ(FromSource(recorder.Take(), input.get()), ChannelResets()) << "330 ms after the last message";

    engine.timers.Advance(5000);
    type.Deliver("A", noteOn);
    engine.timers.Advance(5000);
    EXPECT_EQ(recorder.Take().size(), 1u) << "once reset, the input waits for the next 0xFE";
    input->RemoveListener(&recorder);
}

} // namespace MidiInputDeviceTests
