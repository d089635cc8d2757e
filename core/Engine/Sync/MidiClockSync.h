#pragma once

#include "Engine/Sync/MidiClockStep.h"
#include "Engine/Sync/SpscRing.h"

#include <array>
#include <atomic>
#include <cstdint>

namespace Corvane
{

/** Follows the MIDI clock of one input. The input's thread queues every Timing Clock, Start,
    Continue and Stop byte with its time; once per block the audio thread drains the queue, fits the
    incoming tempo over the newest tick intervals (dropping late ticks), tracks the clock's jitter and
    moves a smoothed position in ticks forward by at most 0.26666 ticks a block (500 BPM).

    Start, Continue and Stop only re-synchronise the position at the next tick.
*/
class MidiClockSync
{
public:
    enum State : int32_t
    {
        idle = 0,
        running = 1,
        transport = 2 // a Start, Continue or Stop came after the last tick
    };

    /** Blocks without an event after which the clock counts as gone (140 ms). */
    static constexpr int32_t idleTimeoutBlocks = 105;

    /** The largest advance per block: 200 ticks a second, 500 BPM. */
    static constexpr double maxTicksPerBlock = 0.26666666666666666;

    static constexpr double blockSeconds = 0.0013333333333333333;
    static constexpr double bpmPerTicksPerBlock = 1875.0;

    /** Input thread: queues a clock byte while the follower takes events; a full queue drops it. */
    void QueueEvent(uint64_t timeMicroseconds, uint8_t status);

    /** True for the bytes QueueEvent takes. */
    static bool IsClockStatus(uint8_t status)
    {
        return status == MidiClock::timingClock || status == MidiClock::start ||
               status == MidiClock::resume || status == MidiClock::stop;
    }

    /** Audio thread, once per block: adds the ticks counted and writes the position's fraction, or
        leaves the step alone while idle.
    */
    void ProcessBlock(MidiClockStep& step);

    // The estimator's steps, each after a recorded tick.
    void AddTickTime(uint64_t timeMicroseconds);
    void UpdateTempo();
    void UpdateJitter();
    void UpdateJitterBlocks();

    int32_t GetState() const { return state; }
    int32_t GetTickCount() const { return tickCount; }
    double GetTicksPerBlock() const { return ticksPerBlock; }
    double GetDisplayedTempo() const { return displayedTempo; }
    double GetJitter() const { return jitter; }
    double GetJitterBlocks() const { return jitterBlocks; }
    bool IsLost() const { return lost; }

    static constexpr uint32_t eventSlots = 9;
    static constexpr uint32_t intervalSlots = 32;

private:
    /** The mean of the newest values, up to a capacity. */
    template <uint32_t capacity> class RunningAverage
    {
    public:
        void Add(double value);
        uint32_t GetCount() const { return (write + slots - read) % slots; }
        double GetMean() const { return GetCount() > 0 ? sum / GetCount() : 0.0; }
        void Clear() { *this = {}; }

    private:
        static constexpr uint32_t slots = capacity + 1;
        std::array<double, slots> values{};
        uint32_t write = 0;
        uint32_t read = 0;
        double sum = 0.0;
    };

    struct Event
    {
        uint64_t time = 0;
        uint8_t status = 0;
    };

    void ResetEstimator();
    void UpdateDisplayedTempo();
    uint64_t Interval(int32_t index) const
    {
        return intervals[static_cast<uint32_t>(index) & (intervalSlots - 1)];
    }

    std::atomic<bool> accepting{false};
    int32_t timeout = 0;
    int32_t state = idle;
    double ticksPerBlock = 0.064;
    bool lost = false;
    double expected = 0.0;
    double position = 0.0;
    double previousInput = 0.0;
    double outputTwoBack = 0.0;
    double previousOutput = 0.0;
    bool resetFilter = true;
    SpscRing<Event, eventSlots> events;

    uint64_t lastTickTime = 0;
    int32_t tickCount = 0;
    int32_t tickIndex = -1;
    std::array<uint64_t, intervalSlots> intervals{};
    std::array<double, intervalSlots> jitterSamples{};
    double jitter = 0.0;
    int32_t fitStart = 0;
    RunningAverage<24> shortTempo;
    RunningAverage<96> longTempo;
    int32_t trendDirection = 0;
    int32_t trendCount = 0;
    double displayedTempo = 120.0;
    uint64_t predictedNextTick = 0;
    double jitterBlocks = 1.0;
};

} // namespace Corvane
