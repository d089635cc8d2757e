/*
 * Turns queued clock bytes into a smoothed position within the tick, once per block. ProcessBlock
 * drains the queue and counts each tick against expected, the share of ticks the current tempo
 * predicts but that have not yet arrived. On a dropout it snaps position to expected; otherwise a
 * filter steers position toward it. Each timing byte goes through AddTickTime, which stores the
 * interval and calls two updates. UpdateTempo fits a line that shrinks to give ticksPerBlock and
 * the next predicted tick. UpdateJitter sets how far ProcessBlock lets expected stray.
 */
#include "Engine/Sync/MidiClockSync.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace Corvane
{

namespace
{
constexpr int32_t maxFitIntervals = 24;
constexpr int32_t jitterWindow = 24;
constexpr double maxJitter = 0.008;
constexpr double minJitter = 0.001;
constexpr double jitterDecay = 0.9991;
constexpr double minFitSpread = 0.0005;
constexpr double trendThreshold = 0.1;
constexpr double secondsPerMicrosecond = 1e-6;

// The position loop's filter.
constexpr double filterInput = 0.9604;
constexpr double filterFeedthrough = 0.9996;
constexpr double filterFeedback = 1.96;
constexpr double filterFeedbackTwo = 0.9604;
} // namespace

// Slots is one more than capacity, so write == read means empty; once the ring is full, the oldest
// value leaves the sum before its slot is reused.
template <uint32_t capacity> void MidiClockSync::RunningAverage<capacity>::Add(double value)
{
    if (GetCount() == capacity)
    {
        sum -= values[read];
        read = (read + 1) % slots;
    }
    values[write] = value;
    write = (write + 1) % slots;
    sum += value;
}

void MidiClockSync::QueueEvent(uint64_t timeMicroseconds, uint8_t status)
{
    // Bytes that arrive before the audio thread's first ProcessBlock are dropped, because that
    // call is what sets accepting.
    if (accepting.load(std::memory_order_acquire))
        events.Push({timeMicroseconds, status});
}

void MidiClockSync::ResetEstimator()
{
    tickIndex = -1;
    tickCount = 0;
    fitStart = 0;
    intervals.fill(0);
    jitterSamples.fill(0.0);
    jitter = minJitter;
    shortTempo.Clear();
    longTempo.Clear();
    trendDirection = 0;
    trendCount = 0;
    jitterBlocks = 1.0;
}

void MidiClockSync::ProcessBlock(MidiClockStep& step)
{
    accepting.store(true, std::memory_order_release);
    const bool empty = events.IsEmpty();
    // While lost, expected is not advanced and stays at 1 until the next tick.
    if (state != idle && !lost)
        expected += ticksPerBlock;

    if (empty)
    {
        if (state == idle)
            return;
        // After 105 blocks without an event the follower goes idle, and the step is left untouched
        // until an event comes.
        if (timeout == 0)
        {
            state = idle;
            return;
        }
        --timeout;
    }
    else
    {
        if (state == idle)
        {
            position = 0.0;
            expected = 0.0;
            lost = false;
            resetFilter = true;
            ResetEstimator();
        }
        timeout = idleTimeoutBlocks;
    }

    double sum = 0.0;
    bool dropout = false;
    int32_t counted = 0;
    const auto dropOut = [&]
    {
        dropout = true;
        expected = 0.0;
    };
    Event event;
    while (events.Pop(event))
    {
        if (event.status == MidiClock::start || event.status == MidiClock::resume ||
            event.status == MidiClock::stop)
        {
            state = transport;
            continue;
        }
        if (event.status != MidiClock::timingClock)
            continue;

        // Outside running, a tick that comes before a whole tick is expected is not counted.
        if (state != running && expected < 1.0)
            dropOut(); // the tick only sets the reference time
        else
        {
            ++step.ticks;
            ++counted;
            expected -= 1.0;
            position -= 1.0;
            const double tpb = ticksPerBlock;
            const double jb = jitterBlocks;
            // With 0.064 ticks a block and jitterBlocks 1, an error within ±0.064 stays in
            // expected. An error in (0.064, 0.128] or [-0.192, -0.064) moves into the filter's
            // input and expected is zeroed. Anything beyond that makes the block a dropout.
            if (state != running || lost)
                dropOut();
            else if (expected < -3.0 * tpb || expected > 2.0 * jb * tpb)
                dropOut();
            else if (expected < -tpb || expected > jb * tpb)
            {
                sum -= expected;
                expected = 0.0;
            }
        }
        // This runs before state becomes running, so AddTickTime still sees transport for the
        // first tick after a transport byte.
        AddTickTime(event.time);
        state = running;
        lost = false;
    }

    // At 0.064 ticks a block and jitterBlocks 1, the threshold is 1.128: more than a whole tick
    // overdue with none arriving this block.
    if (state != idle && counted == 0 && !lost && expected > 2.0 * jitterBlocks * ticksPerBlock + 1.0)
    {
        // Run away from the incoming clock: wait for its next tick.
        lost = true;
        expected = 1.0;
        position = 1.0;
        resetFilter = true;
    }
    else if (dropout)
    {
        position = expected;
        resetFilter = true;
    }
    else
    {
        if (resetFilter)
        {
            resetFilter = false;
            previousInput = outputTwoBack = previousOutput = 0.0;
        }
        const double x = sum;
        // The feedback terms give a double pole at 0.98. The input is the negated error that was
        // moved out of expected.
        const double y = filterInput * previousInput - filterFeedthrough * x +
                         filterFeedback * previousOutput - filterFeedbackTwo * outputTwoBack;
        previousInput = x;
        outputTwoBack = previousOutput;
        previousOutput = y;
        // Position never moves backward here and gains at most maxTicksPerBlock in a block.
        position += std::min(std::max(expected - position + y, 0.0), maxTicksPerBlock);
    }
    step.fraction = position;
}

void MidiClockSync::AddTickTime(uint64_t timeMicroseconds)
{
    if (tickCount < std::numeric_limits<int32_t>::max())
        ++tickCount;
    // The index wraps through uint32 so it can pass INT32_MAX without signed overflow; only its
    // low five bits address the rings.
    tickIndex = static_cast<int32_t>(static_cast<uint32_t>(tickIndex) + 1);
    if (tickCount >= 2)
    {
        // After a transport byte the gap is not the clock's: the predicted interval stands for it.
        const uint64_t to = state == transport ? predictedNextTick : timeMicroseconds;
        intervals[static_cast<uint32_t>(tickIndex) & (intervalSlots - 1)] =
            to > lastTickTime ? to - lastTickTime : 0;
    }
    lastTickTime = timeMicroseconds;
    UpdateTempo();
    UpdateJitter();
}

void MidiClockSync::UpdateTempo()
{
    if (tickCount < 2)
    {
        // With no interval yet, at 0.064 ticks a block the next tick is predicted 1333.3 / 0.064 ≈
        // 20833 µs later.
        predictedNextTick =
            lastTickTime + static_cast<uint64_t>(MidiClock::blockMicroseconds / ticksPerBlock);
        return;
    }

    int32_t n = static_cast<int32_t>(std::min(
        static_cast<uint32_t>(tickIndex) - static_cast<uint32_t>(fitStart), uint32_t{maxFitIntervals}));

    // Tick k (0 the newest, down to -n) at x = k, t = seconds relative to the newest tick.
    std::array<double, maxFitIntervals + 1> times{};
    double sumXT = 0.0;
    double sumT = 0.0;
    for (int32_t k = 1; k <= n; ++k)
    {
        times[static_cast<size_t>(k)] =
            times[static_cast<size_t>(k - 1)] -
            static_cast<double>(Interval(tickIndex - k + 1)) * secondsPerMicrosecond;
        sumXT += -k * times[static_cast<size_t>(k)];
        sumT += times[static_cast<size_t>(k)];
    }
    const auto at = [&](int32_t k) { return times[static_cast<size_t>(-k)]; };

    double slope = 0.0;
    double envelope = 0.0;
    for (;;)
    {
        const double d = n + 1;
        // This is the least-squares slope over x = -n..0, in seconds per tick, using Σ(x - x̄)² =
        // d(d² - 1)/12 with x̄ = -n/2.
        slope = (2.0 * sumXT + n * sumT) * 6.0 / (d * (d * d - 1.0));
        envelope = std::numeric_limits<double>::max();
        for (int32_t k = 0; k >= -n; --k)
            envelope = std::min(envelope, at(k) - k * slope);
        double spread = 0.0;
        for (int32_t k = 0; k >= -n; --k)
            spread = std::max(spread, at(k) - (k * slope + envelope));
        // The envelope line lies under every tick. When a tick sits more than the jitter above it,
        // the oldest tick is dropped and the fit is redone.
        if (n < 2 || spread <= std::max(jitter, minFitSpread))
            break;
        // The oldest tick goes first.
        sumXT -= -n * at(-n);
        sumT -= at(-n);
        --n;
    }
    fitStart = static_cast<int32_t>(static_cast<uint32_t>(tickIndex) - static_cast<uint32_t>(n));

    // A slope of 0.020833 s per tick gives 0.064 ticks a block, which is 120 BPM. Slopes of 0.005
    // s or less, including 0 and below, are held at maxTicksPerBlock.
    ticksPerBlock = slope * maxTicksPerBlock > blockSeconds ? blockSeconds / slope : maxTicksPerBlock;
    const double bpm = ticksPerBlock * bpmPerTicksPerBlock;
    shortTempo.Add(bpm);
    longTempo.Add(bpm);
    UpdateDisplayedTempo();

    const double next = (envelope + slope) / secondsPerMicrosecond;
    // The envelope is at most 0, so the predicted tick comes no later than one slope after the
    // newest tick.
    predictedNextTick = lastTickTime + (next > 0.0 ? static_cast<uint64_t>(next) : 0);
}

void MidiClockSync::UpdateDisplayedTempo()
{
    if (shortTempo.GetCount() < 4 || longTempo.GetCount() < 4)
    {
        trendDirection = 0;
        trendCount = 0;
        return;
    }
    const double difference = shortTempo.GetMean() - displayedTempo;
    // The displayed tempo moves to the long mean only after 96 successive updates that are all at
    // least 0.1 BPM off on the same side. An update inside that band, or on the other side,
    // restarts the count.
    if (trendDirection >= 0 && difference >= trendThreshold)
    {
        ++trendCount;
        trendDirection = 1;
    }
    else if (trendDirection > 0 || difference > -trendThreshold)
    {
        trendDirection = 0;
        trendCount = 0;
    }
    else
    {
        ++trendCount;
        trendDirection = -1;
    }
    if (trendCount >= 96)
    {
        displayedTempo = longTempo.GetMean();
        trendDirection = 0;
        trendCount = 0;
    }
}

void MidiClockSync::UpdateJitter()
{
    if (tickCount < 4)
        return;
    // This is half the second difference of the last three intervals. Steady ticks give 0; one
    // tick 1 ms late gives |0.5(T-1) - (T+1) + 0.5T| = 1.5 ms.
    const double sample = std::fabs(0.5 * static_cast<double>(Interval(tickIndex)) -
                                    static_cast<double>(Interval(tickIndex - 1)) +
                                    0.5 * static_cast<double>(Interval(tickIndex - 2))) *
                          secondsPerMicrosecond;
    jitterSamples[static_cast<uint32_t>(tickIndex) & (intervalSlots - 1)] = sample;

    std::array<double, 3> largest{};
    for (int32_t age = 0; age < jitterWindow; ++age)
    {
        const double value = jitterSamples[static_cast<uint32_t>(tickIndex - age) & (intervalSlots - 1)];
        if (value > largest[0])
            largest = {value, largest[0], largest[1]};
        else if (value > largest[1])
            largest = {largest[0], value, largest[1]};
        else if (value > largest[2])
            largest[2] = value;
    }
    // Taking the third largest of the last 24 samples ignores two outliers. Jitter rises at once
    // up to 8 ms, but falls by only a factor of 0.9991 per tick, halving in about 770 ticks.
    jitter = std::max(std::min(largest[2], maxJitter), jitter * jitterDecay);
    UpdateJitterBlocks();
}

void MidiClockSync::UpdateJitterBlocks()
{
    // This is jitter counted in blocks and rounded up: 1 ms gives 0.75, so 1, and the 8 ms cap
    // gives 6.
    jitterBlocks = std::ceil(std::max(jitter, minJitter) * 750.0);
}

} // namespace Corvane
