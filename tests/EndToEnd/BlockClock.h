#pragma once

// The clock of the engine's blocks as an audio device drives it: 64 frames at 48 kHz, a block every
// 1.33 ms. The end-to-end server's driver runs a block at each tick, and the benchmarks' plain server
// holds an edit until the next one, as the engine's call queue does.

#include <chrono>
#include <thread>

namespace EndToEndTesting
{

class BlockClock
{
public:
    using Clock = std::chrono::steady_clock;

    static constexpr int framesPerBlock = 64;
    static constexpr int sampleRate = 48000;
    static constexpr std::chrono::nanoseconds period{std::chrono::nanoseconds(std::chrono::seconds(1)) *
                                                     framesPerBlock / sampleRate};

    /** The first tick is one period from now. */
    BlockClock()
        : start(Clock::now())
    {
    }

    /** The first tick after now. */
    Clock::time_point NextTick() const
    {
        const auto ticks = (Clock::now() - start) / period + 1;
        return start + ticks * period;
    }

    /** Waits for the next tick. A tick that passed while nobody waited is not made up: a late block
        is followed by the next one on the clock, not by a burst.
    */
    void WaitForNextTick() const { std::this_thread::sleep_until(NextTick()); }

private:
    Clock::time_point start;
};

} // namespace EndToEndTesting
