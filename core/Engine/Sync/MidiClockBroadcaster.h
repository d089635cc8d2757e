#pragma once

#include "Engine/Sync/SpscRing.h"
#include "Object/Threads/Thread.h"

#include <Poco/Event.h>

#include <atomic>
#include <cstdint>

namespace Corvane
{

class MidiOutputDevice;

/** Sends MIDI Timing Clock (0xF8) at the times the audio thread hands over, so that clock output is
    spaced by real time and not by audio blocks. The thread "MidiClockBroadcaster" sleeps until each
    time and sends through the output (the engine's "External MIDI" group).

    Only the audio thread schedules; the times wait in a lock-free ring of 32, and a time that finds
    it full is dropped.
*/
class MidiClockBroadcaster : public Thread
{
public:
    /** The clock that send times are counted on, in microseconds. */
    using Clock = uint64_t (*)();

    /** Starts the thread at once. */
    explicit MidiClockBroadcaster(MidiOutputDevice& output, Clock clock = nullptr);

    /** Stops the thread: after 5000 ms an overrun is reported, and the wait goes on. */
    ~MidiClockBroadcaster() override;

    /** Audio thread: sends a tick at the time, raised to the latest time handed over before. Throws
        Poco::SystemException "cannot signal event" when the thread cannot be woken.
    */
    void ScheduleSend(uint64_t timeMicroseconds);

    uint64_t GetNowMicroseconds() const { return now.load()(); }

    /** Counts the send times on another clock from now on (the framework's microsecond counter when
        null); tests drive it.
    */
    void SetClock(Clock clock);
    uint64_t GetLastScheduled() const { return lastScheduled; }

    /** While held (by the engine around its MIDI-CI replies) ticks are dropped, not delayed. */
    void HoldSends() { sendHold.fetch_add(1); }
    void ReleaseSends() { sendHold.fetch_sub(1); }
    bool IsHoldingSends() const { return sendHold.load() > 0; }

    void Run() override;

    static constexpr int priority = 6;
    static constexpr int stopTimeoutMs = 5000;

private:
    MidiOutputDevice& output;
    std::atomic<Clock> now;
    SpscRing<uint64_t, 33> sendTimes;
    uint64_t lastScheduled = 0;
    Poco::Event wake{Poco::Event::EVENT_AUTORESET};
    std::atomic<int32_t> sendHold{0};
};

} // namespace Corvane
