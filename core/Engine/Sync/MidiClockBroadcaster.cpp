#include "Engine/Sync/MidiClockBroadcaster.h"

#include "Engine/Sync/MidiClockStep.h"

#include "MIDI/Devices/MidiOutputDevice.h"
#include "MIDI/Message/MidiMessage.h"
#include "Object/Threads/Time.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <thread>

namespace Corvane
{

namespace
{
/** Sleeps are cut into slices so that a stop is seen soon even for a time far ahead. */
constexpr auto longestSleep = std::chrono::milliseconds(10);
} // namespace

MidiClockBroadcaster::MidiClockBroadcaster(MidiOutputDevice& clockOutput, Clock clock)
    : Thread("MidiClockBroadcaster")
    , output(clockOutput)
    , now(clock != nullptr ? clock : &Time::GetMicrosecondCounter)
{
    Start(priority);
}

void MidiClockBroadcaster::SetClock(Clock clock)
{
    now.store(clock != nullptr ? clock : &Time::GetMicrosecondCounter);
}

MidiClockBroadcaster::~MidiClockBroadcaster()
{
    SetStopFlag();
    wake.set();
    // An overrun is reported; the thread uses this object's members, so it is still waited for.
    if (!Stop(stopTimeoutMs))
        Stop(-1);
}

void MidiClockBroadcaster::ScheduleSend(uint64_t timeMicroseconds)
{
    lastScheduled = std::max(timeMicroseconds, lastScheduled);
    sendTimes.Push(lastScheduled);
    wake.set();
}

void MidiClockBroadcaster::Run()
{
    const uint8_t clockByte = MidiClock::timingClock;
    const MidiMessage clockMessage(&clockByte, 1);
    try
    {
        while (!ShouldStop())
        {
            uint64_t time = 0;
            if (!sendTimes.Pop(time))
            {
                wake.wait();
                continue;
            }
            const uint64_t current = GetNowMicroseconds();
            if (time > current)
            {
                const auto deadline =
                    std::chrono::steady_clock::now() + std::chrono::microseconds(time - current);
                while (!ShouldStop() && std::chrono::steady_clock::now() < deadline)
                    std::this_thread::sleep_until(
                        std::min(deadline, std::chrono::steady_clock::now() + longestSleep));
            }
            if (!ShouldStop() && sendHold.load() <= 0)
                output.SendMessage(clockMessage);
        }
    }
    catch (const std::exception&)
    {
        // The thread ends; clock output stops with it.
    }
}

} // namespace Corvane
