#pragma once

// What the clock tests share: the clock that send times are counted on, and an output that counts
// the clock bytes it receives.

#include "Engine/Sync/MidiClockStep.h"
#include "MIDI/Devices/MidiOutputDevice.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace MidiClockTesting
{

using namespace Corvane;

/** The clock the broadcaster counts send times on, set by the tests. */
inline std::atomic<uint64_t> fakeNow{0};

inline uint64_t FakeNow()
{
    return fakeNow.load();
}

/** Counts the clock bytes sent. */
class ClockOutput : public MidiOutputDevice
{
public:
    ClockOutput()
        : MidiOutputDevice(nullptr, "Clock Out")
    {
    }

    void SendMessage(const MidiMessage& message) override
    {
        std::lock_guard lock(mutex);
        if (message.GetLength() == 1 && message.GetData()[0] == MidiClock::timingClock)
            ++clocks;
        changed.notify_all();
    }

    /** Waits for the count; the deadline only guards against a hang. */
    bool WaitForClocks(int32_t count)
    {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::minutes(1), [&] { return clocks >= count; });
    }

    int32_t Clocks()
    {
        std::lock_guard lock(mutex);
        return clocks;
    }

private:
    std::mutex mutex;
    std::condition_variable changed;
    int32_t clocks = 0;
};

} // namespace MidiClockTesting
